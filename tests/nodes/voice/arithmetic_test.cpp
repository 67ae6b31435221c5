// Products, sums, crossfades, panning, crossmix and the DC blocker.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/rig.h"

namespace auralith {
namespace {

using testing::Rig;

struct TwoLane {
    double l, r;
};

// Evaluates one node of `kind` on stereo constant inputs for `samples` samples.
StereoPair evaluate(NodeKind kind, std::vector<TwoLane> inputs, int samples = 1) {
    Rig rig;
    std::vector<Ref> refs;
    for (const TwoLane& in : inputs)
        refs.push_back(rig.b.stereo(static_cast<float>(in.l), static_cast<float>(in.r)));
    Ref n = rig.b.probe(rig.b.node(kind, refs, {}));
    rig.start();
    for (int i = 0; i < samples; ++i) rig.step();
    return rig.node(n).output;
}

TEST(Arithmetic, Figures) {
    struct Case {
        const char* what;
        NodeKind kind;
        std::vector<TwoLane> inputs;
        TwoLane expected;
    } cases[] = {
        {"multiply", NodeKind::Multiply, {{2, 3}, {4, -5}}, {8, -15}},
        {"gain", NodeKind::Gain, {{2, 3}, {0.5, 0.25}}, {1, 0.75}},
        {"add", NodeKind::Add, {{1, 2}, {10, 20}}, {11, 22}},
        {"sum of none", NodeKind::Sum, {}, {0, 0}},
        {"mixer of three", NodeKind::Mixer, {{1, 1}, {2, 2}, {4, 4}}, {7, 7}},
        {"crossfade at 0", NodeKind::Crossfade, {{1, 2}, {5, 6}, {0, 0}}, {1, 2}},
        {"crossfade at 1", NodeKind::Crossfade, {{1, 2}, {5, 6}, {1, 1}}, {5, 6}},
        {"crossfade at 2 extrapolates", NodeKind::Crossfade, {{1, 2}, {5, 6}, {2, 2}}, {9, 10}},
        {"pan hard left", NodeKind::Panner, {{3, 5}, {0, 0}}, {3, 0}},
        {"pan hard right", NodeKind::Panner, {{3, 5}, {1, 1}}, {0, 5}},
        {"pan beyond the ends clamps", NodeKind::Panner, {{3, 5}, {-2, -2}}, {3, 0}},
        {"pan left gain follows right lane", NodeKind::Panner, {{3, 5}, {0, 1}}, {0, 0}},
        {"crossmix 0 passes", NodeKind::StereoCrossmix, {{1, 3}, {0, 0}}, {1, 3}},
        {"crossmix 0.5 folds to mono", NodeKind::StereoCrossmix, {{1, 3}, {0.5, 0.5}}, {2, 2}},
        {"crossmix 1 swaps", NodeKind::StereoCrossmix, {{1, 3}, {1, 1}}, {3, 1}},
        {"crossmix 2 acts as 1", NodeKind::StereoCrossmix, {{1, 3}, {2, 2}}, {3, 1}},
        {"crossmix -1 acts as 0", NodeKind::StereoCrossmix, {{1, 3}, {-1, -1}}, {1, 3}},
    };
    for (const Case& c : cases) {
        StereoPair out = evaluate(c.kind, c.inputs);
        EXPECT_EQ(left(out), c.expected.l) << c.what;
        EXPECT_EQ(right(out), c.expected.r) << c.what;
    }
}

TEST(Arithmetic, PannerCentreIsEqualPower) {
    StereoPair out = evaluate(NodeKind::Panner, {{1, 1}, {0.5, 0.5}});
    RenderFpEnv env;  // the gains are square roots rounded toward zero
    volatile double half = 0.5;
    EXPECT_EQ(left(out), std::sqrt(half));
    EXPECT_EQ(right(out), std::sqrt(half));
}

TEST(Arithmetic, SumAddsFromTheLastInput) {
    // a + (b + (c + 0)) rounds differently from (a + b) + c here.
    Rig rig;
    Ref sum = rig.b.probe(rig.b.node(NodeKind::Sum, {rig.b.mono(1.0f), rig.b.mono(1e-8f), rig.b.mono(1e-8f)}));
    rig.start();
    rig.step();
    const double c = static_cast<double>(1e-8f);
    volatile double inner = c + c;
    EXPECT_EQ(left(rig.node(sum).output), 1.0 + inner);
}

// The flat order calls a leaner step for a sum that does not read itself; both
// paths must add in the same order, keep the sum so far's NaN where an input
// is NaN too, and let a sum that reads itself see its partial sum.
TEST(Arithmetic, SumKeepsItsOwnNanAndShowsItsPartialSumOnBothPaths) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const bool flat : {true, false}) {
        Rig rig;
        rig.flat_programs = flat;
        // Added last first: the positive NaN, then the negative one.
        const Ref nans = rig.b.node(NodeKind::Sum, {rig.b.mono(-nan), rig.b.mono(nan)});
        const Ref fed = rig.b.node(NodeKind::Mixer, {rig.b.mono(0.0f), rig.b.mono(1.0f), rig.b.mono(2.0f)});
        rig.b.set_input(fed, 0, fed);
        rig.b.probe(rig.b.node(NodeKind::Add, {nans, fed}));
        rig.start();
        for (int i = 0; i < 2; ++i) {
            rig.step();
            const StereoPair sum = rig.out(nans);
            EXPECT_TRUE(std::isnan(left(sum)) && !std::signbit(left(sum))) << (flat ? "flat" : "pulled");
            // 0 + 2 + 1, then its own output, 3, once more.
            EXPECT_EQ(left(rig.out(fed)), 6.0) << (flat ? "flat" : "pulled") << " sample " << i;
        }
    }
}

TEST(Arithmetic, PannerIsSilentUntilItsFirstControlRateSample) {
    Rig rig;
    Ref source = rig.b.mono(1.0f);
    // Made by a voice in the middle of a block, a panner starts at gains 0.
    Ref pan = rig.b.voice_node(NodeKind::Panner, {source, rig.b.mono(0.5f)});
    rig.start();
    rig.step();
    rig.step();  // clock is now 3
    ++rig.engine->voice_serial;
    Node* voice = rig.engine->instantiate(rig.b.word_of(pan), false);
    RenderFpEnv env;
    for (uint32_t clock = 3; clock < 17; ++clock) {
        rig.engine->sample_clock = clock;
        tick_node(*voice, *rig.engine);
        EXPECT_EQ(left(voice->output), 0.0) << clock;
    }
    rig.engine->sample_clock = 17;
    tick_node(*voice, *rig.engine);
    EXPECT_EQ(left(voice->output), std::sqrt(0.5));
}

TEST(Arithmetic, DcBlockerDecaysAConstantAndLimitsItsPole) {
    struct Case {
        float pole;
        double expected_r;
    } cases[] = {{0.5f, 0.5}, {1.0f, 0.9999475479125977}, {3.0f, 0.9999475479125977}};
    for (const Case& c : cases) {
        Rig rig;
        Ref dc = rig.b.probe(rig.b.node(NodeKind::DcBlocker, {rig.b.mono(2.0f), rig.b.mono(c.pole)}));
        rig.start();
        rig.step();
        EXPECT_EQ(left(rig.node(dc).output), 2.0);
        RenderFpEnv env;
        double expected = 2.0;
        for (int i = 0; i < 3; ++i) {
            rig.engine->next_sample();
            expected = (2.0 - 2.0) + c.expected_r * expected;
            EXPECT_EQ(left(rig.node(dc).output), expected) << c.pole;
        }
    }
}

}  // namespace
}  // namespace auralith
