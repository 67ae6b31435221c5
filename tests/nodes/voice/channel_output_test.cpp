// A channel's output stage: asleep until a note event, asleep again after silence.
#include <gtest/gtest.h>

#include <limits>

#include "nodes/voice/channel_output.h"
#include "voice_fixture.h"

namespace auralith {
namespace {

using testing::VoiceRig;

ChannelOutputState& channel_state(VoiceRig& rig, int channel) {
    return state_of<ChannelOutputState>(*rig.engine->word_node(channel_word(channel)));
}

// Samples rendered from now until the channel is asleep (at most `limit`).
// With `extra_call`, something else ticks the channel again in each sample.
int samples_until_asleep(VoiceRig& rig, int channel, int limit, bool extra_call = false) {
    Node& node = *rig.engine->word_node(channel_word(channel));
    for (int n = 1; n <= limit; ++n) {
        RenderFpEnv env;
        if (extra_call) tick_node(node, *rig.engine);
        rig.engine->next_sample();
        if (all_bits_zero(channel_state(rig, channel).awake)) return n;
    }
    return -1;
}

TEST(ChannelOutput, ANeverWokenChannelNeverEvaluatesItsChain) {
    VoiceRig rig;
    // A DC blocker fed 1.0 would output 1.0 on its first evaluation.
    Ref chain = rig.b.node(NodeKind::DcBlocker, {rig.b.mono(1.0f), rig.b.mono(0.5f)});
    rig.b.set_channel_chain(0, chain);
    rig.start();
    rig.steps(1000);
    EXPECT_EQ(rig.node(chain).stamp, 0u);
    EXPECT_TRUE(all_bits_zero(rig.engine->word_node(channel_word(0))->output));
    EXPECT_TRUE(all_bits_zero(rig.step()));
}

TEST(ChannelOutput, SilenceSendsItBackToSleepAfter179845Evaluations) {
    struct Case {
        const char* what;
        bool extra_call;
        int samples;
    } cases[] = {
        {"evaluated once a sample", false, 179845},
        // The level follower runs on every call, also when the stamp test
        // finds the output current.
        {"evaluated twice a sample", true, 89923},
    };
    for (const Case& c : cases) {
        VoiceRig rig;  // channel 0's instrument has no layers: its output is 0
        rig.start();
        // A note-off alone wakes the channel.
        rig.off(0, 60);
        EXPECT_TRUE(all_lanes(channel_state(rig, 0).awake)) << c.what;
        EXPECT_EQ(samples_until_asleep(rig, 0, 200000, c.extra_call), c.samples) << c.what;
        const uint32_t stamp = rig.engine->word_node(channel_word(0))->stamp;
        rig.steps(100);
        EXPECT_EQ(rig.engine->word_node(channel_word(0))->stamp, stamp) << c.what;
    }
}

TEST(ChannelOutput, ALaneAboveTheThresholdKeepsTheChannelAwake) {
    VoiceRig rig;
    rig.b.set_channel_chain(0, rig.b.stereo(0.01f, 0.0f));
    rig.start();
    rig.on(0, 60);
    EXPECT_EQ(samples_until_asleep(rig, 0, 200000), -1);
    const ChannelOutputState& s = channel_state(rig, 0);
    EXPECT_EQ(bits_of(left(s.awake)), ~uint64_t{0});
    EXPECT_EQ(bits_of(right(s.awake)), 0u);  // the silent lane dropped out
}

TEST(ChannelOutput, AsleepItHoldsItsLastOutput) {
    VoiceRig rig;
    // Quiet enough to sleep on, loud enough to see.
    rig.b.set_channel_chain(2, rig.b.stereo(2e-6f, -2e-6f));
    rig.b.set_channel_volume(2, rig.b.mono(2.0f));
    rig.start();
    rig.on(2, 60);
    ASSERT_GT(samples_until_asleep(rig, 2, 400000), 0);
    rig.steps(10);
    const Node& channel = *rig.engine->word_node(channel_word(2));
    EXPECT_EQ(left(channel.output), 2.0 * static_cast<double>(2e-6f));
    EXPECT_EQ(right(channel.output), -2.0 * static_cast<double>(2e-6f));
}

TEST(ChannelOutput, EveryEventWakesItWithTheSameLevel) {
    VoiceRig rig;
    rig.b.set_channel_chain(5, rig.b.stereo(0.5f, 0.25f));
    rig.start();
    rig.on(5, 60);
    rig.steps(100);
    EXPECT_GT(left(channel_state(rig, 5).channel_level), 0.125);
    rig.off(5, 60);
    EXPECT_EQ(left(channel_state(rig, 5).channel_level), 0.125);
    EXPECT_EQ(right(channel_state(rig, 5).channel_level), 0.125);
}

// Volume times chain, in that order, on every path: with both NaN, the
// volume's NaN comes out, whether the graph's order or a pull evaluates it.
TEST(ChannelOutput, ANanVolumeTimesANanChainGivesTheVolumesNan) {
    const float chain_nan = std::numeric_limits<float>::quiet_NaN();
    const float volume_nan = -chain_nan;  // the sign tells them apart
    for (const bool flat : {true, false}) {
        VoiceRig rig;
        rig.flat_programs = flat;
        rig.b.set_channel_chain(0, rig.b.mono(chain_nan));
        rig.b.set_channel_volume(0, rig.b.mono(volume_nan));
        rig.start();
        rig.on(0, 60);
        rig.step();
        const StereoPair out = rig.engine->word_node(channel_word(0))->output;
        EXPECT_EQ(bits_of(left(out)), bits_of(static_cast<double>(volume_nan))) << (flat ? "graph's order" : "pulled");
    }
}

}  // namespace
}  // namespace auralith
