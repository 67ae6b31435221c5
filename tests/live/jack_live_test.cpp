// The live player under a private dummy JACK server, freewheeling: a take played through it gives its import's offline bits, and the take it records imports to the same.
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "engine/render.h"
#include "file_bytes.h"
#include "instrument_set.h"
#include "midi_import.h"
#include "support/live_feed.h"
#include "support/live_performance.h"
#include "support/temp_dir.h"

namespace auralith {
namespace {

namespace fs = std::filesystem;

// A do-nothing handler for JACK's error and info output, so the library's messages stay out of the
// test log.
void quiet(const char*) {}

// Collects the /dev/shm entries whose names begin with "jack". The error_code overload yields an
// empty set instead of throwing when the directory cannot be read. It is read before the server
// starts and after it stops, so that only what the server added is removed.
std::set<std::string> shm_jack_files() {
    std::set<std::string> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/dev/shm", ec))
        if (entry.path().filename().string().rfind("jack", 0) == 0) out.insert(entry.path().string());
    return out;
}

// A child process, its output into a file; stopped and waited for when it goes.
class Child {
public:
    // In the parent this returns with the child's pid. In the child it points JACK clients at the
    // named private server, sends stdout and stderr to the log and execs. _exit(127) ends a child
    // whose exec failed without running the parent's atexit handlers.
    Child(const std::vector<std::string>& args, const std::string& server, const std::string& log) {
        pid_ = fork();
        if (pid_ != 0) return;
        setenv("JACK_DEFAULT_SERVER", server.c_str(), 1);
        setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
        std::FILE* out = std::fopen(log.c_str(), "w");
        if (out != nullptr) {
            dup2(fileno(out), 1);
            dup2(fileno(out), 2);
        }
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    // After an explicit stop, pid_ is -1, so the destructor sends nothing more.
    ~Child() { stop(SIGKILL); }
    // Sends `signal` and waits; the exit status, or -1.
    int stop(int signal) {
        if (pid_ <= 0) return -1;
        kill(pid_, signal);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        // A child ended by a signal reports -1, the same as one already stopped.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // waitpid with WNOHANG returns 0 only while the child is still alive.
    bool running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

private:
    pid_t pid_ = -1;
};

// JackNoStartServer makes the open fail while the private server is not up yet, instead of
// starting a default server. JackServerName makes the server name argument take effect.
jack_client_t* open_client(const char* name, const std::string& server) {
    jack_status_t status{};
    return jack_client_open(name, static_cast<jack_options_t>(JackNoStartServer | JackServerName), &status,
                            server.c_str());
}

// Checks every 50 ms, seconds * 20 times. For example, 20 seconds gives 400 checks.
template <typename Ready>
bool wait_for(Ready ready, int seconds) {
    for (int i = 0; i < seconds * 20; ++i) {
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Two clients of the test: one sends the take's messages from the cycle it
// is told to go, one keeps the player's frames from that same cycle.
struct Rig {
    // Message frames count from the take's first frame.
    std::vector<testing::TimedMidi> messages;
    uint64_t length = 0;
    jack_client_t *feeder = nullptr, *capture = nullptr;
    jack_port_t *midi_out = nullptr, *in_l = nullptr, *in_r = nullptr;
    // Written by the test thread and read in JACK's process threads, so these are atomic. start is
    // the feeder's cycle frame when go was first seen, and both callbacks measure their positions
    // from it.
    std::atomic<bool> go{false};
    std::atomic<jack_nframes_t> start{0};
    std::atomic<bool> started{false};
    // Index of the next message to send. Only feed touches it.
    size_t next = 0;
    std::vector<float> frames;
    std::atomic<uint64_t> captured{0};

    // The buffer is cleared on every cycle, even before go, so the player never reads leftover
    // events. Each message due before the cycle's end is written at its offset within the cycle.
    // For example, with n = 256 and from = 512, a message at frame 700 goes out at offset 188.
    static int feed(jack_nframes_t n, void* self_pointer) {
        auto& self = *static_cast<Rig*>(self_pointer);
        void* buffer = jack_port_get_buffer(self.midi_out, n);
        jack_midi_clear_buffer(buffer);
        if (!self.go.load()) return 0;
        const jack_nframes_t now = jack_last_frame_time(self.feeder);
        if (!self.started.load()) {
            self.start.store(now);
            self.started.store(true);
        }
        const uint64_t from = now - self.start.load();
        for (; self.next < self.messages.size() && self.messages[self.next].frame < from + n; ++self.next) {
            const auto& m = self.messages[self.next];
            jack_midi_event_write(buffer, static_cast<jack_nframes_t>(m.frame - from), m.bytes.data(), m.bytes.size());
        }
        return 0;
    }
    // Keeps interleaved left and right samples for frames under length only. captured stops at
    // length, which is what the test waits for.
    static int keep(jack_nframes_t n, void* self_pointer) {
        auto& self = *static_cast<Rig*>(self_pointer);
        if (!self.started.load()) return 0;
        const auto* l = static_cast<const float*>(jack_port_get_buffer(self.in_l, n));
        const auto* r = static_cast<const float*>(jack_port_get_buffer(self.in_r, n));
        const uint64_t at = jack_last_frame_time(self.capture) - self.start.load();
        for (jack_nframes_t i = 0; i < n && at + i < self.length; ++i) {
            self.frames[2 * (at + i)] = l[i];
            self.frames[2 * (at + i) + 1] = r[i];
        }
        self.captured.store(std::min<uint64_t>(at + n, self.length));
        return 0;
    }
};

TEST(JackLive, FreewheelingTakeGivesTheOfflineBitsAndRecordsItself) {
    jack_set_error_function(quiet);
    jack_set_info_function(quiet);
    testing::TempDir dir;
    const std::string instruments =
        dir.write("instruments.yaml", {std::begin(testing::kLiveInstruments), std::end(testing::kLiveInstruments) - 1});
    const std::vector<uint8_t> midi = testing::live_test_midi();
    // The offline reference is the same MIDI imported with the same instrument set.
    const auto set = authoring::instrument_set_file(instruments);
    const authoring::MidiImport imported = authoring::import_midi(midi, "take.mid", set, 0, authoring::MidiOptions{}.channel_map);
    ASSERT_TRUE(imported.result.ok()) << imported.result.error;
    const std::vector<float> offline = render_song_frames(imported.result.song);

    const std::set<std::string> shm_before = shm_jack_files();
    // The pid in the server name keeps test runs that happen at the same time apart.
    const std::string server = "auralith-test-" + std::to_string(getpid());
    {
        // A dummy-driver server at 44100 Hz with 256-frame periods, run without real-time
        // scheduling.
        Child jackd({"jackd", "--no-realtime", "-n", server, "-d", "dummy", "-r", "44100", "-p", "256"}, server,
                    dir.file("jackd.log"));
        jack_client_t* probe = nullptr;
        ASSERT_TRUE(wait_for([&] { return (probe = open_client("probe", server)) != nullptr; }, 20))
            << "the dummy JACK server did not start";
        jack_client_close(probe);

        const std::string take = dir.file("take.mid");
        Child player({AURALITH_BINARY_DIR "/auralith", "--live", instruments, "--record", take}, server,
                     dir.file("player.log"));
        Rig rig;
        rig.messages = testing::messages_on_ticks(midi, 64);
        rig.length = imported.result.song.sequence.song_length;
        rig.frames.assign(2 * rig.length, 0.0f);
        rig.feeder = open_client("feeder", server);
        rig.capture = open_client("capture", server);
        ASSERT_NE(rig.feeder, nullptr);
        ASSERT_NE(rig.capture, nullptr);
        // Waits for the player's last audio port before registering the test's ports and
        // connecting them.
        ASSERT_TRUE(wait_for([&] { return jack_port_by_name(rig.feeder, "auralith:out_r") != nullptr; }, 30))
            << "the player's ports did not show";
        rig.midi_out = jack_port_register(rig.feeder, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        rig.in_l = jack_port_register(rig.capture, "in_l", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        rig.in_r = jack_port_register(rig.capture, "in_r", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        // Process callbacks are set before the clients are activated, as JACK requires.
        jack_set_process_callback(rig.feeder, &Rig::feed, &rig);
        jack_set_process_callback(rig.capture, &Rig::keep, &rig);
        ASSERT_EQ(jack_activate(rig.feeder), 0);
        ASSERT_EQ(jack_activate(rig.capture), 0);
        ASSERT_EQ(jack_connect(rig.feeder, "feeder:out", "auralith:midi_in"), 0);
        ASSERT_EQ(jack_connect(rig.capture, "auralith:out_l", "capture:in_l"), 0);
        ASSERT_EQ(jack_connect(rig.capture, "auralith:out_r", "capture:in_r"), 0);
        // Freewheeling runs cycles as fast as the clients finish them, without real-time
        // deadlines, so the whole take plays quickly.
        ASSERT_EQ(jack_set_freewheel(rig.feeder, 1), 0);
        // go is set only after the connections and freewheeling are in place, so the first fed
        // cycle is frame 0 of the take for both clients.
        rig.go.store(true);
        EXPECT_TRUE(wait_for([&] { return rig.captured.load() >= rig.length; }, 300));
        // Freewheeling ends and the test's clients stop before the player is interrupted.
        jack_set_freewheel(rig.feeder, 0);
        jack_deactivate(rig.feeder);
        jack_deactivate(rig.capture);
        EXPECT_EQ(player.stop(SIGINT), 0);  // Ctrl-C ends play cleanly and saves the take
        jack_client_close(rig.feeder);
        jack_client_close(rig.capture);
        // A result equal to length means that no captured frame differs from the offline render.
        EXPECT_EQ(testing::first_difference(rig.frames, offline), rig.length);

        // The take imports with the same instruments to the same song.
        const auto take_bytes = authoring::read_file_bytes(take);
        ASSERT_TRUE(take_bytes.has_value()) << "no take was saved";
        const authoring::MidiImport again =
            authoring::import_midi(*take_bytes, "take.mid", set, 0, authoring::MidiOptions{}.channel_map);
        ASSERT_TRUE(again.result.ok()) << again.result.error;
        const std::vector<float> from_take = render_song_frames(again.result.song);
        // The songs are compared over their shared length in frames, half the shorter float count.
        // For example, 200 and 180 floats give 90 frames.
        const size_t n = std::min(from_take.size(), offline.size()) / 2;
        EXPECT_EQ(testing::first_difference(std::vector<float>(from_take.begin(), from_take.begin() + 2 * n),
                                            std::vector<float>(offline.begin(), offline.begin() + 2 * n)),
                  n);
        // After this stop, the server's destructor at the end of the scope sends nothing.
        jackd.stop(SIGTERM);
    }
    // What the server left in shared memory goes with it.
    for (const std::string& file : shm_jack_files())
        if (!shm_before.count(file)) fs::remove(file);
}

}  // namespace
}  // namespace auralith
