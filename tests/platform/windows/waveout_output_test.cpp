// The wave-out device: opened, handed the whole stream as one buffer, played
// to the end. Under Wine the CTest run points Wine's ALSA driver at a file
// (AURALITH_TEST_DEVICE_FILE), so what the device got can be checked frame by
// frame; without that the tests that need a device are skipped.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/waveout_output.h"
#include "support/temp_dir.h"

namespace auralith {
namespace {

// A stream held in memory, as the render buffer is.
class MemoryStream final : public FrameSource {
public:
    explicit MemoryStream(uint32_t frames) : frames_(2 * static_cast<size_t>(frames)) {
        // Every frame differs from its neighbours and none is silent, so a
        // lost or repeated one shows.
        for (size_t i = 0; i < frames_.size(); ++i) frames_[i] = static_cast<float>(i % 1000) / 1000.0f - 0.5f;
    }
    uint32_t read(uint64_t, float*, uint32_t) noexcept override { return 0; }
    const float* whole_stream(uint64_t& frames) const noexcept override {
        frames = frames_.size() / 2;
        return frames_.data();
    }
    const std::vector<float>& frames() const { return frames_; }

private:
    std::vector<float> frames_;
};

// A stream that exists only frame by frame.
class ReadOnlyStream final : public FrameSource {
public:
    uint32_t read(uint64_t, float* out, uint32_t count) noexcept override {
        std::fill(out, out + 2 * static_cast<size_t>(count), 0.0f);
        return count;
    }
};

std::vector<float> read_floats(const std::string& path) {
    const std::vector<uint8_t> bytes = testing::read_bytes(path);
    std::vector<float> values(bytes.size() / sizeof(float));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
    return values;
}

std::string device_file() {
    const char* path = std::getenv("AURALITH_TEST_DEVICE_FILE");
    return path != nullptr ? path : "";
}

TEST(WaveOutOutput, AnUnknownDeviceNameIsOneLine) {
    const AudioOpen opened = open_waveout_output("no device is called this");
    EXPECT_EQ(opened.output, nullptr);
    EXPECT_EQ(opened.error, "no audio output named \"no device is called this\" (see --list-devices)");
}

TEST(WaveOutOutput, PlaysTheWholeStreamOnceAndInOrder) {
    if (device_file().empty()) GTEST_SKIP() << "no test sound device (AURALITH_TEST_DEVICE_FILE)";
    DeleteFileA(device_file().c_str());
    MemoryStream stream(22050);
    {
        AudioOpen opened = open_waveout_output("");
        ASSERT_NE(opened.output, nullptr) << opened.error;
        AudioOutput& output = *opened.output;
        EXPECT_EQ(output.position(), 0u);
        EXPECT_FALSE(output.stopped());
        ASSERT_EQ(output.start(stream), "");
        uint64_t last = 0;
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!output.stopped() && std::chrono::steady_clock::now() < give_up) {
            const uint64_t position = output.position();
            EXPECT_GE(position, last);
            last = position;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_TRUE(output.stopped());
        EXPECT_EQ(output.position(), 22050u);
    }
    // Every frame of the stream sounds, so the device's sounding frames must
    // be the stream, in order, none lost, none repeated. Silence may come
    // between them: Wine's driver fills a gap with it when its feeding
    // thread falls behind on a busy machine.
    const std::vector<float> device = read_floats(device_file());
    std::vector<float> sounding;
    for (size_t i = 0; i + 1 < device.size(); i += 2) {
        if (device[i] != 0.0f || device[i + 1] != 0.0f) sounding.insert(sounding.end(), {device[i], device[i + 1]});
    }
    EXPECT_TRUE(sounding == stream.frames()) << sounding.size() / 2 << " sounding frames, " << stream.frames().size() / 2
                                             << " in the stream";
}

TEST(WaveOutOutput, AStreamNotHeldInMemoryIsRefused) {
    if (device_file().empty()) GTEST_SKIP() << "no test sound device (AURALITH_TEST_DEVICE_FILE)";
    AudioOpen opened = open_waveout_output("");
    ASSERT_NE(opened.output, nullptr) << opened.error;
    ReadOnlyStream stream;
    EXPECT_NE(opened.output->start(stream), "");
    EXPECT_FALSE(opened.output->stopped());
}

TEST(WaveOutOutput, TheDeviceIsListed) {
    if (device_file().empty()) GTEST_SKIP() << "no test sound device (AURALITH_TEST_DEVICE_FILE)";
    const AudioDeviceList list = waveout_output_names();
    EXPECT_EQ(list.error, "");
    EXPECT_FALSE(list.names.empty());
}

}  // namespace
}  // namespace auralith
