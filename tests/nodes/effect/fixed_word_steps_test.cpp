// The filters' steps made for one parameter word, which the evaluation orders
// call, give the bits of the kinds' own steps, which a pull calls, for every
// mix, response and cascade length.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "nodes/effect/effect_rig.h"

namespace auralith {
namespace {

using testing::EffectRig;
using testing::same_bits;

struct FilterCase {
    NodeKind kind;
    uint16_t word;
};

// Each filter node's outputs over 200 samples with a moving cutoff, in the
// graph's order or pulled node by node.
std::vector<std::vector<StereoPair>> filter_outputs(const std::vector<FilterCase>& cases, bool flat_programs) {
    EffectRig rig;
    rig.flat_programs = flat_programs;
    const Ref signal = rig.feed();
    const Ref cutoff = rig.feed();
    std::vector<Ref> filters;
    for (const FilterCase& c : cases) {
        const std::vector<Ref> inputs = c.kind == NodeKind::BiquadFilter
                                            ? std::vector<Ref>{signal, cutoff, rig.b.mono(0.3f), rig.b.mono(0.8f)}
                                            : std::vector<Ref>{signal, cutoff, rig.b.mono(0.6f)};
        filters.push_back(rig.b.probe(rig.b.node(c.kind, inputs, {c.word})));
    }
    rig.start();
    std::vector<std::vector<StereoPair>> outputs(cases.size());
    for (int n = 0; n < 200; ++n) {
        rig.set(signal, pair(std::sin(0.37 * n), std::sin(1.9 * n + 0.3)));
        rig.set(cutoff, 0.2 + 0.002 * n);
        rig.step();
        for (size_t i = 0; i < cases.size(); ++i) outputs[i].push_back(rig.out(filters[i]));
    }
    return outputs;
}

TEST(FixedWordSteps, GiveTheBitsOfTheKindsSteps) {
    std::vector<FilterCase> cases;
    // Stage bytes past the most the record holds are limited to it.
    for (uint16_t stages = 0; stages <= 4; ++stages)
        for (uint16_t mix = 0; mix < 16; ++mix)
            cases.push_back({NodeKind::StateVariableFilter, static_cast<uint16_t>(stages << 8 | mix)});
    for (uint16_t stages = 0; stages <= 3; ++stages)
        for (uint16_t mode = 0; mode < 16; ++mode)
            cases.push_back({NodeKind::BiquadFilter, static_cast<uint16_t>(stages << 8 | mode)});

    const auto flat = filter_outputs(cases, true);
    const auto pulled = filter_outputs(cases, false);
    for (size_t i = 0; i < cases.size(); ++i) {
        const std::string name = std::string(cases[i].kind == NodeKind::BiquadFilter ? "biquad" : "state variable") +
                                 " word " + std::to_string(cases[i].word);
        for (size_t n = 0; n < flat[i].size(); ++n) {
            ASSERT_TRUE(same_bits(flat[i][n], pulled[i][n])) << name << ", sample " << n;
        }
    }
}

}  // namespace
}  // namespace auralith
