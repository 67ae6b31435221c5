// No tool dies without a word: a closed pipe, a FIFO or a device given as an
// input, an input larger than any valid one, a name the system cannot create
// and memory running out each end with one line and status 1 or 2, run as a
// user would run them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "player/ramp_song.h"
#include "song/song_file.h"
#include "support/run_program.h"
#include "support/small_wav.h"
#include "support/temp_dir.h"

namespace auralith {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

const std::string kPlayer = AURALITH_BINARY_DIR "/auralith";
const std::string kSongTool = AURALITH_BINARY_DIR "/tools/aurtool/auralith-song";
const std::string kBankPack = AURALITH_BINARY_DIR "/tools/bankpack/auralith-bankpack";

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

using test::bytes_of;
std::vector<uint8_t> small_wav() { return test::small_wav(100); }

// A file of `bytes` bytes that takes no room: `head`, then a hole.
void sparse_file(const std::string& path, const std::string& head, uint64_t bytes) {
    std::ofstream(path, std::ios::binary) << head;
    fs::resize_file(path, bytes);
}

const std::string kLongName = std::string(300, 'n') + ".wav";
// Fits the folder, but not with the suffix of the file written first.
const std::string kAlmostLongName = std::string(250, 'n') + ".wav";
constexpr uint64_t kHuge = uint64_t{5} << 30;

struct EndingCase {
    const char* what;
    std::vector<std::string> command;  // run in a folder holding the fixture files
    const char* input;                 // standard input
    bool closed_stdout;
    int status;
    const char* line;  // what the one line on stderr must hold
};

TEST(ToolEndings, OneLineAndAStatusForEveryWayToFail) {
    const std::string too_large = "larger than any song input (more than 268435456 bytes)";
    const EndingCase cases[] = {
        // A closed pipe: SIGPIPE ignored, EPIPE reported.
        {"player into a closed pipe", {kPlayer, "--no-play", "-q", "-o", "-", "song.aurs"}, "/dev/null", true, 1,
         "auralith: standard output: cannot be written (Broken pipe)"},
        {"compile into a closed pipe", {kSongTool, "compile", "src.yaml", "-o", "-"}, "/dev/null", true, 1,
         "auralith-song: standard output: cannot be written (Broken pipe)"},
        {"decompile into a closed pipe", {kSongTool, "decompile", "song.aurs"}, "/dev/null", true, 1,
         "auralith-song: standard output: cannot be written (Broken pipe)"},
        {"bankpack into a closed pipe", {kBankPack, "-o", "-", "a.wav"}, "/dev/null", true, 1,
         "auralith-bankpack: standard output: cannot be written (Broken pipe)"},
        // A FIFO or a device as an input: refused before it is opened.
        {"player reading a FIFO", {kPlayer, "--no-play", "-o", "out.wav", "fifo.aurs"}, "/dev/null", false, 2,
         "auralith: fifo.aurs: not a regular file"},
        {"player reading a device", {kPlayer, "--no-play", "-o", "out.wav", "/dev/zero"}, "/dev/null", false, 2,
         "auralith: /dev/zero: not a regular file"},
        {"player with a FIFO as its bank", {kPlayer, "--no-play", "--bank", "fifo.aurs", "-o", "out.wav", "song.aurs"},
         "/dev/null", false, 2, "auralith: fifo.aurs: cannot read sound bank: not a regular file"},
        {"compile reading a FIFO", {kSongTool, "compile", "fifo.aurs", "-o", "out.aurs"}, "/dev/null", false, 2,
         "auralith-song: fifo.aurs: cannot be read: not a regular file"},
        {"decompile reading a FIFO", {kSongTool, "decompile", "fifo.aurs"}, "/dev/null", false, 2,
         "auralith-song: fifo.aurs: not a regular file"},
        {"import reading a FIFO", {kSongTool, "import", "fifo.aurs", "-o", "out.aurs"}, "/dev/null", false, 2,
         "auralith-song: fifo.aurs: cannot be read: not a regular file"},
        // Larger than any valid input: standard input read one byte past the
        // limit, a file refused by its size.
        {"player reading endless standard input", {kPlayer, "--no-play", "-o", "out.wav", "-"}, "/dev/zero", false, 2,
         "auralith: standard input: cannot be read: larger than any song input"},
        {"compile reading endless standard input", {kSongTool, "compile", "-", "-o", "out.aurs"}, "/dev/zero", false, 2,
         "auralith-song: standard input: cannot be read: larger than any song input"},
        {"decompile reading endless standard input", {kSongTool, "decompile", "-"}, "/dev/zero", false, 2,
         "auralith-song: standard input: larger than any song input"},
        {"import reading endless standard input", {kSongTool, "import", "-", "-o", "out.aurs"}, "/dev/zero", false, 2,
         "auralith-song: standard input: cannot be read: larger than any song input"},
        {"player given a huge song file", {kPlayer, "--no-play", "-o", "out.wav", "huge.aurs"}, "/dev/null", false, 2,
         "auralith: huge.aurs: 5368709120 bytes is too large for a song file"},
        {"player given a huge MIDI file", {kPlayer, "--no-play", "-o", "out.wav", "huge.mid"}, "/dev/null", false, 2,
         "auralith: huge.mid: cannot be read: larger than any song input"},
        {"player given a huge source", {kPlayer, "--no-play", "-o", "out.wav", "huge.yaml"}, "/dev/null", false, 2,
         "auralith: huge.yaml: cannot be read: larger than any song input"},
        {"compile given a huge source", {kSongTool, "compile", "huge.yaml", "-o", "out.aurs"}, "/dev/null", false, 2,
         "auralith-song: huge.yaml: cannot be read: larger than any song input"},
        {"import given a huge MIDI file", {kSongTool, "import", "huge.mid", "-o", "out.aurs"}, "/dev/null", false, 2,
         "auralith-song: huge.mid: cannot be read: larger than any song input"},
        {"decompile given a huge song file", {kSongTool, "decompile", "huge.aurs"}, "/dev/null", false, 2,
         "auralith-song: huge.aurs: 5368709120 bytes is too large for a song file"},
        // A name the system cannot create, refused before any work.
        {"player to an over-long name", {kPlayer, "--no-play", "-o", kLongName, "song.aurs"}, "/dev/null", false, 2,
         "cannot be written (File name too long)"},
        {"player to a name too long for its temporary file", {kPlayer, "--no-play", "-o", kAlmostLongName, "song.aurs"},
         "/dev/null", false, 2, "cannot be written (File name too long)"},
        {"compile to an over-long name", {kSongTool, "compile", "src.yaml", "-o", kLongName}, "/dev/null", false, 2,
         "cannot be written (File name too long)"},
        {"bankpack to an over-long name", {kBankPack, "-o", kLongName, "a.wav"}, "/dev/null", false, 2,
         "cannot be written (File name too long)"},
    };
    TempDir dir;
    dir.write("song.aurs", write_song_bytes(testing::ramp_song(4410)));
    dir.write("src.yaml", bytes_of("channels: [{channel: 0}]\n"));
    dir.write("a.wav", small_wav());
    ASSERT_EQ(mkfifo(dir.file("fifo.aurs").c_str(), 0600), 0);
    sparse_file(dir.file("huge.aurs"), "RIFF", kHuge);
    sparse_file(dir.file("huge.mid"), "MThd", kHuge);
    sparse_file(dir.file("huge.yaml"), "channels: ", kHuge);
    for (const EndingCase& c : cases) {
        SCOPED_TRACE(c.what);
        testing::ProgramRunOptions options;
        options.folder = dir.path().string();
        options.input = c.input;
        options.closed_stdout = c.closed_stdout;
        options.timeout_seconds = 120;  // a FIFO waited on for ever ends here
        const testing::ProgramResult run = testing::run_program(c.command, options);
        EXPECT_EQ(run.signal, 0) << run.err;
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.line), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_FALSE(fs::exists(dir.file("out.wav")) || fs::exists(dir.file("out.aurs")));
    }
}

// Memory running out while a rendered song is converted for saving: the
// render buffer fits, the 16-bit copy and its encoding do not. (Address
// space limits mean nothing to a sanitizer's shadow memory.)
TEST(ToolEndings, MemoryRunningOutInTheConversion) {
    if (kSanitized) GTEST_SKIP() << "a sanitizer build reserves more address space than any limit";
    TempDir dir;
    // Ten minutes: a 200 MiB render buffer, and more again for the conversion.
    // Measured: the float file is saved with 560 MiB of address space, the
    // 16-bit one needs more than 900 MiB.
    constexpr long kMemoryLimitMiB = 700;
    dir.write("long.aurs", write_song_bytes(testing::ramp_song(44100 * 600)));
    testing::ProgramRunOptions options;
    options.folder = dir.path().string();
    options.timeout_seconds = 300;
    options.max_memory_bytes = long{kMemoryLimitMiB} << 20;
    const testing::ProgramResult saved =
        testing::run_program({kPlayer, "--no-play", "-q", "-o", "f32.wav", "long.aurs"}, options);
    ASSERT_EQ(saved.status, 0) << "the limit leaves no room to render: " << saved.err;
    const testing::ProgramResult converted =
        testing::run_program({kPlayer, "--no-play", "-q", "--format", "s16", "-o", "s16.wav", "long.aurs"}, options);
    EXPECT_EQ(converted.signal, 0) << converted.err;
    EXPECT_EQ(converted.status, 1) << converted.err;
    // After the ramp's clipping warning, the one line of the failure.
    const std::string line = "\nauralith: out of memory\n";
    EXPECT_EQ(converted.err.substr(converted.err.size() - std::min(converted.err.size(), line.size())), line)
        << converted.err;
    EXPECT_FALSE(fs::exists(dir.file("s16.wav")));
}

}  // namespace
}  // namespace auralith
