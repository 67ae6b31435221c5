// The run from banner to saved file, with a console, clock, keyboard and
// device that the tests control.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/engine.h"
#include "engine/render.h"
#include "platform/cpu_features.h"
#include "player/banner.h"
#include "player/level_meter.h"
#include "player/player_rig.h"
#include "player/ramp_song.h"
#include "player/wav_file.h"
#include "song/song_builder.h"
#include "song/song_file.h"
#include "support/many_layers_song.h"
#include "support/played_frames.h"
#include "support/temp_dir.h"

namespace auralith {
namespace {

using testing::PlayerRig;
using testing::TempDir;

// The song is 22050 frames, half a second. It is rendered once up front as the reference that the
// device data and the saved file are compared against. The output goes to the test's temporary
// folder.
class Player : public ::testing::Test {
protected:
    Player() : song(testing::ramp_song(22050)), rendered(render_song_frames(song)) {
        options.output = dir.file("song.wav");
    }

    // The banner for this run's options.
    std::string banner() const { return banner_text(song, banner_facts(options)); }

    // The file holds the header and exactly the song's rendered frames.
    ::testing::AssertionResult saved_song() const {
        // The expected file is the WAV header for the song's length followed by the raw bytes of
        // the reference floats. Any difference in length or content fails.
        const auto bytes = testing::read_bytes(options.output);
        const auto header = wav_header(song.sequence.song_length);
        std::vector<uint8_t> expected(header.begin(), header.end());
        const auto* frames = reinterpret_cast<const uint8_t*>(rendered.data());
        expected.insert(expected.end(), frames, frames + rendered.size() * sizeof(float));
        if (bytes == expected) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << options.output << " has " << bytes.size() << " bytes, not the "
                                             << expected.size() << " of the rendered song";
    }

    TempDir dir;
    SongImage song;
    std::vector<float> rendered;
    PlayerOptions options;
    PlayerRig rig;
};

// The default run: head start, playback with marks, then the save.
TEST_F(Player, PlaysAfterTheHeadStartDrawsMarksAndSaves) {
    EXPECT_EQ(rig.play(song, options), 0);
    // 5644 frames a query against a mark per 315: one mark per query after
    // the first, until the song's 22050 frames have played.
    EXPECT_EQ(rig.out.text(), banner() + "####\n" + saved_text(options.output));
    EXPECT_EQ(rig.err.text(), "");
    // The only sleep of a second or more is the default 10 s head start. Every other sleep is a
    // shorter poll.
    EXPECT_EQ(rig.long_sleeps(), std::vector<uint64_t>{10000});
    // Without --device, an empty name is passed when opening the output.
    EXPECT_EQ(rig.opened_devices, std::vector<std::string>{""});
    EXPECT_EQ(rig.escape_opened, 1);
    EXPECT_EQ(rig.escape_queries, 4);
    // The device has played every frame of the song, no more and no less.
    EXPECT_EQ(rig.device.position(), 22050u);
    EXPECT_TRUE(testing::device_got_song(rig.device.recorded(), rendered, true));
    EXPECT_TRUE(saved_song());
}

// A head start of 2.5 s becomes a single 2500 ms sleep. The device name is passed on unchanged.
TEST_F(Player, OptionsShapeTheRun) {
    options.head_start_seconds = 2.5;
    options.device = "speakers";
    options.quiet = true;
    EXPECT_EQ(rig.play(song, options), 0);
    EXPECT_EQ(rig.out.text(), "") << "quiet: no banner, no marks";
    EXPECT_EQ(rig.long_sleeps(), std::vector<uint64_t>{2500});
    EXPECT_EQ(rig.opened_devices, std::vector<std::string>{"speakers"});
    EXPECT_TRUE(saved_song());
}

// The song is made ten seconds long (441000 frames) so it is still playing at the first query.
// Escape at that query ends the marks with a newline and no "#". The key is not asked again, yet
// the whole song is still saved.
TEST_F(Player, EscapeEndsTheMarksButNotTheRun) {
    song = testing::ramp_song(441000);
    rendered = render_song_frames(song);
    rig.escape_at_query = 1;
    EXPECT_EQ(rig.play(song, options), 0);
    EXPECT_EQ(rig.out.text(), banner() + "\n" + saved_text(options.output));
    EXPECT_EQ(rig.escape_queries, 1);
    EXPECT_TRUE(saved_song());
}

// Without sound there is no progress to show and no Escape to wait for.
TEST_F(Player, WithoutADeviceItRendersAndSavesAsWithoutPlayback) {
    // An open that fails skips the head start altogether. A start that fails comes after the 10 s
    // head start has already been slept. Either way the error is one line ending "; rendering
    // without playback", Escape is never queried, and the file is still saved.
    const struct {
        const char* what;
        std::string open_error, start_error;
        std::vector<uint64_t> long_sleeps;
        const char* error;
    } cases[] = {
        {"no device opens", "no audio output device found", "", {},
         "auralith: no audio output device found; rendering without playback\n"},
        {"the device does not start", "", "cannot start audio output: busy", {10000},
         "auralith: cannot start audio output: busy; rendering without playback\n"},
    };
    // Each case gets a fresh rig, and the output is removed afterwards, so each case's save is
    // checked on its own.
    for (const auto& c : cases) {
        PlayerRig rig;
        rig.open_error = c.open_error;
        rig.start_error = c.start_error;
        EXPECT_EQ(rig.play(song, options), 0) << c.what;
        EXPECT_EQ(rig.out.text(), banner() + "\n" + saved_text(options.output)) << c.what;
        EXPECT_EQ(rig.err.text(), c.error) << c.what;
        EXPECT_EQ(rig.long_sleeps(), c.long_sleeps) << c.what;
        EXPECT_EQ(rig.escape_queries, 0) << c.what;
        EXPECT_TRUE(saved_song()) << c.what;
        std::filesystem::remove(options.output);
    }
}

TEST_F(Player, ADeviceThatStopsPlayingEndsTheMarks) {
    const struct {
        const char* what;
        bool plays;
    } cases[] = {{"the device fails", true}, {"the device never plays", false}};
    // In the first case, the device plays normally until a sleep leaves its position past 10000
    // frames, and then it fails. The wrapper calls the rig's own playing step first, so playback
    // still advances. In the second case, the position never moves. Both must be reported as the
    // same single line.
    for (const auto& c : cases) {
        PlayerRig rig;
        rig.device_plays = c.plays;
        if (c.plays) {
            rig.clock.on_sleep = [&rig, inner = rig.clock.on_sleep](uint64_t ms) {
                inner(ms);
                if (rig.device.position() > 10000) rig.device.fail();
            };
        }
        EXPECT_EQ(rig.play(song, options), 0) << c.what;
        EXPECT_EQ(rig.err.text(), "auralith: the audio output stopped playing before the end of the song\n") << c.what;
        EXPECT_EQ(rig.out.text().back(), '\n') << c.what;
        EXPECT_TRUE(saved_song()) << c.what;
    }
}

TEST_F(Player, NoPlayRendersAndSavesWithAStatusLineOnATerminal) {
    const struct {
        bool stderr_terminal, quiet;
        bool status_line;
    } cases[] = {{false, false, false}, {true, false, true}, {true, true, false}};
    // A status line appears only when stderr is a terminal and the run is not quiet.
    for (const auto& c : cases) {
        PlayerRig rig;
        rig.platform.stderr_is_terminal = c.stderr_terminal;
        options.play = false;
        options.quiet = c.quiet;
        EXPECT_EQ(rig.play(song, options), 0);
        EXPECT_TRUE(rig.opened_devices.empty());
        EXPECT_TRUE(rig.long_sleeps().empty()) << "no head start";
        for (uint64_t ms : rig.clock.sleeps)
            EXPECT_LE(ms, 10u) << "the render's end is seen within milliseconds, not at the next status update";
        // Nothing is drawn after the banner, so it ends without "PlayPos: ".
        EXPECT_EQ(rig.out.text(), c.quiet ? "" : banner() + saved_text(options.output));
        EXPECT_EQ(rig.out.text().find("PlayPos"), std::string::npos);
        const std::string& err = rig.err.text();
        // The status line is redrawn in place with "\r". The song's 22050 frames round up to 0:01.
        // At the end, "\r\033[K" erases the line so the terminal is left clean.
        if (c.status_line) {
            EXPECT_EQ(err.rfind("\rRendering ", 0), 0u) << err;
            EXPECT_NE(err.find(" of 0:01 ("), std::string::npos) << err;
            EXPECT_EQ(err.substr(err.size() - 4), "\r\033[K") << "the line is cleared at the end";
        } else {
            EXPECT_EQ(err, "");
        }
        EXPECT_TRUE(saved_song());
    }
}

// The save fails because the folder does not exist. No folder is created.
TEST_F(Player, ASaveThatFailsIsOneLineAndAFailure) {
    options.output = dir.file("missing-folder/song.wav");
    options.play = false;
    EXPECT_EQ(rig.play(song, options), kExitFailure);
    const std::string& err = rig.err.text();
    EXPECT_EQ(err.rfind("auralith: " + options.output + ": cannot be written", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
}

// The render thread takes memory as voices start; when none is left, the run
// ends with one line and a failure, and nothing is saved.
TEST_F(Player, RunningOutOfMemoryIsOneLineAFailureAndNoFile) {
    // The memory limit is the engine's reserved pool plus 1 KiB, so voices that start during
    // rendering run out of room. Both modes must fail the same way, and each uses a fresh rig.
    const SongImage voices = testing::many_layers_song({{0, 40, 60}});
    for (bool play : {false, true}) {
        SCOPED_TRACE(play ? "playing" : "not playing");
        PlayerRig rig;
        rig.platform.render_memory_limit = Engine(voices).pool().reserved_bytes() + 1024;
        options.play = play;
        EXPECT_EQ(rig.play(voices, options), kExitFailure);
        const std::string& err = rig.err.text();
        EXPECT_EQ(err.rfind("auralith: rendering failed: out of memory with ", 0), 0u) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_FALSE(std::filesystem::exists(options.output));
    }
}

// kNoSse41Text goes to standard output, not to stderr. A 5000 ms pause follows only when stdout is
// a terminal. No device is opened and no file is written.
TEST_F(Player, AProcessorWithoutSse41GetsOnlyTheErrorText) {
    const struct {
        bool stdout_terminal;
        std::vector<uint64_t> sleeps;
    } cases[] = {{true, {5000}}, {false, {}}};
    for (const auto& c : cases) {
        PlayerRig rig;
        rig.has_sse41 = false;
        rig.platform.stdout_is_terminal = c.stdout_terminal;
        EXPECT_NE(rig.main({"-o", options.output}), 0);
        EXPECT_EQ(rig.out.text(), kNoSse41Text);
        EXPECT_EQ(rig.err.text(), "");
        EXPECT_EQ(rig.clock.sleeps, c.sleeps) << "the pause is for a console window, not for pipes";
        EXPECT_TRUE(rig.opened_devices.empty());
        EXPECT_FALSE(std::filesystem::exists(options.output));
    }
}

// The song file is "RIFF" followed by two bytes, cut short. The error must name the song path in
// one line. The existing output keeps its old bytes, and no file with ".part" appended is left
// behind.
TEST_F(Player, ABadSongFileIsNamedAndTouchesNoOutput) {
    const std::string song_path = dir.file("broken.aurs");
    testing::write_bytes(song_path, {'R', 'I', 'F', 'F', 1, 2});
    testing::write_bytes(options.output, {'o', 'l', 'd'});
    EXPECT_EQ(rig.main({"--no-play", "-o", options.output, song_path}), kExitUsage);
    EXPECT_EQ(rig.out.text(), "");
    const std::string& err = rig.err.text();
    EXPECT_EQ(err.rfind("auralith: ", 0), 0u) << err;
    EXPECT_NE(err.find(song_path), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(testing::read_bytes(options.output), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_FALSE(std::filesystem::exists(options.output + ".part"));
}

// The sampled song feeds a WaveSource into a SamplePlayer, so it needs recorded waves. The ramp
// song has none. The note about a missing bank appears only for a song that needs waves. A named
// bank that cannot be read stops the run with the usage status, before the banner and before any
// file.
TEST_F(Player, TheSoundBankIsLookedUpBeforeTheBanner) {
    // The ramp song plays no recorded waves; the sampled one does.
    const std::string plain_path = dir.file("ramp.aurs");
    ASSERT_EQ(write_song_file(plain_path, testing::ramp_song(4410)), "");
    SongBuilder b;
    b.set_timing(120.0f, 4410, 64);
    const Ref wave = b.node(NodeKind::WaveSource, {}, {0});
    b.probe(b.node(NodeKind::SamplePlayer, {wave, b.mono(0), b.mono(0), b.mono(0), b.mono(0), b.mono(0), b.mono(0)}));
    const std::string sampled_path = dir.file("sampled.aurs");
    ASSERT_EQ(write_song_file(sampled_path, b.build()), "");
    const std::string note = std::string("auralith: ") + kNoBankNote + "\n";
    const struct {
        const char* what;
        const std::string& song;
        std::string error;
        bool found;
        int status;
        std::string err;
    } cases[] = {
        {"a bank found", sampled_path, "", true, 0, ""},
        {"no bank anywhere", sampled_path, "", false, 0, note},
        {"no bank, and no recorded waves to miss", plain_path, "", false, 0, ""},
        {"a named bank that cannot be read", plain_path, "gm.dls: no such file", false, kExitUsage,
         "auralith: gm.dls: no such file\n"},
    };
    for (const auto& c : cases) {
        PlayerRig rig;
        rig.bank.error = c.error;
        rig.bank.found = c.found;
        EXPECT_EQ(rig.main({"--no-play", "--bank", "gm.dls", "-o", options.output, c.song}), c.status) << c.what;
        // The lookup is asked exactly once, with the name given to --bank, in every case.
        EXPECT_EQ(rig.banks_asked, std::vector<std::string>{"gm.dls"}) << c.what;
        EXPECT_EQ(rig.err.text(), c.err) << c.what;
        // The banner is printed exactly when the run goes on to succeed.
        EXPECT_EQ(rig.out.text().empty(), c.status != 0) << c.what << ": no banner for a song that does not play";
        EXPECT_EQ(std::filesystem::exists(options.output), c.status == 0) << c.what;
        std::filesystem::remove(options.output);
    }
}

TEST_F(Player, InfoDescribesTheSongWithoutPlayingIt) {
    // With no song path, --info describes a song titled Glass Harbour.
    EXPECT_EQ(rig.main({"--info"}), 0);
    const std::string& out = rig.out.text();
    for (const char* line : {"Title   : Glass Harbour\n", "Author  : Auralith\n", "Length  : 2:40 (", "Tempo   : ",
                             "Channels: 0 1 2 3 4 5 6 7 9 (9 with events)\n", "Nodes   : ", "Voices  : up to "})
        EXPECT_NE(out.find(line), std::string::npos) << line << " in\n" << out;
    EXPECT_EQ(rig.err.text(), "");
    EXPECT_TRUE(rig.opened_devices.empty());
    // No default output is left in the working directory. --info neither renders nor saves.
    EXPECT_FALSE(std::filesystem::exists("exemusic.wav"));

    PlayerRig bad;
    // A missing song gives the usage status, with the system's message after the path.
    EXPECT_EQ(bad.main({"--info", dir.file("missing.aurs")}), kExitUsage);
    EXPECT_EQ(bad.err.text(), "auralith: " + dir.file("missing.aurs") + ": No such file or directory\n");
}

// Stats print one levels line; a song that clips gets a warning with or without them.
TEST_F(Player, StatsAndClippingWarnings) {
    // If measuring nothing returns an error, this build cannot measure levels, so the test is
    // skipped.
    if (!measure_levels(nullptr, 0).error.empty()) GTEST_SKIP() << "this build has no loudness meter";
    options.play = false;
    options.quiet = true;
    options.stats = true;
    EXPECT_EQ(rig.play(song, options), 0);
    // Measured while the song renders, piece by piece: the same as all of it at once.
    EXPECT_EQ(rig.out.text(), levels_line(measure_levels(rendered.data(), song.sequence.song_length)) + "\n");
    EXPECT_EQ(rig.err.text(), "") << "the ramp stays within full scale";

    // Twice as long a ramp goes past full scale on the right.
    PlayerRig loud;
    options.stats = false;
    // With stats off and quiet on, nothing is printed to standard output. The clipping warning
    // still appears, as one line on stderr.
    EXPECT_EQ(loud.play(testing::ramp_song(44100), options), 0);
    EXPECT_EQ(loud.out.text(), "");
    EXPECT_EQ(loud.err.text().rfind("auralith: warning: the song clips: ", 0), 0u) << loud.err.text();
    EXPECT_EQ(std::count(loud.err.text().begin(), loud.err.text().end(), '\n'), 1);
}

// The player's check before rendering takes a name as the device opening
// does: case ignored, so a name the device would open is never refused.
TEST_F(Player, DeviceNamesAreCheckedAsTheOutputsOpenThem) {
    // Names are compared ignoring case, and the name is passed on exactly as typed. "usb" is
    // accepted although it is only part of "USB Audio". "hdmi", part of both "HDMI 1" and "HDMI
    // 2", is refused. A refused name opens no device, and the error lists every output.
    const struct Case {
        const char* device;
        bool accepted;
    } cases[] = {{"usb", true}, {"USB", true}, {"uSb AuDiO", true}, {"Speakers", true}, {"hdmi", false}, {"nosuch", false}};
    const std::string song_file = dir.file("short.aurs");
    ASSERT_EQ(write_song_file(song_file, testing::ramp_song(441)), "");
    for (const Case& c : cases) {
        PlayerRig run;
        run.platform.list_audio_devices = [] { return AudioDeviceList{{"USB Audio", "speakers", "HDMI 1", "HDMI 2"}, 1, {}}; };
        const int status = run.main({"--device", c.device, "-q", "-o", dir.file("device.wav"), song_file});
        if (c.accepted) {
            EXPECT_EQ(status, 0) << c.device << ": " << run.err.text();
            EXPECT_EQ(run.opened_devices, std::vector<std::string>{c.device});
        } else {
            EXPECT_NE(status, 0) << c.device;
            EXPECT_TRUE(run.opened_devices.empty()) << c.device;
            EXPECT_NE(run.err.text().find("the outputs are: USB Audio, speakers, HDMI 1, HDMI 2"), std::string::npos)
                << run.err.text();
        }
    }
}

TEST_F(Player, ListsTheAudioOutputsWithTheDefaultMarked) {
    // The list's default index is 1, so "speakers" gets "*" and the other outputs are indented by
    // two spaces.
    EXPECT_EQ(rig.main({"--list-devices"}), 0);
    EXPECT_EQ(rig.out.text(), "  null\n* speakers\n");
}

}  // namespace
}  // namespace auralith
