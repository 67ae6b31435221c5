// The cascaded biquad: responses, cascade lengths, key tracking and its safe modes.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "nodes/effect/effect_rig.h"

namespace auralith {
namespace {

using testing::EffectRig;
using testing::same_bits;

// Mode bit that squares the cutoff input: ResponsesAtDcAndNyquist passes sqrt(0.5) for a cutoff at
// half of Nyquist, and BandPassPeakGainIsQ passes 0.5 for a quarter of Nyquist.
constexpr uint16_t kSquared = 1u << 6;
// Mode bit that ties the cutoff to the current voice's increment;
// KeyTrackingFollowsATransposedVoice checks it against the squared mapping.
constexpr uint16_t kKeyTrack = 1u << 7;
// The stage byte sits in the word's high byte, clear of the mode (low bits) and the bits 6 and 7
// above; e.g. stages(2) is 0x0200.
uint16_t stages(int stage_byte) { return static_cast<uint16_t>(stage_byte << 8); }

// Two sines at unrelated rates, so no two samples repeat and any stray coefficient shows up in the
// bits.
double test_signal(int n) { return std::sin(0.37 * n) + 0.5 * std::sin(1.9 * n + 0.3); }

// Every node made from one Biquad reads the same cutoff, resonance and gain feeds, so a cascade
// and a chain of single sections see identical controls.
struct Biquad {
    EffectRig rig;
    Ref signal = rig.feed();
    Ref cutoff = rig.feed();
    Ref resonance = rig.feed();
    Ref gain = rig.feed();
    // Inputs go in the order signal, cutoff, resonance, gain; the word carries mode, flags and
    // stage byte.
    Ref make(Ref in, uint16_t word) {
        return rig.b.probe(rig.b.node(NodeKind::BiquadFilter, {in, cutoff, resonance, gain}, {word}));
    }
    // The tests make all their nodes before calling this.
    void start(double cutoff_value, double resonance_value, double gain_value) {
        rig.start();
        rig.set(cutoff, cutoff_value);
        rig.set(resonance, resonance_value);
        rig.set(gain, gain_value);
    }
};

TEST(Biquad, SilentUntilTheFirstControlRateSample) {
    for (int mode : {0, 1, 2, 4, 6, 7, 8}) {
        Biquad f;
        Ref node = f.make(f.signal, static_cast<uint16_t>(mode));
        f.start(0.5, 0.0, 0.9);
        // As for a node made in the middle of the song: clocks 2 to 16 first.
        f.rig.engine->sample_clock = 2;
        for (int clock = 2; clock <= 17; ++clock) {
            f.rig.set(f.signal, pair(test_signal(clock), -test_signal(clock)));
            const StereoPair out = f.rig.step_out(node);
            if (clock == 17) {
                EXPECT_NE(left(out), 0.0) << "mode " << mode;
                break;
            }
            // Zero coefficients times a negative input give -0.0: still silence.
            ASSERT_EQ(left(out), 0.0) << "mode " << mode << " clock " << clock;
            ASSERT_EQ(right(out), 0.0) << "mode " << mode << " clock " << clock;
        }
    }
}

TEST(Biquad, StageByteSetsTheCascadeLengthLimitedToFourSections) {
    struct Case {
        int stage_byte, sections;
    } cases[] = {{0, 1}, {1, 2}, {2, 4}, {3, 4}, {255, 4}};
    for (const Case& c : cases) {
        Biquad f;
        const uint16_t mode = 0;  // low-pass
        Ref cascaded = f.make(f.signal, static_cast<uint16_t>(mode | stages(c.stage_byte)));
        Ref chain = f.signal;
        // Each chained section gets the bare mode word, whose stage byte 0 means one section, so a
        // cascade must equal that many single filters bit for bit.
        for (int i = 0; i < c.sections; ++i) chain = f.make(chain, mode);
        f.start(0.6, 0.05, 0.75);
        for (int n = 0; n < 64; ++n) {
            f.rig.set(f.signal, pair(test_signal(n), test_signal(n + 7)));
            f.rig.step();
            ASSERT_TRUE(same_bits(f.rig.out(cascaded), f.rig.out(chain)))
                << "stage byte " << c.stage_byte << " sample " << n;
        }
    }
}

// Gain at DC and at Nyquist after the transients, with Q = 1, the cutoff at
// half of Nyquist and +12 dB for the gain modes (A = 2, so shelves reach 4).
TEST(Biquad, ResponsesAtDcAndNyquist) {
    struct Case {
        const char* what;
        int mode;
        double dc, nyquist;
    } cases[] = {
        {"low-pass", 0, 1, 0},       {"high-pass", 1, 0, 1}, {"band-pass", 2, 0, 0}, {"notch", 4, 1, 1},
        {"peaking", 6, 1, 1},        {"low shelf", 7, 4, 1}, {"high shelf", 8, 1, 4},
        {"modes 3 and 5 silent", 3, 0, 0}, {"", 5, 0, 0},
    };
    for (const Case& c : cases) {
        auto measure = [&](bool alternate) {
            Biquad f;
            Ref node = f.make(f.signal, static_cast<uint16_t>(c.mode | kSquared));
            // Gain input 0.75 is 0 dB and each 1/128 adds a decibel, so 0.84375 is +12 dB.
            f.start(std::sqrt(0.5), 0.0, 0.75 + 12.0 / 128);
            double out = 0;
            for (int n = 0; n < 600; ++n) {
                // A constant input probes DC; alternating +1 and -1 probes Nyquist, whose output
                // also alternates in sign, hence the fabs.
                f.rig.set(f.signal, alternate && n % 2 == 1 ? -1.0 : 1.0);
                out = left(f.rig.step_out(node));
            }
            return std::fabs(out);
        };
        EXPECT_NEAR(measure(false), c.dc, 1e-6) << c.what << " at DC";
        EXPECT_NEAR(measure(true), c.nyquist, 1e-6) << c.what << " at Nyquist";
    }
}

TEST(Biquad, ZeroDecibelPeaksAndShelvesPassTheSignal) {
    for (int mode : {6, 7, 8}) {
        // At 0 dB gain (0.75) these modes must pass the signal whatever the Q, including a
        // negative resonance input.
        for (double resonance : {0.0, -1.640625, 0.3}) {
            Biquad f;
            Ref node = f.make(f.signal, static_cast<uint16_t>(mode | stages(1)));
            f.start(0.3, resonance, 0.75);
            for (int n = 0; n < 300; ++n) {
                const StereoPair x = pair(test_signal(n), test_signal(n + 11));
                f.rig.set(f.signal, x);
                const StereoPair out = f.rig.step_out(node);
                ASSERT_NEAR(left(out), left(x), 1e-8) << "mode " << mode << " Q input " << resonance;
                ASSERT_NEAR(right(out), right(x), 1e-8) << "mode " << mode << " Q input " << resonance;
            }
        }
    }
}

// A band-pass peaks at gain Q: resonance 0 gives Q = 2^0, 1 to within exp2.
TEST(Biquad, BandPassPeakGainIsQ) {
    for (double resonance : {0.0, 0.125}) {
        Biquad f;
        Ref node = f.make(f.signal, 2 | kSquared);
        f.start(0.5, resonance, 0.75);  // cutoff 0.25 of Nyquist: 1/8 cycle per sample
        double peak = 0;
        for (int n = 0; n < 4000; ++n) {
            f.rig.set(f.signal, std::sin(2 * std::numbers::pi * 0.125 * n));
            const double out = std::fabs(left(f.rig.step_out(node)));
            // Only samples after 3000 count, once the onset transient has died away.
            if (n > 3000 && out > peak) peak = out;
        }
        // Resonance 0.125 asks for Q = 2^1.25, about 2.38; the tolerance is 1 % of that.
        EXPECT_NEAR(peak, std::exp2(10 * resonance), 0.01 * std::exp2(10 * resonance)) << resonance;
    }
}

// A transposed voice moves a key-tracked cutoff at the next control-rate
// sample, exactly as the same cutoff given through the squared mapping.
TEST(Biquad, KeyTrackingFollowsATransposedVoice) {
    Biquad f;
    Ref tracked = f.make(f.signal, kKeyTrack | stages(1));
    Ref squared_cutoff = f.rig.feed();
    Ref reference = f.rig.b.probe(
        f.rig.b.node(NodeKind::BiquadFilter, {f.signal, squared_cutoff, f.resonance, f.gain},
                              {static_cast<uint16_t>(kSquared | stages(1))}));
    f.start(0.9, 0.1, 0.75);
    VoiceRecord voice{};
    Engine& e = *f.rig.engine;
    e.current_voice = &voice;
    voice.increment = splat(0.03125);  // cutoff 0.0625 = 0.25 squared
    f.rig.set(squared_cutoff, 0.25);
    for (int n = 0; n < 100; ++n) {
        // Increment and reference both move by a factor of four (cutoff 0.0625 to 0.25), and the
        // bitwise check on every sample shows the tracked cutoff changes on the same sample as the
        // reference.
        if (n == 40) {  // two octaves up, between control-rate samples
            voice.increment = splat(0.125);
            f.rig.set(squared_cutoff, 0.5);
        }
        f.rig.set(f.signal, test_signal(n));
        f.rig.step();
        ASSERT_TRUE(same_bits(f.rig.out(tracked), f.rig.out(reference))) << n;
    }
    // Points the engine back at its own idle voice before the local voice goes out of scope.
    e.current_voice = &e.idle_voice;
}

// Modes 9 to 15 name no response: silent, never a division by zero, and
// every input is still evaluated.
TEST(Biquad, UndefinedModesAreSilentAndStillTickTheirInputs) {
    for (int mode = 9; mode <= 15; ++mode) {
        EffectRig rig;
        Ref signal = rig.feed();
        // This Add node is not probed, so only the filter's gain input can make it evaluate.
        Ref unread_gain = rig.b.node(NodeKind::Add, {rig.b.mono(0.5f), rig.b.mono(0.25f)});
        Ref node = rig.b.probe(rig.b.node(NodeKind::BiquadFilter,
                                          {signal, rig.b.mono(0.5f), rig.b.mono(0.0f), unread_gain},
                                          {static_cast<uint16_t>(mode | stages(2))}));
        rig.start();
        for (int n = 0; n < 40; ++n) {
            rig.set(signal, test_signal(n));
            ASSERT_TRUE(same_bits(rig.step_out(node), zero_pair())) << "mode " << mode;
            // Stepping advances sample_clock, so a stamp one behind it means the gain input was
            // evaluated during this very step.
            ASSERT_EQ(rig.node(unread_gain).stamp, rig.engine->sample_clock - 1) << "mode " << mode;
        }
    }
}

// Mode 0 (low-pass) has no use for gain, yet its input must still be evaluated each sample.
TEST(Biquad, GainInputIsTickedOutsideTheGainModes) {
    EffectRig rig;
    Ref unread_gain = rig.b.node(NodeKind::Add, {rig.b.mono(0.5f), rig.b.mono(0.25f)});
    rig.b.probe(rig.b.node(NodeKind::BiquadFilter, {rig.feed(), rig.b.mono(0.5f), rig.b.mono(0.0f), unread_gain},
                           {0}));
    rig.start();
    for (int n = 0; n < 3; ++n) {
        rig.step();
        EXPECT_EQ(rig.node(unread_gain).stamp, rig.engine->sample_clock - 1);
    }
}

}  // namespace
}  // namespace auralith
