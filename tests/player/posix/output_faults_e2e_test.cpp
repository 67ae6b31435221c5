// The programs' files under faults, run as a user would run them: what is
// tried, what must remain on disk, the exit status and the one line.
#include <gtest/gtest.h>

#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "engine/bank_writer.h"
#include "player/ramp_song.h"
#include "player/wav_file.h"
#include "engine/render.h"
#include "song/song_file.h"
#include "support/alsa_file_device.h"
#include "support/run_program.h"
#include "support/small_wav.h"
#include "support/temp_dir.h"

namespace auralith {
namespace {

// A run in `folder` reading `input`, with no other settings.
testing::ProgramRunOptions run_in(const std::string& folder, const std::string& input = "/dev/null") {
    testing::ProgramRunOptions options;
    options.folder = folder;
    options.input = input;
    return options;
}

namespace fs = std::filesystem;
using testing::TempDir;

const std::string kPlayer = AURALITH_BINARY_DIR "/auralith";
const std::string kSongTool = AURALITH_BINARY_DIR "/tools/aurtool/auralith-song";
const std::string kBankPack = AURALITH_BINARY_DIR "/tools/bankpack/auralith-bankpack";

using test::bytes_of;
std::vector<uint8_t> small_wav() { return test::small_wav(1000); }

// The folder's files, without the runner's own stdout.txt and stderr.txt.
std::vector<std::string> files_in(const TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        if (name != "stdout.txt" && name != "stderr.txt") names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool is_device(const char* path) {
    struct stat info {};
    return stat(path, &info) == 0 && S_ISCHR(info.st_mode);
}

struct FaultCase {
    const char* what;
    std::vector<std::string> command;  // after the program; run in a folder holding the fixture files
    long max_file_bytes;               // -1: no limit; else as a full disk
    int status;
    const char* line;                  // the part the one line on stderr must hold
    std::vector<std::string> files;    // what must be in the folder afterwards
    const char* unchanged;             // a file that must keep its fixture bytes ("" for none)
};

TEST(OutputFaults, EveryToolKeepsFilesSafe) {
    const std::vector<uint8_t> song = write_song_bytes(testing::ramp_song(4410));
    const std::string source = "channels: [{channel: 0}]\n";
    const FaultCase cases[] = {
        {"the player told to write over its song", {kPlayer, "--no-play", "-o", "song.aurs", "song.aurs"}, -1, 2,
         "song.aurs: cannot be written (it is the input song.aurs)", {"a.wav", "link.aurs", "song.aurs", "src.yaml"}, "song.aurs"},
        {"the player told to write over its song by another name", {kPlayer, "--no-play", "-o", "link.aurs", "song.aurs"}, -1, 2,
         "link.aurs: cannot be written (it is the input song.aurs)", {"a.wav", "link.aurs", "song.aurs", "src.yaml"}, "song.aurs"},
        {"the player told to write over its bank", {kPlayer, "--no-play", "--bank", "a.wav", "-o", "a.wav", "song.aurs"}, -1, 2,
         "a.wav: cannot be written (it is the input a.wav)", {"a.wav", "link.aurs", "song.aurs", "src.yaml"}, "a.wav"},
        {"the player with no output folder", {kPlayer, "--no-play", "-o", "nowhere/out.wav", "song.aurs"}, -1, 2,
         "nowhere/out.wav: cannot be written (no folder nowhere)", {"a.wav", "link.aurs", "song.aurs", "src.yaml"}, ""},
        {"the player on a full disk", {kPlayer, "--no-play", "-o", "a.wav", "song.aurs"}, 4096, 1,
         "a.wav: cannot be written (File too large)", {"a.wav", "link.aurs", "song.aurs", "src.yaml"}, "a.wav"},
        {"the player to a device that is full", {kPlayer, "--no-play", "-o", "/dev/full", "song.aurs"}, -1, 1,
         "/dev/full: cannot be written (No space left on device)", {"a.wav", "link.aurs", "song.aurs", "src.yaml"}, ""},
        {"compile over its own source", {kSongTool, "compile", "src.yaml", "-o", "src.yaml"}, -1, 2,
         "src.yaml: cannot be written (it is the input src.yaml)", {"a.wav", "link.aurs", "song.aurs", "src.yaml"}, "src.yaml"},
        {"compile on a full disk", {kSongTool, "compile", "src.yaml", "-o", "song.aurs"}, 100, 1,
         "song.aurs: cannot be written (File too large)", {"a.wav", "link.aurs", "song.aurs", "src.yaml"}, "song.aurs"},
        {"decompile to a device that is full", {kSongTool, "decompile", "song.aurs", "-o", "/dev/full"}, -1, 1,
         "/dev/full: cannot be written (No space left on device)", {"a.wav", "link.aurs", "song.aurs", "src.yaml"}, ""},
        {"decompile over its song", {kSongTool, "decompile", "song.aurs", "-o", "link.aurs"}, -1, 2,
         "link.aurs: cannot be written (it is the input song.aurs)", {"a.wav", "link.aurs", "song.aurs", "src.yaml"}, "song.aurs"},
        {"bankpack to a device that is full", {kBankPack, "-o", "/dev/full", "a.wav"}, -1, 1,
         "/dev/full: cannot be written (No space left on device)", {"a.wav", "link.aurs", "song.aurs", "src.yaml"}, ""},
        {"bankpack over its input", {kBankPack, "-o", "a.wav", "a.wav"}, -1, 2,
         "a.wav: cannot be written (it is the input a.wav)", {"a.wav", "link.aurs", "song.aurs", "src.yaml"}, "a.wav"},
        {"bankpack on a full disk", {kBankPack, "-o", "song.aurs", "a.wav"}, 300, 1,
         "song.aurs: cannot be written (File too large)", {"a.wav", "link.aurs", "song.aurs", "src.yaml"}, "song.aurs"},
        {"bankpack with a bad input", {kBankPack, "-o", "out.dls", "src.yaml"}, -1, 2,
         "src.yaml", {"a.wav", "link.aurs", "song.aurs", "src.yaml"}, ""},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::map<std::string, std::vector<uint8_t>> fixtures = {
            {"song.aurs", song}, {"src.yaml", bytes_of(source)}, {"a.wav", small_wav()}};
        for (const auto& [name, bytes] : fixtures) dir.write(name, bytes);
        ASSERT_EQ(link(dir.file("song.aurs").c_str(), dir.file("link.aurs").c_str()), 0);

        const testing::ProgramResult run =
            testing::run_program(c.command, {dir.path().string(), "/dev/null", {}, c.max_file_bytes});
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.line), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(files_in(dir), c.files) << "a temporary file left behind, or a file lost";
        if (*c.unchanged != '\0') {
            EXPECT_EQ(testing::read_bytes(dir.file(c.unchanged)), fixtures.at(c.unchanged));
        }
        EXPECT_TRUE(is_device("/dev/full"));
        EXPECT_TRUE(is_device("/dev/null"));
    }
}

// "-" is standard input as an input and standard output as an output.
TEST(OutputFaults, StandardInputAndOutput) {
    const SongImage song = testing::ramp_song(4410);
    TempDir dir;
    const std::string song_path = dir.write("song.aurs", write_song_bytes(song));
    const std::vector<float> frames = render_song_frames(song);
    const auto header = wav_header(song.sequence.song_length);
    std::vector<uint8_t> wav(header.begin(), header.end());
    const auto* frame_bytes = reinterpret_cast<const uint8_t*>(frames.data());
    wav.insert(wav.end(), frame_bytes, frame_bytes + size_t{song.sequence.song_length} * 8);

    // The song from standard input, the WAV to standard output; the banner goes to stderr.
    const testing::ProgramResult played = testing::run_program({kPlayer, "--no-play", "-o", "-", "-"}, run_in(dir.path().string(), song_path));
    EXPECT_EQ(played.status, 0) << played.err;
    EXPECT_EQ(bytes_of(played.out), wav);
    EXPECT_NE(played.err.find("the file goes to standard output"), std::string::npos) << played.err;

    const testing::ProgramResult text = testing::run_program({kSongTool, "decompile", "-"}, run_in(dir.path().string(), song_path));
    EXPECT_EQ(text.status, 0) << text.err;
    const std::string source = dir.write("back.yaml", bytes_of(text.out));
    const testing::ProgramResult compiled = testing::run_program({kSongTool, "compile", "-", "-o", "-"}, run_in(dir.path().string(), source));
    EXPECT_EQ(compiled.status, 0) << compiled.err;
    EXPECT_EQ(bytes_of(compiled.out), write_song_bytes(song));
}

// A device that does not exist is a mistake in the command line, said with
// the devices there are; a bank without waves is said, and the song still plays.
// (Any "data" tag in a bank file counts as a wave, so a WAV file with samples
// gives one: the warning is for files that give none.)
TEST(OutputFaults, UnknownDevicesAndEmptyBanks) {
    TempDir dir;
    testing::AlsaFileDevice device(dir.path().string());
    dir.write("song.aurs", write_song_bytes(testing::ramp_song(4410)));
    // A WAV file without a data chunk: nothing the bank scan can take as a wave.
    dir.write("some.wav", bytes_of(std::string("RIFF\4\0\0\0WAVE", 12)));
    const std::vector<std::string> env = {"ALSA_CONFIG_PATH=" + device.config()};

    const testing::ProgramResult unknown =
        testing::run_program({kPlayer, "--device", "nosuch", "-o", "out.wav", "song.aurs"}, {dir.path().string(), "/dev/null", env});
    EXPECT_EQ(unknown.status, 2) << unknown.err;
    EXPECT_NE(unknown.err.find("\"nosuch\" names no audio output; the outputs are: "), std::string::npos) << unknown.err;
    EXPECT_EQ(std::count(unknown.err.begin(), unknown.err.end(), '\n'), 1) << unknown.err;
    EXPECT_EQ(unknown.out, "");
    EXPECT_FALSE(fs::exists(dir.file("out.wav")));

    const testing::ProgramResult empty_bank =
        testing::run_program({kPlayer, "--no-play", "-q", "--bank", "some.wav", "-o", "out.wav", "song.aurs"},
                             {dir.path().string(), "/dev/null", env});
    EXPECT_EQ(empty_bank.status, 0) << empty_bank.err;
    EXPECT_EQ(empty_bank.err, "auralith: warning: some.wav holds no waves; recorded waves will be silent\n");
    EXPECT_TRUE(fs::exists(dir.file("out.wav")));
}

// The player's other formats, read back by libsndfile, with the levels line
// and the line that says where the file went.
TEST(OutputFaults, TheChosenFormatIsWhatIsSaved) {
    TempDir dir;
    dir.write("song.aurs", write_song_bytes(testing::ramp_song(4410)));
    const struct {
        const char* format;
        const char* file;
        int sndfile_format;
    } cases[] = {
        {"s16", "song.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {"s24", "song.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24},
        {"flac", "song.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        const testing::ProgramResult run = testing::run_program(
            {kPlayer, "--no-play", "--stats", "--format", c.format, "-o", c.file, "song.aurs"}, run_in(dir.path().string()));
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_NE(run.out.find("\nLevels: sample peak "), std::string::npos) << run.out;
        const std::string saved = std::string("Saved ") + c.file + " (" + dir.file(c.file) + ")\n";
        EXPECT_EQ(run.out.substr(run.out.size() - std::min(run.out.size(), saved.size())), saved) << run.out;
        SF_INFO info{};
        SNDFILE* file = sf_open(dir.file(c.file).c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
        EXPECT_EQ(info.format, c.sndfile_format);
        EXPECT_EQ(info.frames, 4410);
        EXPECT_EQ(info.channels, 2);
        sf_close(file);
    }
}

}  // namespace
}  // namespace auralith
