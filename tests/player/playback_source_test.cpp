// What the device is given from a render buffer that is still being filled.
#include <gtest/gtest.h>

#include <vector>

#include "player/playback_source.h"

namespace auralith {
namespace {

// Frame i holds i+1 on the left and its negation on the right. Buffer data never reads as 0, so it
// can be told apart from inserted silence. The return value stops at the song's end. Only frames
// that are both rendered and inside the song are copied. For example, with 30 frames rendered,
// reading 20 from frame 20 copies frames 20..29, zeroes the other 10, and returns 20.
TEST(PlaybackSource, RenderedFramesPlayTheRestIsSilence) {
    const uint32_t song_length = 100;
    const struct {
        const char* what;
        uint64_t rendered, first;
        uint32_t count;
        uint32_t in_stream;   // returned
        uint32_t copied;      // frames that come from the buffer
    } cases[] = {
        {"all rendered", 100, 0, 50, 50, 50},
        {"render behind the device", 30, 20, 20, 20, 10},
        {"nothing rendered yet", 0, 0, 16, 16, 0},
        {"the end of the song", 100, 90, 20, 10, 10},
        {"frames rendered past the end are not played", 128, 90, 20, 10, 10},
        {"after the end", 128, 100, 8, 0, 0},
        {"far past the buffer", 128, 1u << 30, 8, 0, 0},
    };
    for (const auto& c : cases) {
        RenderBuffer buffer(song_length);
        for (uint64_t i = 0; i < buffer.capacity_frames(); ++i) {
            buffer.frames()[2 * i] = static_cast<float>(i + 1);
            buffer.frames()[2 * i + 1] = -static_cast<float>(i + 1);
        }
        buffer.publish(c.rendered);
        PlaybackSource source(buffer);
        // The output starts filled with 99. That way a frame the source fails to write, even past
        // the song's end, shows up instead of passing as zero.
        std::vector<float> out(2 * c.count, 99.0f);
        EXPECT_EQ(source.read(c.first, out.data(), c.count), c.in_stream) << c.what;
        for (uint32_t i = 0; i < c.count; ++i) {
            const float left = i < c.copied ? static_cast<float>(c.first + i + 1) : 0.0f;
            EXPECT_EQ(out[2 * i], left) << c.what << ", frame " << i;
            EXPECT_EQ(out[2 * i + 1], -left) << c.what << ", frame " << i;
        }
    }
}

}  // namespace
}  // namespace auralith
