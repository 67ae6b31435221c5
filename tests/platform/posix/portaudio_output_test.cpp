// PortAudio on a device that writes what it plays to a file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/portaudio_output.h"
#include "support/alsa_file_device.h"
#include "support/played_frames.h"
#include "support/temp_dir.h"

namespace auralith {
namespace {

using testing::AlsaFileDevice;
using testing::TempDir;

// A stream of known frames.
class CountingSource final : public FrameSource {
public:
    // Frame i holds i + 1 on the left and −(i + 1) / 2 on the right, so every frame is distinct
    // and a lost, repeated or swapped frame shows in the device file.
    explicit CountingSource(uint32_t frames) : frames_(frames) {
        for (uint32_t i = 0; i < frames; ++i) {
            stream.push_back(static_cast<float>(i + 1));
            stream.push_back(-static_cast<float>(i + 1) * 0.5f);
        }
    }
    // Copies interleaved stereo frames from first onward, fills the rest of out with silence, and
    // returns only how many came from the stream. For example, first 19998 and count 4 over 20000
    // frames returns 2, with two silent frames after them.
    uint32_t read(uint64_t first, float* out, uint32_t count) noexcept override {
        uint32_t i = 0;
        for (; i < count && first + i < frames_; ++i) {
            out[2 * i] = stream[2 * (first + i)];
            out[2 * i + 1] = stream[2 * (first + i) + 1];
        }
        const uint32_t in_stream = i;
        for (; i < count; ++i) out[2 * i] = out[2 * i + 1] = 0.0f;
        return in_stream;
    }
    std::vector<float> stream;

private:
    uint32_t frames_;
};

// Everything written to stderr while it lives, for checking that third-party
// libraries print nothing.
class CapturedStderr {
public:
    // Keeps a duplicate of the real stderr in saved_ and points descriptor 2 at the file, so
    // anything a library in this process prints lands there.
    explicit CapturedStderr(const std::string& path) : path_(path) {
        saved_ = dup(STDERR_FILENO);
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, STDERR_FILENO);
        close(fd);
    }
    // Puts the real stderr back only once, then returns the file's text. The destructor calls this
    // again, and the saved_ check turns that second call into just a read.
    std::string finish() {
        if (saved_ >= 0) {
            dup2(saved_, STDERR_FILENO);
            close(saved_);
            saved_ = -1;
        }
        const auto bytes = testing::read_bytes(path_);
        return std::string(bytes.begin(), bytes.end());
    }
    ~CapturedStderr() { finish(); }

private:
    std::string path_;
    int saved_ = -1;
};

// Polls every 5 ms for up to 20 seconds; false means the output never reported that it stopped.
bool wait_until_stopped(AudioOutput& output) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!output.stopped()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST(PortAudioOutput, PlaysTheStreamInOrderAndReportsItPlayed) {
    TempDir dir;
    AlsaFileDevice device(dir.path().string());
    device.use_here();
    CountingSource source(20000);
    CapturedStderr stderr_text(dir.file("stderr.txt"));
    {
        AudioOpen opened = open_portaudio_output("");
        ASSERT_NE(opened.output, nullptr) << "PortAudio cannot open ALSA's file device here: " << opened.error;
        EXPECT_EQ(opened.output->position(), 0u);
        EXPECT_FALSE(opened.output->stopped());
        ASSERT_EQ(opened.output->start(source), "");
        ASSERT_TRUE(wait_until_stopped(*opened.output)) << "the stream never ended";
        // Once the output stops, all 20000 source frames must count as played.
        EXPECT_EQ(opened.output->position(), 20000u);
    }
    // Checked after the block, so the output is destroyed first and anything printed while it
    // closes is caught too.
    EXPECT_EQ(stderr_text.finish(), "") << "ALSA, JACK or PortAudio printed to the console";
    EXPECT_TRUE(testing::device_got_song(testing::read_floats(device.device_file()), source.stream, false));
}

TEST(PortAudioOutput, FindsDevicesByName) {
    TempDir dir;
    AlsaFileDevice device(dir.path().string());
    device.use_here();
    const AudioDeviceList list = portaudio_output_names();
    ASSERT_EQ(list.error, "");
    ASSERT_GE(list.default_index, 0);
    EXPECT_EQ(list.names[list.default_index], "default");

    const struct {
        const char* name;
        bool opens;
        const char* error_part;
    } cases[] = {
        {"default", true, ""},
        {"NULLP", true, ""},  // part of "nullpcm", any case
        {"speakers", false, "no audio output named \"speakers\""},
    };
    // Every case checks that the error contains error_part; an empty part matches any error text,
    // including an empty one.
    for (const auto& c : cases) {
        AudioOpen opened = open_portaudio_output(c.name);
        EXPECT_EQ(opened.output != nullptr, c.opens) << c.name << ": " << opened.error;
        EXPECT_NE(opened.error.find(c.error_part), std::string::npos) << opened.error;
    }
}

TEST(PortAudioOutput, ADeviceThatCannotOpenIsOneLineAndNoNoise) {
    TempDir dir;
    AlsaFileDevice::write_broken_config(dir.file("broken.conf"));
    // Points ALSA at the broken configuration through its environment variable before any output
    // is opened.
    setenv("ALSA_CONFIG_PATH", dir.file("broken.conf").c_str(), 1);
    CapturedStderr stderr_text(dir.file("stderr.txt"));
    AudioOpen opened = open_portaudio_output("");
    EXPECT_EQ(stderr_text.finish(), "");
    EXPECT_EQ(opened.output, nullptr);
    EXPECT_FALSE(opened.error.empty());
    EXPECT_EQ(opened.error.find('\n'), std::string::npos) << opened.error;
}

}  // namespace
}  // namespace auralith
