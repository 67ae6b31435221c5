// The double-sampled state-variable filter: output bits, damping, cascades.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/math_kernel.h"
#include "nodes/effect/cutoff.h"
#include "nodes/effect/effect_rig.h"

namespace auralith {
namespace {

using testing::EffectRig;
using testing::same_bits;

// Output bits of the word's low byte, added in this bit order: low, high, band, then the high-pass
// subtracted. The tests below check that bits 0x10 to 0x80 add nothing.
constexpr uint16_t kLow = 1, kHigh = 2, kBand = 4, kMinusHigh = 8;
// Puts a stage byte in the word's high byte. Byte 0 is one filter, byte k is 2k filters, and bytes
// from 3 up give six. For example, 255 becomes 0xFF00 and still gives six.
uint16_t stages(int stage_byte) { return static_cast<uint16_t>(stage_byte << 8); }

// A slow and a fast sine with a peak of at most 1.5, so low, band and high outputs all carry some
// of it.
double test_signal(int n) { return std::sin(0.37 * n) + 0.5 * std::sin(1.9 * n + 0.3); }

// Filters share one cutoff feed and one resonance feed. Passing another filter's Ref to make
// chains them, and every test makes its filters before start.
struct Svf {
    EffectRig rig;
    Ref signal = rig.feed();
    Ref cutoff = rig.feed();
    Ref resonance = rig.feed();
    // The filter reads (input, cutoff, resonance) and takes the word as its one parameter. Probing
    // it lets out() read it after each step.
    Ref make(Ref in, uint16_t word) {
        return rig.b.probe(rig.b.node(NodeKind::StateVariableFilter, {in, cutoff, resonance}, {word}));
    }
    // Feeds start at (0, 0), so the control values are set after the rig starts.
    void start(double cutoff_value, double resonance_value) {
        rig.start();
        rig.set(cutoff, cutoff_value);
        rig.set(resonance, resonance_value);
    }
};

// Before the first control-rate sample the filter's state stays at rest. So high = (x - 0) -
// damping * 0 comes out as x, and low stays 0.
TEST(StateVariableFilter, HighPassAlonePassesTheInputBeforeTheFirstControlRateSample) {
    Svf f;
    Ref high = f.make(f.signal, kHigh);
    Ref low = f.make(f.signal, kLow);
    f.start(0.5, 0.5);
    // The steps below run at clocks 2 to 16; clock 17 is the first control-rate sample.
    f.rig.engine->sample_clock = 2;  // as for a node made in the middle of the song
    for (int clock = 2; clock <= 16; ++clock) {
        const StereoPair x = pair(test_signal(clock), -test_signal(clock + 3));
        f.rig.set(f.signal, x);
        f.rig.step();
        ASSERT_TRUE(same_bits(f.rig.out(high), x)) << clock;
        ASSERT_EQ(left(f.rig.out(low)), 0.0) << clock;
    }
    // This step is clock 17. The update sets the cutoff, so the low-pass starts to move.
    f.rig.set(f.signal, 0.5);
    f.rig.step();
    EXPECT_NE(left(f.rig.out(low)), 0.0);
}

TEST(StateVariableFilter, WordsWithoutOutputBitsAndCancellingHighPassesAreSilent) {
    // These words either have no output bit (0, 0x40, 0x80 with two stages, 0x30) or add and
    // subtract the same high-pass. For finite h, (0 + h) - h is exactly 0, and a cascade fed zeros
    // stays at zero.
    const uint16_t words[] = {0, 0x40, static_cast<uint16_t>(0x80 | stages(2)), 0x30, kHigh | kMinusHigh,
                              static_cast<uint16_t>(kHigh | kMinusHigh | stages(3))};
    for (uint16_t word : words) {
        Svf f;
        Ref node = f.make(f.signal, word);
        f.start(0.7, 0.2);
        for (int n = 0; n < 50; ++n) {
            f.rig.set(f.signal, pair(test_signal(n), test_signal(n + 5)));
            ASSERT_TRUE(same_bits(f.rig.step_out(node), zero_pair())) << "word " << word << " sample " << n;
        }
    }
}

// Low + high - high is the low-pass up to the rounding of the extra terms;
// peak (low - high) and notch (low + high) are what their bits say.
TEST(StateVariableFilter, OutputBitsCombine) {
    Svf f;
    Ref low = f.make(f.signal, kLow);
    Ref high = f.make(f.signal, kHigh);
    Ref band = f.make(f.signal, kBand);
    Ref low_via_cancel = f.make(f.signal, kLow | kHigh | kMinusHigh);
    Ref peak = f.make(f.signal, kLow | kMinusHigh);
    Ref all = f.make(f.signal, kLow | kHigh | kBand);
    f.start(0.8, 0.4);
    RenderFpEnv env;  // the expected sums round as the node's do
    for (int n = 0; n < 200; ++n) {
        f.rig.set(f.signal, test_signal(n));
        f.rig.step();
        const double l = left(f.rig.out(low)), h = left(f.rig.out(high)), b = left(f.rig.out(band));
        // ((0 + l) + h) - h rounds twice, so it can differ from l in its last bits.
        ASSERT_NEAR(left(f.rig.out(low_via_cancel)), l, 1e-12) << n;
        // The sums start from 0.0 and add terms in bit order, matching the node's rounding under
        // the render environment.
        ASSERT_EQ(left(f.rig.out(peak)), (0.0 + l) - h) << n;
        ASSERT_EQ(left(f.rig.out(all)), ((0.0 + l) + h) + b) << n;
    }
}

// A constant 1 settles within 2000 samples. The low-pass passes DC whole, while high and band fall
// to 0, so low + high is 1.
TEST(StateVariableFilter, LowHighAndBandAtDc) {
    struct Case {
        uint16_t word;
        double dc;
    } cases[] = {{kLow, 1.0}, {kHigh, 0.0}, {kBand, 0.0}, {kLow | kHigh, 1.0}};
    for (const Case& c : cases) {
        Svf f;
        Ref node = f.make(f.signal, c.word);
        f.start(0.6, 0.3);
        f.rig.set(f.signal, 1.0);
        double out = 0;
        for (int n = 0; n < 2000; ++n) out = left(f.rig.step_out(node));
        EXPECT_NEAR(out, c.dc, 1e-9) << "word " << c.word;
    }
}

// The cascaded node must give the bits of a chain of single filters, each fed the previous one's
// mixed output.
TEST(StateVariableFilter, StageByteSetsTheCascadeLengthLimitedToSix) {
    struct Case {
        int stage_byte, filters;
    } cases[] = {{0, 1}, {1, 2}, {2, 4}, {3, 6}, {4, 6}, {255, 6}};
    for (const Case& c : cases) {
        Svf f;
        const uint16_t bits = kLow | kBand;
        Ref cascaded = f.make(f.signal, static_cast<uint16_t>(bits | stages(c.stage_byte)));
        Ref chain = f.signal;
        for (int i = 0; i < c.filters; ++i) chain = f.make(chain, bits);
        f.start(0.7, 0.3);
        for (int n = 0; n < 64; ++n) {
            f.rig.set(f.signal, pair(test_signal(n), test_signal(n + 9)));
            f.rig.step();
            ASSERT_TRUE(same_bits(f.rig.out(cascaded), f.rig.out(chain)))
                << "stage byte " << c.stage_byte << " sample " << n;
        }
    }
}

// Every one of the sixteen output mixes, alone and cascaded, against the
// filter written out: two passes per filter, then the word's terms added in
// bit order to zero.
TEST(StateVariableFilter, EveryOutputMixFollowsTheTwoPassFilter) {
    for (int stage_byte : {0, 1, 3}) {
        for (uint16_t mix = 0; mix < 16; ++mix) {
            const uint16_t word = static_cast<uint16_t>(mix | stages(stage_byte));
            // Stage byte 0 is one filter; otherwise there are two per byte, so bytes 1 and 3 give
            // 2 and 6.
            const int filters = stage_byte == 0 ? 1 : 2 * stage_byte;
            Svf f;
            Ref node = f.make(f.signal, word);
            const StereoPair cutoff = pair(0.8, 0.55), resonance = pair(0.4, 0.9);
            f.rig.start();
            f.rig.set(f.cutoff, cutoff);
            f.rig.set(f.resonance, resonance);
            RenderFpEnv env;
            const StereoPair freq = cutoff_from_input(*f.rig.engine, cutoff, word);
            // Damping is 1 - resonance held in [0, near_one]: resonance 0.4 gives 0.6, and 0.9
            // gives 0.1 up to rounding.
            const StereoPair damping = clamp(splat(k::one) - resonance, zero_pair(), splat(k::near_one));
            // State for up to six filters, starting at rest.
            StereoPair low[6] = {}, band[6] = {};
            for (int n = 0; n < 48; ++n) {
                // Every seventh sample the right lane carries -0.0. This checks how a negative
                // zero passes through the sums.
                StereoPair x = pair(test_signal(n), n % 7 == 0 ? -0.0 : test_signal(n + 4));
                f.rig.set(f.signal, x);
                f.rig.step();
                for (int i = 0; i < filters; ++i) {
                    StereoPair high;
                    // Each sample runs two updates on the same input. The mix uses the high-pass
                    // from the second pass.
                    for (int pass = 0; pass < 2; ++pass) {
                        low[i] = low[i] + freq * band[i];
                        high = (x - low[i]) - damping * band[i];
                        band[i] = band[i] + freq * high;
                    }
                    // Starting from +0.0 means a word without bits yields +0.0, and a lone -0.0
                    // term also sums to +0.0.
                    StereoPair out = zero_pair();
                    if ((mix & kLow) != 0) out = out + low[i];
                    if ((mix & kHigh) != 0) out = out + high;
                    if ((mix & kBand) != 0) out = out + band[i];
                    if ((mix & kMinusHigh) != 0) out = out - high;
                    // The mix is the next filter's input; after the loop, x is what the node must
                    // output.
                    x = out;
                }
                ASSERT_TRUE(same_bits(f.rig.out(node), x)) << "word " << word << " sample " << n;
            }
        }
    }
}

// Damping is 1 - resonance in [0, 0.997650146484375]: resonance 1 or more is
// an undamped resonator that rings on, 0 or less the most damped filter.
TEST(StateVariableFilter, DampingEndPoints) {
    // An impulse into a band-pass at cutoff 0.8, with the left output kept for 20000 samples.
    auto ring = [](double resonance) {
        Svf f;
        Ref node = f.make(f.signal, kBand);
        f.start(0.8, resonance);
        std::vector<double> out;
        for (int n = 0; n < 20000; ++n) {
            f.rig.set(f.signal, n == 0 ? 1.0 : 0.0);
            out.push_back(left(f.rig.step_out(node)));
        }
        return out;
    };
    auto peak = [](const std::vector<double>& out, size_t from, size_t to) {
        double p = 0;
        for (size_t n = from; n < to; ++n) p = std::fmax(p, std::fabs(out[n]));
        return p;
    };
    // The peak over the last 200 samples.
    auto late_peak = [&](const std::vector<double>& out) { return peak(out, out.size() - 200, out.size()); };
    const std::vector<double> undamped = ring(1.0);
    // With damping 0 the resonator keeps over half its early peak after 20000 samples.
    EXPECT_GT(late_peak(undamped), 0.5 * peak(undamped, 0, 200));
    // Resonance above 1 is held at damping 0, so it gives the same samples as resonance 1.
    EXPECT_EQ(ring(2.0), undamped);
    EXPECT_EQ(ring(1e300), undamped);
    const std::vector<double> damped = ring(0.0);
    // Resonance 0 gives the largest damping, near_one, so the ringing is gone long before the end.
    EXPECT_LT(late_peak(damped), 1e-12);
    EXPECT_EQ(ring(-3.0), damped);
    // Resonance 0.5 lies inside the range, so it is not held at the damped end.
    EXPECT_NE(ring(0.5), damped);
}

}  // namespace
}  // namespace auralith
