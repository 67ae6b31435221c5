// The real program, start to end: played through PortAudio into ALSA's file
// device, with the console texts and the saved file checked.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "engine/bank_writer.h"
#include "engine/render.h"
#include "engine/sound_bank.h"
#include "platform/cpu_features.h"
#include "player/banner.h"
#include "player/ramp_song.h"
#include "player/wav_file.h"
#include "song/embedded_song.h"
#include "song/song_file.h"
#include "support/alsa_file_device.h"
#include "support/played_frames.h"
#include "support/temp_dir.h"

extern char** environ;

namespace auralith {
namespace {

using testing::AlsaFileDevice;
using testing::TempDir;

struct ProgramRun {
    int status = -1;  // exit status; -1 when it did not exit normally
    std::string out, err;
};

const std::string kProgram = AURALITH_BINARY_DIR "/auralith";

// Runs `command` (the program and its arguments) in `folder` with no
// terminal anywhere: input from /dev/null, output to files. Killed if it runs
// for more than two minutes.
ProgramRun run_command(const std::vector<std::string>& command, const std::string& folder,
                       const std::vector<std::string>& environment) {
    const std::string& program = command[0];
    const std::string out_path = folder + "/stdout.txt", err_path = folder + "/stderr.txt";
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&files, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&files, folder.c_str());

    std::vector<std::string> env_strings;
    auto replaced = [&](const std::string& entry) {
        for (const std::string& e : environment)
            if (entry.compare(0, e.find('=') + 1, e, 0, e.find('=') + 1) == 0) return true;
        return false;
    };
    for (char** e = environ; *e != nullptr; ++e) {
        if (!replaced(*e)) env_strings.emplace_back(*e);
    }
    env_strings.insert(env_strings.end(), environment.begin(), environment.end());
    std::vector<char*> env;
    for (auto& s : env_strings) env.push_back(s.data());
    env.push_back(nullptr);
    std::vector<std::string> arg_strings = command;
    std::vector<char*> argv;
    for (auto& s : arg_strings) argv.push_back(s.data());
    argv.push_back(nullptr);

    ProgramRun run;
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, program.c_str(), &files, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&files);
    if (spawned != 0) {
        run.err = "cannot start " + program;
        return run;
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            run.err = "killed after two minutes";
            return run;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
    const auto out = testing::read_bytes(out_path), err = testing::read_bytes(err_path);
    run.out.assign(out.begin(), out.end());
    run.err.append(err.begin(), err.end());
    return run;
}

// A small sound bank of the tests' own, so no bank on the machine matters.
const std::vector<uint8_t>& test_bank() {
    static const std::vector<uint8_t> bytes = pack_waves({PcmWave{{0, 1000, -1000, 0}}}, BankForm::DlsFile).bytes;
    return bytes;
}

// The frames the program should render, with the same bank.
// The song's own bank comes before the one the environment names.
std::vector<float> reference_frames(const SongImage& song) {
    const std::vector<uint8_t>& bank = song.bank.empty() ? test_bank() : song.bank;
    return render_song_frames(song, scan_sound_bank(bank.data(), bank.size()));
}

// Runs the program with ALSA's configuration from `alsa_config` and the test bank.
ProgramRun run_auralith(const std::vector<std::string>& args, const std::string& folder,
                        const std::string& alsa_config) {
    const std::string bank = folder + "/test.dls";
    if (test_bank().empty() || !write_bank_file(bank, test_bank()).empty()) return {-1, "", "cannot write " + bank};
    std::vector<std::string> command{kProgram};
    command.insert(command.end(), args.begin(), args.end());
    return run_command(command, folder, {"ALSA_CONFIG_PATH=" + alsa_config, "AURALITH_BANK=" + bank});
}

// The banner, then 1 to 70 marks (a device that plays faster than real time
// may need only one query), then the line end.
::testing::AssertionResult console_shows(const std::string& out, const SongImage& song) {
    const std::string banner = banner_text(song);
    if (out.rfind(banner, 0) != 0) return ::testing::AssertionFailure() << "no banner: " << out;
    const std::string rest = out.substr(banner.size());
    const size_t marks = rest.find_first_not_of('#');
    if (marks == std::string::npos || rest.substr(marks) != "\n")
        return ::testing::AssertionFailure() << "after the banner: \"" << rest << "\"";
    if (marks < 1 || marks > 70) return ::testing::AssertionFailure() << marks << " marks";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult saved(const std::string& path, const std::vector<float>& rendered) {
    const auto bytes = testing::read_bytes(path);
    const auto header = wav_header(static_cast<uint32_t>(rendered.size() / 2));
    std::vector<uint8_t> expected(header.begin(), header.end());
    const auto* frames = reinterpret_cast<const uint8_t*>(rendered.data());
    expected.insert(expected.end(), frames, frames + rendered.size() * sizeof(float));
    if (bytes == expected) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << path << " has " << bytes.size() << " bytes, not the " << expected.size()
                                         << " of the rendered song";
}

TEST(PlaybackEndToEnd, TheBuiltInSongPlaysAndIsSavedAsExemusicWav) {
    const SongImage song = embedded_song();
    const std::vector<float> rendered = reference_frames(song);

    TempDir dir;
    AlsaFileDevice device(dir.path().string());
    const ProgramRun run = run_auralith({"--head-start", "0"}, dir.path().string(), device.config());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "") << "nothing but the program's own errors may reach stderr";
    EXPECT_TRUE(console_shows(run.out, song));
    EXPECT_TRUE(saved(dir.file("exemusic.wav"), rendered));
    EXPECT_TRUE(testing::device_got_song(testing::read_floats(device.device_file()), rendered, true));
}

TEST(PlaybackEndToEnd, TheDeviceGetsTheRenderedFramesInOrder) {
    const SongImage song = testing::ramp_song(22050);
    const std::vector<uint8_t> song_bytes = write_song_bytes(song);
    const std::vector<float> rendered = reference_frames(song);
    // Every frame differs from every other, so each one's place shows.
    for (uint32_t k = 0; k < song.sequence.song_length; ++k) {
        ASSERT_EQ(rendered[2 * k], testing::ramp_left(k)) << k;
        ASSERT_EQ(rendered[2 * k + 1], testing::ramp_right(k)) << k;
    }

    const struct {
        const char* head_start;
        bool allow_unrendered;
    } runs[] = {
        // No head start: the device may reach frames before the render
        // thread does and must then play silence in their place.
        {"0", true},
        // A second of head start renders this short song many times over:
        // every frame must arrive as rendered.
        {"1", false},
    };
    for (const auto& r : runs) {
        SCOPED_TRACE(std::string("--head-start ") + r.head_start);
        TempDir dir;
        AlsaFileDevice device(dir.path().string());
        testing::write_bytes(dir.file("ramp.aurs"), song_bytes);
        const ProgramRun run = run_auralith({"--head-start", r.head_start, "-o", "ramp.wav", "ramp.aurs"},
                                            dir.path().string(), device.config());
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_TRUE(console_shows(run.out, song));
        EXPECT_TRUE(saved(dir.file("ramp.wav"), rendered));
        EXPECT_TRUE(testing::device_got_song(testing::read_floats(device.device_file()), rendered, r.allow_unrendered));
    }
}

TEST(PlaybackEndToEnd, NoSoundCardMeansOneLineAndTheFileAnyway) {
    const SongImage song = testing::ramp_song(4410);
    TempDir dir;
    testing::write_bytes(dir.file("ramp.aurs"), write_song_bytes(song));
    AlsaFileDevice::write_broken_config(dir.file("broken.conf"));
    const ProgramRun run = run_auralith({"-q", "--bank", "test.dls", "ramp.aurs"}, dir.path().string(),
                                        dir.file("broken.conf"));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("auralith: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("; rendering without playback\n"), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_TRUE(saved(dir.file("exemusic.wav"), reference_frames(song)));
}

// A processor without SSE4.1, emulated: the program must say so before any
// of its own code that needs SSE4.1 runs, static initializers included.
TEST(ProcessorCheck, AnOlderProcessorGetsTheErrorTextAndNothingElse) {
    const std::string emulator = "/usr/bin/qemu-x86_64";
    if (access(emulator.c_str(), X_OK) != 0) GTEST_SKIP() << "qemu-user is not installed";
    TempDir dir;
    const ProgramRun old = run_command({emulator, "-cpu", "core2duo", kProgram, "--no-play"}, dir.path().string(), {});
    EXPECT_EQ(old.status, 1) << old.err;
    EXPECT_EQ(old.out, kNoSse41Text);
    EXPECT_EQ(old.err, "");
    EXPECT_FALSE(std::filesystem::exists(dir.file("exemusic.wav")));

    const ProgramRun newer = run_command({emulator, "-cpu", "Nehalem", kProgram, "--version"}, dir.path().string(), {});
    EXPECT_EQ(newer.status, 0) << newer.err;
    EXPECT_EQ(newer.out.rfind("auralith ", 0), 0u) << newer.out;
}

}  // namespace
}  // namespace auralith
