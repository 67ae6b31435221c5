// The cutoff mappings both filters share: default, squared and key-tracked.
#include <gtest/gtest.h>

#include <cmath>

#include "nodes/effect/cutoff.h"
#include "support/rig.h"

namespace auralith {
namespace {

using testing::Rig;

struct CutoffCase {
    const char* what;
    uint16_t word;
    StereoPair x;
    double left, right;
};

TEST(CutoffFromInput, MappingsAtTheirEndPoints) {
    Rig rig;
    Engine& e = rig.start();
    RenderFpEnv env;
    const double lowest = 1.0 / left(vec_exp2(splat(10.0)));  // 1/1024 to within exp2
    const CutoffCase cases[] = {
        {"default, top", 0, splat(1.0), k::near_one, k::near_one},
        {"default, above top", 0, splat(3.0), k::near_one, k::near_one},
        {"default, bottom", 0, splat(0.0), lowest, lowest},
        {"squared", kSquaredCutoff, pair(-0.5, 0.5), 0.25, 0.25},
        {"squared, limited", kSquaredCutoff, pair(2.0, 0.0), k::near_one, 0.0},
        {"stage byte and mode ignored", kSquaredCutoff | 0x0307, splat(-0.5), 0.25, 0.25},
    };
    for (const CutoffCase& c : cases) {
        const StereoPair got = cutoff_from_input(e, c.x, c.word);
        EXPECT_EQ(left(got), c.left) << c.what;
        EXPECT_EQ(right(got), c.right) << c.what;
    }
    EXPECT_NEAR(lowest, 1.0 / 1024, 1e-12);
}

TEST(CutoffFromInput, KeyTrackingFollowsTheCurrentVoiceWithoutLimit) {
    Rig rig;
    Engine& e = rig.start();
    RenderFpEnv env;
    // Outside voices the idle voice is all zero.
    EXPECT_EQ(left(cutoff_from_input(e, splat(0.7), kKeyTrack)), 0.0);
    VoiceRecord voice{};
    voice.increment = pair(0.01, 0.75);
    e.current_voice = &voice;
    // Key tracking wins over the squared mapping and ignores the input.
    for (uint16_t word : {kKeyTrack, static_cast<uint16_t>(kKeyTrack | kSquaredCutoff)}) {
        const StereoPair c = cutoff_from_input(e, splat(0.3), word);
        EXPECT_EQ(left(c), 0.02);
        EXPECT_EQ(right(c), 1.5);  // above Nyquist: no clamp
    }
    e.current_voice = &e.idle_voice;
}

}  // namespace
}  // namespace auralith
