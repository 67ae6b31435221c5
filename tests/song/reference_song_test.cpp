// A whole song through every layer of the engine, pinned bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/render.h"
#include "song/song_file.h"
#include "song/validate.h"
#include "support/reference_song.h"

namespace auralith {
namespace {

uint64_t fnv1a(const std::vector<float>& frames) {
    uint64_t h = 1469598103934665603ull;
    const auto* bytes = reinterpret_cast<const uint8_t*>(frames.data());
    for (size_t i = 0; i < frames.size() * sizeof(float); ++i) h = (h ^ bytes[i]) * 1099511628211ull;
    return h;
}

TEST(ReferenceSong, IsValidAndSurvivesTheSongFile) {
    const SongImage song = testing::reference_song(6);
    EXPECT_EQ(validate_song(song), "");
    const SongLoad load = read_song_bytes(write_song_bytes(song), "reference.aurs");
    ASSERT_TRUE(load.ok()) << load.error;
    EXPECT_EQ(render_song_frames(load.song), render_song_frames(song));
}

TEST(ReferenceSong, RendersTheSameBitsAsWhenPinned) {
    const std::vector<float> frames = render_song_frames(testing::reference_song(6));
    float peak = 0;
    for (float f : frames) peak = std::max(peak, std::fabs(f));
    EXPECT_GT(peak, 0.05f);
    EXPECT_LT(peak, 1.0f);
    // Any change here changes what every song sounds like: only an intended
    // change of the algorithms may move this value.
    EXPECT_EQ(fnv1a(frames), 0x766f3da595a7cb20ull) << std::hex << fnv1a(frames);
}

}  // namespace
}  // namespace auralith
