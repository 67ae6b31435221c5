// Every source kind ticks its inputs in list order before it draws noise of
// its own: the shared generator makes the order audible.
#include <gtest/gtest.h>

#include <vector>

#include "nodes/source/oscillator.h"
#include "nodes/source/source_kinds.h"
#include "nodes/source/source_rig.h"

namespace auralith {
namespace {

using testing::noise_after;
using testing::same_bits;
using testing::same_noise;
using testing::SourceRig;

struct OrderCase {
    NodeKind kind;
    int inputs;
    std::vector<uint16_t> params;
    int own_draws;  // on the first sample, after the inputs' draws
};

TEST(SourceDrawOrder, InputsFirstInListOrderThenTheKindsOwnDraws) {
    const OrderCase cases[] = {
        {NodeKind::Envelope, 5, {0}, 0},
        {NodeKind::Lfo, 4, {0}, 1},
        {NodeKind::UnisonOscillator, 6, {0}, 0},
        {NodeKind::UnisonOscillator, 6, {kOscRandomPhase}, 5},
        {NodeKind::Noise, 2, {}, 1},
        {NodeKind::Distortion, 2, {}, 0},
        {NodeKind::Shaper, 2, {0}, 0},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        SourceRig rig;
        // White noise sources (colour +0.0, gain 1): each outputs its draw.
        std::vector<Ref> sources;
        for (int i = 0; i < c.inputs; ++i)
            sources.push_back(rig.b.node(NodeKind::Noise, {rig.b.mono(0.0f), rig.b.mono(1.0f)}));
        const Ref node = rig.b.probe(rig.b.node(c.kind, sources, c.params));
        rig.begin();
        rig.step();
        NoiseState fresh;
        for (int i = 0; i < c.inputs; ++i) EXPECT_TRUE(same_bits(rig.out(sources[i]), vec_noise(fresh))) << i;
        EXPECT_TRUE(same_noise(rig.engine->noise, noise_after(c.inputs + c.own_draws)));
        // The oscillators keep their own draws as targets.
        const OscillatorState& osc = state_of<OscillatorState>(rig.node(node));
        if (c.kind == NodeKind::Lfo) {
            EXPECT_TRUE(same_bits(osc.voices[0].target, vec_noise(fresh)));
        } else if (c.kind == NodeKind::UnisonOscillator) {
            for (int b = 0; b < c.own_draws; ++b) EXPECT_TRUE(same_bits(osc.voices[b].target, vec_noise(fresh))) << b;
        }
    }
}

}  // namespace
}  // namespace auralith
