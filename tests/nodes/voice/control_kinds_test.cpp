// Controller, RandomValue, VoiceOutput and ActiveFlag.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "voice_fixture.h"

namespace auralith {
namespace {

using testing::Rig;
using testing::VoiceRig;

// The rig writes 64 to controller 1 of channel 11, and the entry index is channel × 128 +
// controller. After fire(0) and one step, the node reads 0.5 for that entry, times scale 3.0,
// giving 1.5. Entries never written, and indices past the table, read as 0.
TEST(Controller, ReadsTheTableTimesItsScale) {
    struct Case {
        const char* what;
        uint16_t index;
        double expected;
    } cases[] = {
        {"written: channel 11, controller 1", 11 * 128 + 1, 0.5 * 3.0},
        {"never written", 11 * 128 + 2, 0.0},
        // Past the table: read as an entry nobody wrote.
        {"index 2048", 2048, 0.0},
        {"index 65535", 65535, 0.0},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.b.controller(11, 1, 0, 64);
        Ref n = rig.b.probe(rig.b.node(NodeKind::Controller, {rig.b.mono(3.0f)}, {c.index}));
        rig.start();
        // The controller event is fired before the first step so the table already holds it when
        // the node runs.
        rig.fire(0);
        rig.step();
        EXPECT_EQ(left(rig.node(n).output), c.expected) << c.what;
        EXPECT_EQ(right(rig.node(n).output), c.expected) << c.what;
        EXPECT_EQ(rig.node(n).stamp, 0u) << c.what;  // no stamp test
    }
}

// The scale input is an Add that would give 2.0 if evaluated. Its stamp staying 0 shows it never
// ran, so the node multiplied by the Add's untouched zero output.
TEST(Controller, ReadsItsScaleWithoutEvaluatingIt) {
    Rig rig;
    rig.b.controller(0, 7, 0, 128);
    Ref scale = rig.b.node(NodeKind::Add, {rig.b.mono(1.0f), rig.b.mono(1.0f)});
    Ref n = rig.b.probe(rig.b.node(NodeKind::Controller, {scale}, {7}));
    rig.start();
    rig.fire(0);
    rig.step();
    EXPECT_EQ(rig.node(scale).stamp, 0u);
    EXPECT_EQ(left(rig.node(n).output), 0.0);
}

// The generator's state is copied right after start(). The single draw the node should make is
// then reproduced outside the node, so results can be compared bit for bit.
TEST(RandomValue, HoldsItsFirstDrawTimesTheScale) {
    Rig rig;
    Ref n = rig.b.probe(rig.b.node(NodeKind::RandomValue, {rig.b.mono(0.5f)}));
    rig.start();
    NoiseState expected_noise = rig.engine->noise;
    StereoPair expected;
    {
        // The expected product is computed under the same floating-point environment as rendering,
        // so the rounding matches bit for bit.
        RenderFpEnv env;
        expected = vec_noise(expected_noise) * splat(0.5);
    }
    for (int i = 0; i < 50; ++i) {
        rig.step();
        EXPECT_EQ(bits_of(left(rig.node(n).output)), bits_of(left(expected)));
        EXPECT_EQ(bits_of(right(rig.node(n).output)), bits_of(right(expected)));
        EXPECT_EQ(rig.engine->noise.x0, expected_noise.x0);  // drew once only
    }
    // Each draw lies strictly inside (-1, 1), so a held value scaled by 0.5 stays under 0.5 in
    // magnitude.
    EXPECT_LT(std::fabs(left(rig.node(n).output)), 0.5);
    EXPECT_LT(std::fabs(right(rig.node(n).output)), 0.5);
}

TEST(RandomValue, DrawsAgainWhileBothLanesArePlusZero) {
    // Times a zero scale a draw gives +0.0 or -0.0 per lane, and -0.0 has a
    // bit set: the first draw with a lane of the opposite sign to the scale
    // is held.
    int most_draws = 0;
    for (float scale : {0.0f, -0.0f}) {
        Rig rig;
        Ref n = rig.b.probe(rig.b.node(NodeKind::RandomValue, {rig.b.mono(scale)}));
        rig.start();
        NoiseState noise = rig.engine->noise;
        int draws = 0;
        StereoPair held;
        {
            RenderFpEnv env;
            // The loop replays the node's rule of redrawing while every bit of the product is
            // zero. It counts the draws so the steps below are sure to cover all of them.
            do {
                held = vec_noise(noise) * splat(static_cast<double>(scale));
                ++draws;
            } while (all_bits_zero(held));
        }
        for (int i = 0; i < draws + 10; ++i) rig.step();
        // The rig's generator must end exactly where the replay stopped, showing the node drew no
        // more than the replay did.
        EXPECT_EQ(rig.engine->noise.x0, noise.x0) << scale;
        EXPECT_EQ(rig.engine->noise.x1, noise.x1) << scale;
        EXPECT_EQ(bits_of(left(rig.node(n).output)), bits_of(left(held))) << scale;
        EXPECT_EQ(bits_of(right(rig.node(n).output)), bits_of(right(held))) << scale;
        // A held lane of -0.0 still compares equal to 0.0, so this holds for both scales.
        EXPECT_EQ(left(rig.node(n).output), 0.0) << scale;
        most_draws = std::max(most_draws, draws);
    }
    EXPECT_GT(most_draws, 1);  // the fixture does see draws that are not held
}

// The output is signal times amplitude: (3, 5) × 0.5 gives (1.5, 2.5). A lane counts as alive when
// it compares unequal to zero. NaN does, so it is on; -0.0 compares equal, so it is off despite
// its sign bit.
TEST(VoiceOutput, AmplitudeTimesSignalAndAliveByLane) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        float alive_l, alive_r;
        double flag_l, flag_r;
    } cases[] = {
        {"both zero", 0.0f, 0.0f, 0.0, 0.0},
        {"one lane on", 0.0f, 1.0f, 0.0, 1.0},
        {"NaN is on, -0.0 is off", static_cast<float>(nan), -0.0f, 1.0, 0.0},
    };
    for (const Case& c : cases) {
        Rig rig;
        Ref out = rig.b.node(NodeKind::VoiceOutput, {rig.b.stereo(3.0f, 5.0f), rig.b.mono(0.5f),
                                                     rig.b.stereo(c.alive_l, c.alive_r)});
        Ref flag = rig.b.probe(rig.b.node(NodeKind::ActiveFlag, {out}));
        rig.start();
        rig.step();
        EXPECT_EQ(left(rig.node(out).output), 1.5) << c.what;
        EXPECT_EQ(right(rig.node(out).output), 2.5) << c.what;
        EXPECT_EQ(bits_of(left(rig.node(out).alive())), c.flag_l != 0 ? ~uint64_t{0} : 0u) << c.what;
        EXPECT_EQ(left(rig.node(flag).output), c.flag_l) << c.what;
        EXPECT_EQ(right(rig.node(flag).output), c.flag_r) << c.what;
    }
}

// The alive slot is written directly because a Constant never sets it itself. The flag follows a
// nonzero comparison, so a tiny 2.5e-300 reads as 1 and -0.0 as 0.
TEST(ActiveFlag, ReadsAliveAsADouble) {
    Rig rig;
    Ref c = rig.b.mono(1.0f);  // a Constant never writes its alive slot
    Ref flag = rig.b.probe(rig.b.node(NodeKind::ActiveFlag, {c}));
    rig.start();
    struct Case {
        StereoPair alive;
        double l, r;
    } cases[] = {
        {pair(-0.0, 1.0), 0.0, 1.0},
        {all_ones_mask(), 1.0, 1.0},
        {pair(2.5e-300, 0.0), 1.0, 0.0},
    };
    for (const Case& k : cases) {
        rig.node(c).alive() = k.alive;
        rig.step();
        EXPECT_EQ(left(rig.node(flag).output), k.l);
        EXPECT_EQ(right(rig.node(flag).output), k.r);
    }
}

// After the note-off the flag drops to 0. The endless voice keeps running, however, so the layer
// still counts one active voice.
TEST(ActiveFlag, OfALayerIsOnWhileItsKeysAreHeld) {
    VoiceRig rig;
    Ref layer = rig.layer(0, rig.endless_voice());
    Ref flag = rig.b.probe(rig.b.node(NodeKind::ActiveFlag, {layer}));
    rig.start();
    rig.on(0, 60);
    rig.step_block();
    EXPECT_EQ(left(rig.node(flag).output), 1.0);
    rig.off(0, 60);
    rig.step_block();
    EXPECT_EQ(left(rig.node(flag).output), 0.0);
    EXPECT_EQ(rig.table(layer).active_count, 1);
}

// Key 64 gives a VoiceNote of 64/128 = 0.5, times amplitude 1.0. A voice with no alive lane is
// dropped after that first sample; one live lane keeps it active.
TEST(VoiceOutput, AVoiceWithNothingAliveRetiresAfterItsFirstSample) {
    struct Case {
        float alive_l, alive_r;
        int active;
    } cases[] = {{0.0f, 0.0f, 0}, {0.0f, 1.0f, 1}};
    for (const Case& c : cases) {
        VoiceRig rig;
        Ref voice = rig.b.voice_node(NodeKind::VoiceOutput, {rig.voice_param(NodeKind::VoiceNote), rig.b.mono(1.0f),
                                                             rig.b.stereo(c.alive_l, c.alive_r)});
        Ref layer = rig.layer(0, voice);
        rig.start();
        rig.on(0, 64);
        rig.step();
        EXPECT_EQ(left(rig.node(layer).output), 0.5);  // it did sound for one sample
        EXPECT_EQ(rig.table(layer).active_count, c.active);
    }
}

}  // namespace
}  // namespace auralith
