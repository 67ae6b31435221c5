// Noise colours against a lane-by-lane model of the white-to-pink fade.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "nodes/source/source_kinds.h"
#include "nodes/source/source_rig.h"

namespace auralith {
namespace {

using testing::noise_after;
using testing::same_noise;
using testing::SourceRig;

// The published three-pole pink filter with the single-precision
// coefficients, one lane, written out in scalar arithmetic.
struct PinkLane {
    double low = 0, mid = 0, high = 0;
    // Advances three one-pole filters on the white sample w, adds a direct term and scales the
    // sum. The additions are bracketed in a fixed order because the test compares bits, and a
    // different order could round differently.
    double pink(double w) {
        low = low * 0.997650146484375 + w * 0.09904599189758301;
        mid = w * 0.29651640355587006 + 0.9629998207092285 * mid;
        high = high * 0.570000171661377 + w * 1.0526914596557617;
        const double p = (((low + mid) + high) + w * 0.1847999095916748) * 0.19999992847442627;
        // A NaN p fails both comparisons and passes through unclamped.
        const double upper = 1.0 < p ? 1.0 : p;  // the processor's min(1, p)
        return -1.0 > upper ? -1.0 : upper;     // and max(-1, .)
    }
};

struct Segment {
    StereoPair colour;
    int samples;
};

struct NoiseCase {
    const char* what;
    std::vector<Segment> colours;
    double gain;
};

// Only +0.0 passes, because -0.0 has its sign bit set. That is why the '-0.0 counts as coloured'
// case runs the pink filters.
bool zero_bits(double x) { return bits_of(x) == 0; }

TEST(Noise, ColoursMatchTheLaneModel) {
    const NoiseCase cases[] = {
        {"white", {{splat(0.0), 300}}, 1.0},
        {"pink", {{splat(1.0), 2000}}, 0.5},
        {"half way", {{splat(0.5), 1000}}, 1.0},
        {"beyond pink", {{splat(2.0), 1000}}, 1.0},
        {"white left, pink right", {{pair(0.0, 1.0), 1000}}, 1.0},
        {"pink held while white", {{splat(1.0), 300}, {splat(0.0), 200}, {splat(1.0), 300}}, 1.0},
        {"-0.0 counts as coloured", {{splat(-0.0), 300}, {splat(1.0), 300}}, 1.0},
    };
    for (const NoiseCase& c : cases) {
        SourceRig rig;
        const Ref colour = rig.knob(c.colours.front().colour);
        const Ref noise = rig.b.probe(rig.b.node(NodeKind::Noise, {colour, rig.knob(c.gain)}));
        rig.begin();
        NoiseState white;
        PinkLane lanes[2];
        int n = 0;
        for (const Segment& seg : c.colours) {
            rig.set(colour, seg.colour);
            const double m[2] = {left(seg.colour), right(seg.colour)};
            for (int i = 0; i < seg.samples; ++i, ++n) {
                const StereoPair y = rig.step_out(noise);
                // The model draws from its own freshly started generator. For the bits to match,
                // the node must draw exactly once per sample from the same starting state.
                const StereoPair w = vec_noise(white);
                RenderFpEnv fp;
                // When both lanes are +0.0, the model outputs plain white and leaves the pink
                // filters untouched. So 'pink held while white' resumes them where the first pink
                // segment left them.
                const bool coloured = !(zero_bits(m[0]) && zero_bits(m[1]));
                for (int l = 0; l < 2; ++l) {
                    const double wl = lane(w, l);
                    // White plus m times the gap to pink: m = 0.5 lands half way, 1 gives pink,
                    // and 2 overshoots to 2 pink - white, which the clamp no longer bounds.
                    const double mixed = coloured ? (lanes[l].pink(wl) - wl) * m[l] + wl : wl;
                    const double expected = mixed * c.gain;
                    ASSERT_EQ(bits_of(lane(y, l)), bits_of(expected)) << c.what << " sample " << n << " lane " << l;
                }
            }
        }
    }
}

TEST(Noise, PinkStaysWithinTheGainAndColourTwoLeavesIt) {
    auto extreme = [](double colour, double gain) {
        SourceRig rig;
        const Ref noise = rig.b.probe(rig.b.node(NodeKind::Noise, {rig.knob(colour), rig.knob(gain)}));
        rig.begin();
        double peak = 0;
        for (int n = 0; n < 20000; ++n) peak = std::max(peak, std::abs(left(rig.step_out(noise))));
        return peak;
    };
    // Pink is clamped to [-1, 1] before the gain, so gain 0.5 caps the peak at 0.5. At colour 2
    // the overshoot can pass 1.
    EXPECT_LE(extreme(1.0, 0.5), 0.5);
    EXPECT_GT(extreme(2.0, 1.0), 1.0);
}

TEST(Noise, GainZeroStillDrawsOncePerSample) {
    SourceRig rig;
    const Ref noise = rig.b.probe(rig.b.node(NodeKind::Noise, {rig.knob(1.0), rig.knob(0.0)}));
    rig.begin();
    for (int n = 1; n <= 50; ++n) {
        // Zero gain zeroes the output, but after n samples the generator must still sit exactly n
        // draws on.
        EXPECT_EQ(left(rig.step_out(noise)), 0.0);
        EXPECT_TRUE(same_noise(rig.engine->noise, noise_after(n))) << n;
    }
}

}  // namespace
}  // namespace auralith
