// The compressor: static curve, gate, envelope times, side-chain and lanes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "nodes/effect/effect_rig.h"

namespace auralith {
namespace {

using testing::EffectRig;
using testing::same_bits;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Threshold input for a level in decibels (6 per doubling): 0.75 is 0 dB.
double threshold_input(double db) { return 0.75 + db / 128; }

struct Compressor {
    EffectRig rig;
    Ref signal = rig.feed();
    Ref detector = rig.feed();
    Ref threshold = rig.feed();
    Ref ratio = rig.feed();
    Ref attack = rig.feed();
    Ref release = rig.feed();
    Ref node = rig.b.probe(rig.b.node(NodeKind::Compressor, {signal, detector, threshold, ratio, attack, release}));

    struct Settings {
        double threshold = 0.75, ratio = 0, attack = -1, release = -1;  // times: instant
    };
    void start(const Settings& s) {
        rig.start();
        rig.set(threshold, s.threshold);
        rig.set(ratio, s.ratio);
        rig.set(attack, s.attack);
        rig.set(release, s.release);
    }
    StereoPair step(StereoPair x, StereoPair level) {
        rig.set(signal, x);
        rig.set(detector, level);
        return rig.step_out(node);
    }
};

// Ratio input 0 gives a ratio of 2^0, 1 to within exp2: the output is the
// input to that precision, whatever the levels and the threshold.
TEST(Compressor, RatioOneLeavesTheSignalAlone) {
    for (double threshold : {0.0, 0.5, 0.75, 1.0}) {
        Compressor c;
        c.start({.threshold = threshold, .ratio = 0, .attack = 0.01, .release = 0.05});
        for (int n = 0; n < 2000; ++n) {
            const double level = std::exp2(std::fmod(n * 0.37, 24.0) - 14.0);
            const StereoPair x = pair(level * std::sin(0.3 * n), -level);
            const StereoPair out = c.step(x, x);
            ASSERT_NEAR(left(out), left(x), 1e-9 * std::fabs(left(x))) << n;
            ASSERT_NEAR(right(out), right(x), 1e-9 * std::fabs(right(x))) << n;
        }
    }
}

// Above 1 the ratio expands levels below the threshold downward: a silent
// detector (about -99.66 dB) shuts the signal off. The deepest settings ask
// for gains far below what exp2 covers; they give exactly 0.
TEST(Compressor, SilentDetectorGatesTheSignal) {
    struct Case {
        double threshold, ratio, at_most;
    } cases[] = {
        {threshold_input(0), 0.5, 1e-30},   // ratio 8: about 2^-133
        {threshold_input(32), 1.0, 0.0},    // ratio 64 at +32 dB: about 2^-1380
        {5.0, 3.0, 0.0},                    // far beyond
    };
    for (const auto& g : cases) {
        Compressor c;
        c.start({.threshold = g.threshold, .ratio = g.ratio});
        for (int n = 0; n < 100; ++n) {
            const StereoPair out = c.step(pair(0.5, -0.5), zero_pair());
            if (n < 1) continue;  // the envelope starts at 0 dB
            ASSERT_LE(std::fabs(left(out)), g.at_most) << g.ratio << " " << n;
            ASSERT_LE(std::fabs(right(out)), g.at_most) << g.ratio << " " << n;
            ASSERT_FALSE(std::signbit(left(out))) << "the gain never turns negative";
        }
    }
}

// An attack input of 0 or below (or NaN) acts as 1.0000003385357559e-05:
// the envelope follows a rising level at once.
TEST(Compressor, AttackFloorFollowsRisingLevelsAtOnce) {
    auto run = [](double attack) {
        Compressor c;
        // -12 dB threshold, ratio 1/2: a 0 dB level is pulled down to -6 dB.
        c.start({.threshold = threshold_input(-12), .ratio = -1.0 / 6, .attack = attack, .release = -1});
        std::vector<StereoPair> out;
        for (int n = 0; n < 60; ++n) {
            const StereoPair x = splat(n < 40 ? 0.001 : 1.0);
            out.push_back(c.step(x, x));
        }
        return out;
    };
    const std::vector<StereoPair> floor = run(k::small);
    EXPECT_NEAR(left(floor[40]), 0.5, 1e-4);
    EXPECT_TRUE(same_bits(floor[39], splat(0.001))) << "below the threshold the gain is exactly 1";
    for (double attack : {0.0, -5.0, kNaN}) {
        const std::vector<StereoPair> out = run(attack);
        for (size_t n = 0; n < out.size(); ++n) ASSERT_TRUE(same_bits(out[n], floor[n])) << attack << " " << n;
    }
    EXPECT_GT(left(run(1.0)[40]), 0.9) << "a 128 ms attack lets the step through at first";
}

// The envelope covers 99 % of a falling step within the release time
// (input x 5644.796875 x 10 samples).
TEST(Compressor, ReleaseTime) {
    Compressor c;
    // Threshold -120 dB, below silence, ratio 1/2: the gain tells the
    // envelope's level all the way down.
    c.start({.threshold = threshold_input(-120), .ratio = -1.0 / 6, .attack = -1, .release = 0.01});
    const StereoPair x = splat(1.0);
    for (int n = 0; n < 32; ++n) c.step(x, x);
    const double release_samples = 0.01 * 5644.796875 * 10;
    std::vector<double> envelope;
    for (int n = 0; n < 1000; ++n) {
        const double gain = left(c.step(x, zero_pair()));
        envelope.push_back(-120.0 - 12.0 * std::log2(gain));  // gain = 2^(-(env + 120) / 12)
    }
    const double silence = 6 * std::log2(1.0000003385357559e-05);
    const double start = 6 * std::log2(1.0 + 1.0000003385357559e-05);
    const double covered = (envelope[static_cast<int>(release_samples)] - start) / (silence - start);
    EXPECT_NEAR(covered, 0.99, 0.002);
    const double half_way = (envelope[static_cast<int>(release_samples / 2)] - start) / (silence - start);
    EXPECT_NEAR(half_way, 0.9, 0.002);
}

// The detector drives the gain on its own; each lane decides for itself.
TEST(Compressor, SideChainAndIndependentLanes) {
    Compressor c;
    c.start({.threshold = threshold_input(0), .ratio = -1.0 / 6});
    StereoPair out = zero_pair();
    for (int n = 0; n < 20; ++n) out = c.step(pair(0.1, 0.1), pair(2.0, 0.0));  // left +6 dB, right silent
    EXPECT_NEAR(left(out), 0.1 * std::sqrt(0.5), 1e-5);
    EXPECT_TRUE(same_bits(splat(right(out)), splat(0.1)));
    for (int n = 0; n < 20; ++n) out = c.step(pair(0.1, 0.3), pair(0.5, 4.0));  // left -6 dB, right +12 dB
    EXPECT_EQ(left(out), 0.1);
    EXPECT_NEAR(right(out), 0.3 * 0.5, 1e-5);  // +12 dB over comes out 6 dB over
}

// Until the first control-rate sample the coefficients, ratio and threshold
// are zero: the envelope is each sample's level, and levels above 0 dB are
// pulled down to 0 dB while quieter ones pass unchanged.
TEST(Compressor, BeforeTheFirstUpdateLevelsAreCappedAtZeroDecibels) {
    Compressor c;
    c.start({.ratio = 0});
    c.rig.engine->sample_clock = 2;  // as for a node made in the middle of the song
    for (int clock = 2; clock <= 17; ++clock) {
        const StereoPair x = pair(4.0, 0.5);
        const StereoPair out = c.step(x, x);
        if (clock < 17) {
            ASSERT_NEAR(left(out), 1.0, 1e-4) << clock;
        } else {
            EXPECT_NEAR(left(out), 4.0, 1e-8) << "ratio 1 from the update on";
        }
        ASSERT_EQ(right(out), 0.5) << clock;
    }
}

}  // namespace
}  // namespace auralith
