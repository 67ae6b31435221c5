// The six voice-parameter kinds read the voice being evaluated.
#include <gtest/gtest.h>

#include <array>

#include "voice_fixture.h"

namespace auralith {
namespace {

using testing::VoiceRig;

constexpr std::array<NodeKind, 6> kVoiceKinds = {NodeKind::VoiceIncrement, NodeKind::VoiceNote,
                                                 NodeKind::VoiceVelocity,  NodeKind::VoiceTrigger,
                                                 NodeKind::VoiceGate,      NodeKind::VoiceReserved};

struct ParamRig : VoiceRig {
    std::array<Ref, 6> params;
    Ref layer_ref;
    ParamRig() {
        std::vector<Ref> inputs;
        for (size_t i = 0; i < kVoiceKinds.size(); ++i) {
            params[i] = voice_param(kVoiceKinds[i], 2.0f);
            inputs.push_back(params[i]);
        }
        Ref sum = b.node(NodeKind::Sum, inputs, {}, Sharing::PerVoice);
        layer_ref = layer(0, b.voice_node(NodeKind::VoiceOutput, {sum, b.mono(1.0f), b.mono(1.0f)}));
        start();
    }
    // The output of the newest voice's instance of parameter i.
    double value(size_t i) { return left(engine->word_node(b.word_of(params[i]))->output); }
};

TEST(VoiceParameter, EachKindReadsItsFieldTimesTheScale) {
    ParamRig rig;
    rig.on(0, 69, 100);
    rig.step();
    const VoiceRecord& v = rig.slot(rig.layer_ref, 63);
    const double expected[6] = {left(v.increment) * 2, 0.5390625 * 2, 100.0 / 128 * 2, 2.0, 2.0, 0.0};
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(rig.value(i), expected[i]) << i;
}

TEST(VoiceParameter, TriggerLastsOneSampleAndGateUntilRelease) {
    ParamRig rig;
    rig.step();
    rig.step_block();  // the note arrives before sample 17
    rig.on(0, 60);
    std::vector<double> trigger, gate;
    for (int i = 0; i < 20; ++i) {
        if (i == 16) rig.off(0, 60);  // handled on sample 33
        rig.step();
        trigger.push_back(rig.value(3));
        gate.push_back(rig.value(4));
    }
    std::vector<double> expected_trigger(20, 0.0), expected_gate(20, 2.0);
    expected_trigger[0] = 2.0;
    for (int i = 16; i < 20; ++i) expected_gate[i] = 0.0;
    EXPECT_EQ(trigger, expected_trigger);
    EXPECT_EQ(gate, expected_gate);
}

TEST(VoiceParameter, EachVoiceReadsItsOwnRecord) {
    ParamRig rig;
    rig.on(0, 64);
    rig.on(0, 32);
    rig.step();
    // The layer's output sums each voice's parameters: pitch, velocity,
    // gate (and trigger, on this first sample) differ by note only in pitch.
    const VoiceRecord& a = rig.slot(rig.layer_ref, 63);
    const VoiceRecord& b = rig.slot(rig.layer_ref, 62);
    EXPECT_EQ(left(a.key), 32.0 / 128);
    EXPECT_EQ(left(b.key), 64.0 / 128);
    const Node* inst_b = rig.engine->word_node(rig.b.word_of(rig.params[1]));  // made last
    EXPECT_EQ(left(inst_b->output), 2 * (64.0 / 128));
}

TEST(VoiceParameter, OutsideVoiceGraphsTheyReadZeros) {
    VoiceRig rig;
    std::vector<Ref> shared;
    for (NodeKind kind : kVoiceKinds) shared.push_back(rig.b.probe(rig.b.node(kind, {rig.b.mono(1.0f)})));
    rig.layer(0, rig.endless_voice());
    rig.start();
    for (int i = 0; i < 40; ++i) {
        if (i == 0) rig.on(0, 60);
        rig.step();
        // Probes are evaluated after the channels, so after this sample's voices.
        for (Ref r : shared) EXPECT_TRUE(all_bits_zero(rig.node(r).output)) << i;
    }
    EXPECT_EQ(rig.engine->current_voice, &rig.engine->idle_voice);
}

}  // namespace
}  // namespace auralith
