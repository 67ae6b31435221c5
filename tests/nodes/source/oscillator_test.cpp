// The oscillators' waveforms, wraps, rates, unison voices and noise draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/voice_block.h"
#include "nodes/source/oscillator.h"
#include "nodes/source/source_rig.h"

namespace auralith {
namespace {

using testing::noise_after;
using testing::same_bits;
using testing::same_noise;
using testing::SourceRig;

// The waveform's value is ORed with flag and voice-count fields to form the node's configuration
// word, as the tests below do.
constexpr uint16_t code(Waveform w) { return static_cast<uint16_t>(w); }

// A UnisonOscillator whose inputs are knobs. `d` is the increment in cycles
// per sample (input 0 carries twice that).
struct Osc {
    // Owns the song builder and engine; every Ref below points into this rig, so an Osc must not
    // outlive or share it.
    SourceRig rig;
    // Knob Refs in the node's input order (modulation, phase offset, shape, coarse, fine, gain),
    // then the probed oscillator itself.
    Ref mod, phase, shape, coarse, fine, gain, osc;
    Osc(uint16_t word, StereoPair d, StereoPair W, StereoPair P = zero_pair()) {
        // Input 0 is halved into the modulation step, so d = 1/64 goes in as 1/32 and comes out as
        // mod_step 1/64.
        mod = rig.knob(d + d);
        phase = rig.knob(P);
        shape = rig.knob(W);
        // Coarse and fine start at 0 and gain at 1 so the output is the bare waveform; tests move
        // them later with rig.set.
        coarse = rig.knob(0.0);
        fine = rig.knob(0.0);
        gain = rig.knob(1.0);
        // The probe makes the oscillator's output readable by step_out; the word is the node's
        // only parameter.
        osc = rig.b.probe(rig.b.node(NodeKind::UnisonOscillator, {mod, phase, shape, coarse, fine, gain}, {word}));
        // Called once the graph is complete; later changes go through rig.set on the knobs, not
        // through the builder.
        rig.begin();
    }
    // Mono convenience: splat puts the same value in both lanes, so left and right results must
    // match.
    Osc(uint16_t word, double d, double W, double P = 0.0) : Osc(word, splat(d), splat(W), splat(P)) {}
    StereoPair step() { return rig.step_out(osc); }
    Node& node() { return rig.node(osc); }
    // The per-voice phase, held and target values and the pitch_step and mod_step that the tests
    // check after a step.
    OscillatorState& state() { return state_of<OscillatorState>(node()); }
};

// An Lfo whose inputs are knobs.
struct Lfo {
    SourceRig rig;
    Ref rate, phase, shape, gain, lfo;
    // Inputs in the node's order: rate, phase offset, shape, gain; the phase offset stays 0 in
    // every Lfo test.
    Lfo(uint16_t word, double rate_in, double W, double gain_in = 1.0) {
        rate = rig.knob(rate_in);
        phase = rig.knob(0.0);
        shape = rig.knob(W);
        gain = rig.knob(gain_in);
        lfo = rig.b.probe(rig.b.node(NodeKind::Lfo, {rate, phase, shape, gain}, {word}));
        rig.begin();
    }
    StereoPair step() { return rig.step_out(lfo); }
    OscillatorState& state() { return state_of<OscillatorState>(rig.node(lfo)); }
};

// The triangle of the waveform table, one lane, for expected values.
double triangle(double v, double w) {
    // Rises from -1 at v = 0 to +1 at v = w, then falls back to -1 at v = 1; with w = 0.5, v =
    // 0.25 gives 2 × 0.5 - 1 = 0.
    return v <= w ? 2.0 * (v / w) - 1.0 : 2.0 * ((1.0 - v) / (1.0 - w)) - 1.0;
}
// Uses floor so negative values wrap into [0, 1): frac(-0.75) = 0.25.
double frac(double v) { return v - std::floor(v); }

TEST(Oscillator, SineFullWidthAndHalfWidth) {
    for (double W : {1.0, 0.5}) {
        SCOPED_TRACE(W);
        // At d = 1/64 one cycle takes 64 samples, so the 128 samples cover two cycles.
        Osc o(code(Waveform::Sine), 1.0 / 64, W);
        for (int n = 0; n < 128; ++n) {
            const StereoPair y = o.step();
            // Sample n reads the phase before its own increment, so the first output is at x = 0.
            const double x = (n % 64) / 64.0;
            // The expected value is computed inside this scope, as every exact comparison in this
            // file does.
            RenderFpEnv env;
            // Half width: a whole cycle in the first half, silence after.
            const StereoPair expected = x < W ? vec_sin(splat((x / W) * k::two_pi)) : zero_pair();
            // same_bits compares the bit patterns, so an expected value computed in another order
            // would fail.
            EXPECT_TRUE(same_bits(y, expected)) << n;
        }
    }
}

// One evaluation of a fresh oscillator: x = frac(P), with increment d.
struct ShapeCase {
    // Label printed on failure.
    const char* what;
    Waveform waveform;
    // Increment per sample, shape input, phase offset, and the single expected output.
    double d, W, P, expected;
};

TEST(Oscillator, WaveformFigures) {
    // Kept in a named variable so the table carries a true negative zero shape.
    const double minus_zero = -0.0;
    // Each row is read at the first evaluation, so x = frac(P). For the saw, shape >= 0.5 rises: x
    // = 0.25 gives 2 × 0.25 - 1 = -0.5, and below 0.5 it falls to 0.5. A NaN shape fails the
    // comparison and falls. In the ramp pulse mid rising edge row, the edge from -1 to 1 is d =
    // 1/16 long and x = 1/32 sits halfway up, so 0.
    const ShapeCase cases[] = {
        {"saw rises at shape 0.5", Waveform::Saw, 1.0 / 64, 0.5, 0.25, -0.5},
        {"saw falls below 0.5", Waveform::Saw, 1.0 / 64, 0.49, 0.25, 0.5},
        {"saw falls at shape 0", Waveform::Saw, 1.0 / 64, 0.0, 0.0, 1.0},
        {"saw falls at a NaN shape", Waveform::Saw, 1.0 / 64, std::nan(""), 0.25, 0.5},
        {"saw rises when d >= 0.5 forces w = d", Waveform::Saw, 0.625, 0.0, 0.25, -0.5},
        {"pulse 0 is high for one increment", Waveform::Pulse, 0.125, 0.0, 0.0, 1.0},
        {"pulse 0 is low after it", Waveform::Pulse, 0.125, 0.0, 0.125, -1.0},
        {"pulse 1 still high before 1 - d", Waveform::Pulse, 0.125, 1.0, 0.75, 1.0},
        {"pulse 1 low for the last increment", Waveform::Pulse, 0.125, 1.0, 0.875, -1.0},
        {"triangle 0 starts at -1", Waveform::Triangle, 0.125, 0.0, 0.0, -1.0},
        {"triangle 0 peaks one increment in", Waveform::Triangle, 0.125, 0.0, 0.125, 1.0},
        {"triangle 7 peaks one increment early", Waveform::Triangle, 0.125, 7.0, 0.875, 1.0},
        {"triangle rising", Waveform::Triangle, 0.25, 0.5, 0.25, 0.0},
        {"triangle falling", Waveform::Triangle, 0.25, 0.5, 0.75, 0.0},
        // d = 0 and w = 0: the 0 / 0 point takes the peak, never NaN.
        {"triangle w = 0 at 0", Waveform::Triangle, 0.0, 0.0, 0.0, 1.0},
        {"triangle w = 0 from negative shape", Waveform::Triangle, 0.0, -0.5, 0.0, 1.0},
        {"triangle w = -0.0", Waveform::Triangle, 0.0, minus_zero, 0.0, 1.0},
        {"triangle w = 0 past the point", Waveform::Triangle, 0.0, 0.0, 0.5, 0.0},
        {"double triangle w = 0", Waveform::DoubleTriangle, 0.0, 0.0, 0.0, 2.0},
        // d = 0: edges without length, 1 - 2w = 0.5 added.
        {"ramp pulse d = 0 at 0", Waveform::RampPulse, 0.0, 0.25, 0.0, 1.5},
        {"ramp pulse d = 0 at w", Waveform::RampPulse, 0.0, 0.25, 0.25, 1.5},
        {"ramp pulse d = 0 after w", Waveform::RampPulse, 0.0, 0.25, 0.5, -0.5},
        {"double ramp pulse d = 0", Waveform::DoubleRampPulse, 0.0, 0.25, 0.0, 3.0},
        {"ramp pulse rising edge start", Waveform::RampPulse, 1.0 / 16, 0.5, 0.0, -1.0},
        {"ramp pulse mid rising edge", Waveform::RampPulse, 1.0 / 16, 0.5, 1.0 / 32, 0.0},
        {"ramp pulse after rising edge", Waveform::RampPulse, 1.0 / 16, 0.5, 1.0 / 16, 1.0},
        {"ramp pulse at w", Waveform::RampPulse, 1.0 / 16, 0.5, 0.5, 1.0},
        {"ramp pulse mid falling edge", Waveform::RampPulse, 1.0 / 16, 0.5, 0.5 + 1.0 / 32, 0.0},
        {"ramp pulse after falling edge", Waveform::RampPulse, 1.0 / 16, 0.5, 0.5625, -1.0},
        {"sine silent in second half", Waveform::Sine, 1.0 / 64, 0.5, 0.75, 0.0},
        {"sine starts at 0", Waveform::Sine, 1.0 / 64, 1.0, 0.0, 0.0},
    };
    for (const ShapeCase& c : cases) {
        // A fresh oscillator per row, so no row inherits another's phase.
        Osc o(code(c.waveform), c.d, c.W, c.P);
        const StereoPair y = o.step();
        // Exact equality on both lanes, since every input is the same in each.
        EXPECT_EQ(left(y), c.expected) << c.what;
        EXPECT_EQ(right(y), c.expected) << c.what;
    }
}

TEST(Oscillator, UndefinedWaveformCodesAreSilentAndKeepTime) {
    // Codes outside the defined waveforms.
    for (uint16_t c : {7, 9, 200, 255}) {
        // The 0.3 offset shows the silence does not depend on where in the cycle the voice reads.
        Osc o(c, 0.125, 0.5, 0.3);
        for (int n = 0; n < 20; ++n) EXPECT_TRUE(same_bits(o.step(), zero_pair())) << c;
        // The stored phase is the plain sum of increments, 20 × 0.125 = 2.5, neither reduced into
        // [0, 1) nor moved by the offset.
        EXPECT_EQ(left(o.state().voices[0].phase), 20 * 0.125) << c;
    }
}

TEST(Oscillator, FirstEvaluationReadsFracOfOffsetWithoutWrap) {
    // 1.25 and -0.75 both read 0.25 on the first evaluation.
    Osc o(code(Waveform::Saw), splat(0.25), splat(1.0), pair(1.25, -0.75));
    // Both lanes read x = 0.25, so the rising saw gives 2 × 0.25 - 1 = -0.5 even though the right
    // offset is negative.
    EXPECT_TRUE(same_bits(o.step(), splat(-0.5)));
    // Offset 1.25 is past a whole cycle, yet the first evaluation reports no wrap in either lane.
    EXPECT_TRUE(all_bits_zero(o.node().alive()));
}

// Expected wrap masks per sample, one letter per evaluation, per lane.
struct WrapCase {
    // Label printed on failure.
    const char* what;
    // Increment per lane; the oscillator's input 0 carries twice this.
    StereoPair d;
    std::vector<double> P;  // phase offset per sample; the last value holds
    // 'W' means that evaluation's mask lane is all ones, '.' all zeros; the string length sets the
    // number of samples.
    const char* left_wraps;
    const char* right_wraps;
};

TEST(Oscillator, WrapMaskMarksEveryFallOfThePhase) {
    // Left at 0.25 reads x = 0, 0.25, 0.5, 0.75 and falls back to 0 at sample 4, again at 8; right
    // at 0.5 falls at every even sample from 2. In the offset row the offset drops from 0.5 to
    // 0.25 at sample 2 and from 0.75 to 0.1 at sample 5. In the negative row the left x goes 0,
    // 0.75, 0.5, 0.25, 0, so only the jump up does not count.
    const WrapCase cases[] = {
        {"increments per lane", pair(0.25, 0.5), {0.0}, "....W...W..", "..W.W.W.W.W"},
        {"offset jumps back", splat(0.0), {0.5, 0.5, 0.25, 0.25, 0.75, 0.1, 0.1}, "..W..W.", "..W..W."},
        // Falling phase: every evaluation wraps but the jump from 0 to 0.75.
        {"negative increment", pair(-0.25, 0.25), {0.0}, "..WWW.WWW", "....W...W"},
    };
    for (const WrapCase& c : cases) {
        // A rising saw at full shape; only the wrap mask is checked.
        Osc o(code(Waveform::Saw), c.d, splat(1.0));
        const std::string lefts = c.left_wraps, rights = c.right_wraps;
        for (size_t n = 0; n < lefts.size(); ++n) {
            // Past the end of the list the last offset is repeated.
            o.rig.set(o.phase, c.P[std::min(n, c.P.size() - 1)]);
            o.step();
            const StereoPair mask = o.node().alive();
            // Each mask lane is all ones or all zeros, so the bits are compared with ~0 or 0.
            EXPECT_EQ(bits_of(left(mask)), lefts[n] == 'W' ? ~0ull : 0ull) << c.what << " sample " << n;
            EXPECT_EQ(bits_of(right(mask)), rights[n] == 'W' ? ~0ull : 0ull) << c.what << " sample " << n;
        }
    }
}

TEST(Oscillator, DoubleTriangleWithoutOffsetIsTwiceTheTriangle) {
    // Same increment and shape in both, so each sample's double triangle can be checked against
    // the plain one.
    Osc tri(code(Waveform::Triangle), 1.0 / 50, 0.3);
    Osc dbl(code(Waveform::DoubleTriangle), 1.0 / 50, 0.3);
    for (int n = 0; n < 100; ++n) {
        const StereoPair t = tri.step();
        // With one voice and no spread both copies read the same x, so the sum is exactly t + t.
        EXPECT_TRUE(same_bits(dbl.step(), t + t)) << n;
    }
}

TEST(Oscillator, DoubleWaveformOfASpreadVoiceSubtractsTheSpreadOffset) {
    // Voice 1 reads x = frac(phase + 0.1); its second copy is frac(x - 0.1),
    // the voice's own phase, not x again.
    const double d = 1.0 / 64, W = 0.3;
    // Two voices, so voice 1 carries a spread offset of 0.1.
    Osc o(code(Waveform::DoubleTriangle) | unison_voices_field(2), d, W);
    for (int n = 0; n < 64; ++n) {
        const StereoPair y = o.step();
        RenderFpEnv env;
        // d = 1/64 is exact in binary, so n × d is the phase with no rounding.
        const double phase = n * d;
        const double x0 = frac(phase);
        // Spread is 0.1 × voice index, written as 0.0 + so the rounding matches.
        const double P1 = 0.0 + k::tenth * 1.0;
        const double x1 = frac(phase + P1);
        const double x2 = frac(x1 - P1);
        // Summed from 0.0, voice 0's pair first, then voice 1's; voice 0 has no spread, so both of
        // its copies read x0.
        const double expected = (0.0 + (triangle(x0, W) + triangle(x0, W))) + (triangle(x1, W) + triangle(x2, W));
        EXPECT_EQ(left(y), expected) << n;
    }
}

TEST(Oscillator, SmoothRandomSampleAndHoldDrawsOnlyAtWraps) {
    // Shape 0 holds each target with no glide; d = 1/16 wraps every 16 samples.
    Osc o(code(Waveform::SmoothRandom), 1.0 / 16, 0.0);
    // A generator advanced in step with the engine's, so each draw can be predicted.
    NoiseState expected;
    StereoPair target = zero_pair();
    for (int n = 0; n < 64; ++n) {
        // A draw happens only at a wrap (16, 32, 48); before the first wrap the output is 0, and
        // the first sample draws nothing.
        if (n > 0 && n % 16 == 0) target = vec_noise(expected);
        EXPECT_TRUE(same_bits(o.step(), target)) << n;
        // Checks the engine's noise generator has advanced by exactly the draws made here.
        EXPECT_TRUE(same_noise(o.rig.engine->noise, expected)) << n;
    }
}

TEST(Oscillator, SmoothRandomGlidesContinuouslyAcrossWraps) {
    // Shape 1 glides over the whole cycle from held value to target.
    Osc o(code(Waveform::SmoothRandom), 1.0 / 16, 1.0);
    StereoPair previous = o.step();
    for (int n = 1; n < 96; ++n) {
        const StereoPair y = o.step();
        if (n % 16 == 0) {
            // The new glide starts where the last one ended.
            EXPECT_NEAR(left(y), left(previous), 0.025) << n;
            EXPECT_NEAR(right(y), right(previous), 0.025) << n;
            // At each wrap the output sits on the new glide's starting value.
            EXPECT_NEAR(left(y), left(o.state().voices[0].held), 1e-9) << n;
        }
        // No sample jumps by 0.25 or more, which would show a glide restarting elsewhere.
        EXPECT_LT(std::abs(left(y) - left(previous)), 0.25) << n;
        previous = y;
    }
    // The 96 samples wrap at 16, 32, 48, 64 and 80: five draws.
    EXPECT_TRUE(same_noise(o.rig.engine->noise, noise_after(5)));
}

TEST(Oscillator, SmoothRandomJumpsToTargetOncePastTheShape) {
    // Shape 0.5 glides over the first half of each cycle and holds the target over the second.
    Osc o(code(Waveform::SmoothRandom), 1.0 / 16, 0.5);
    for (int n = 0; n < 64; ++n) {
        const StereoPair y = o.step();
        // Compared by bits against the voice's stored target.
        const bool at_target = same_bits(y, o.state().voices[0].target);
        // Gliding below x = 0.5 (once a target differs from where it starts).
        if (n % 16 >= 8) {
            EXPECT_TRUE(at_target) << n;
        } else if (n >= 16 && n % 16 > 0) {
            EXPECT_FALSE(at_target) << n;
        }
    }
}

TEST(Oscillator, SmoothRandomDrawsOnEveryFallingEvaluation) {
    // Increment -0.25: wraps at every evaluation but one in four.
    Osc o(code(Waveform::SmoothRandom), -0.25, 0.0);
    for (int n = 0; n < 9; ++n) o.step();
    // Nine evaluations give falls at samples 2, 3, 4, 6, 7 and 8: six draws.
    EXPECT_TRUE(same_noise(o.rig.engine->noise, noise_after(6)));
}

TEST(Lfo, DrawsItsFirstTargetOnceAtStart) {
    // Rate 0 and a fixed offset never wrap: the raw output holds the draw.
    Lfo l(code(Waveform::SmoothRandom) | kLfoRawOutput, 0.0, 0.0);
    NoiseState fresh;
    // The first draw of a fresh generator is what the engine's first draw must equal.
    const StereoPair first = vec_noise(fresh);
    for (int n = 0; n < 40; ++n) EXPECT_TRUE(same_bits(l.step(), first)) << n;
    // Exactly one draw in 40 samples.
    EXPECT_TRUE(same_noise(l.rig.engine->noise, noise_after(1)));
}

TEST(Lfo, OutputRangesByFlags) {
    struct Range {
        uint16_t flags;
        double lo, hi;
    };
    const double gain = 0.5;
    // Default output spans 0 to gain, the negative-offset flag -gain to 0, the raw flag -gain to
    // gain.
    const Range ranges[] = {{0, 0.0, gain}, {kLfoNegativeOffset, -gain, 0.0}, {kLfoRawOutput, -gain, gain}};
    for (Waveform w : {Waveform::Sine, Waveform::Saw, Waveform::Pulse, Waveform::Triangle}) {
        for (const Range& r : ranges) {
            // Rate 1: 0.001 cycles per sample, two periods.
            Lfo l(code(w) | r.flags, 1.0, 0.3, gain);
            // Running extremes of the left lane over the run.
            double lo = 1e9, hi = -1e9;
            for (int n = 0; n < 2000; ++n) {
                const double y = left(l.step());
                lo = std::min(lo, y);
                hi = std::max(hi, y);
            }
            EXPECT_GE(lo, r.lo) << int(w) << " flags " << r.flags;
            EXPECT_LE(hi, r.hi) << int(w) << " flags " << r.flags;
            // Demands at least 90% of the range, so the wave fills it rather than just staying
            // inside.
            EXPECT_GT(hi - lo, 0.9 * (r.hi - r.lo)) << int(w) << " flags " << r.flags;
        }
    }
}

TEST(Lfo, FreeRateIsAFifthPowerOfInputZero) {
    struct Case {
        double in, step;
    } cases[] = {{1.0, k::thousandth}, {0.5, k::thousandth / 32}, {-1.0, 0.0}, {2.0, 32 * k::thousandth}};
    for (const Case& c : cases) {
        Lfo l(code(Waveform::Saw), c.in, 1.0);
        // One step, so the rate has been read into pitch_step.
        l.step();
        EXPECT_EQ(left(l.state().pitch_step), c.step) << c.in;
    }
    // The power is a repeated product from the left.
    Lfo l(code(Waveform::Saw), 0.8, 1.0);
    l.step();
    RenderFpEnv env;
    // Read through volatile so the product is evaluated at run time inside the scoped environment.
    volatile double x = 0.8;
    // Multiplied strictly from the left, then scaled by a thousandth, matching the node's order.
    EXPECT_EQ(left(l.state().pitch_step), ((((x * x) * x) * x) * x) * k::thousandth);
}

TEST(Lfo, TempoSyncRateFollowsTheSongTempo) {
    // 120 beats per minute: input 0.5 is one cycle per beat, 0.5 + 12/128 two.
    Lfo beat(code(Waveform::Saw) | kLfoTempoSync, 0.5, 1.0);
    beat.step();
    // At 120 beats a minute one cycle per beat is 2 cycles a second, so 2 / 44100 per sample.
    const double step = left(beat.state().pitch_step);
    EXPECT_NEAR(step, 2.0 / 44100, 1e-9 * step);
    {
        RenderFpEnv env;
        // The engine's exp2 of 0, a little under 1, so the exact value is not 2 / 44100.
        volatile double exp2_of_zero = 0.9999999999708962, tempo = 120.0;
        // Order: exp2 times tempo, then divided by 60 × 44100.
        EXPECT_EQ(step, (exp2_of_zero * tempo) / (60.0 * 44100.0));
    }
    // 12 semitones above the one-per-beat input doubles the rate.
    Lfo octave(code(Waveform::Saw) | kLfoTempoSync, 0.5 + 12.0 / 128, 1.0);
    octave.step();
    EXPECT_NEAR(left(octave.state().pitch_step), 4.0 / 44100, 1e-5 * 4.0 / 44100);
    // Bit for bit, in the written order.
    const double in0 = 0.5 + 7.3 / 128;
    Lfo odd(code(Waveform::Saw) | kLfoTempoSync, in0, 1.0);
    odd.step();
    RenderFpEnv env;
    // Semitones = ((in - 0.5) × 128) × 1/12, in that order.
    const StereoPair semis = ((splat(in0) - splat(0.5)) * splat(128.0)) * splat(k::twelfth);
    const StereoPair expected = (vec_exp2(semis) * splat(120.0)) / (splat(60.0) * splat(44100.0));
    EXPECT_TRUE(same_bits(odd.state().pitch_step, expected));
}

TEST(Lfo, RateIsReadOnlyAtControlRate) {
    Lfo l(code(Waveform::Saw), 1.0, 1.0);
    l.step();
    // Changed after the first sample, which has already taken rate 1.
    l.rig.set(l.rate, 0.5);
    for (int n = 1; n < 16; ++n) {
        l.step();
        // Samples 1 to 15 keep the first rate: 1^5 thousandths.
        EXPECT_EQ(left(l.state().pitch_step), k::thousandth) << n;
    }
    l.step();  // sample clock 17
    // The new rate is 0.5^5 = 1/32 of a thousandth.
    EXPECT_EQ(left(l.state().pitch_step), k::thousandth / 32);
}

TEST(UnisonOscillator, InputZeroOf2fOver44100Plays440Hz) {
    // Input 0 is halved, so 2 × 440 / 44100 becomes 440 / 44100 cycles per sample.
    const double in0 = 2 * 440.0 / 44100;
    Osc o(code(Waveform::Saw), 0.0, 1.0);
    o.rig.set(o.mod, in0);
    int wraps = 0;
    for (int n = 0; n < 44100; ++n) {
        o.step();
        // Counts samples where either lane wrapped.
        if (any_lane(o.node().alive())) ++wraps;
    }
    // Exactly half the input, with no rounding.
    EXPECT_EQ(left(o.state().mod_step), 440.0 / 44100);
    // 440 cycles in a second of samples, give or take the partial cycle at the ends.
    EXPECT_NEAR(wraps, 440, 1);
}

TEST(UnisonOscillator, ModulationIsReadAtEveryEvaluation) {
    Osc o(code(Waveform::Saw), 0.125, 1.0);
    o.step();
    o.step();
    o.rig.set(o.mod, 2 * 0.25);
    o.step();
    // The third step already uses the new 0.25, with no wait for a control-rate sample.
    EXPECT_EQ(left(o.state().voices[0].phase), 0.125 + 0.125 + 0.25);
}

TEST(UnisonOscillator, FollowNoteTransposesByCoarseAndFine) {
    struct Case {
        double coarse, fine, ratio;
    } cases[] = {{0, 0, 1}, {12.0 / 128, 0, 2}, {-12.0 / 128, 0, 0.5}, {0, 1200.0 / 128, 2},
                 {7.0 / 128, 0, 1.4983070768766815}};
    // The note's increment: 440 Hz at 44100 samples a second.
    const double V = 440.0 / 44100;
    for (const Case& c : cases) {
        Osc o(code(Waveform::Saw) | kOscFollowNote, 0.0, 1.0);
        // The played note's increment, read only with the FollowNote flag.
        o.rig.voice.increment = splat(V);
        o.rig.set(o.coarse, c.coarse);
        o.rig.set(o.fine, c.fine);
        o.step();
        // Relative tolerance 3e-5, since exp2 is not exact at whole octaves.
        EXPECT_NEAR(left(o.state().pitch_step), c.ratio * V, 3e-5 * c.ratio * V) << c.coarse << " " << c.fine;
        // One voice has no detune, so both lanes match.
        EXPECT_EQ(left(o.state().pitch_step), right(o.state().pitch_step));
    }
    // Bit for bit, in the written order: ((fine x 0.01 + coarse) x 128) x 1/12.
    {
        Osc o(code(Waveform::Saw) | kOscFollowNote, 0.0, 1.0);
        o.rig.voice.increment = splat(V);
        o.rig.set(o.coarse, 7.3 / 128);
        o.rig.set(o.fine, 0.37);
        o.step();
        RenderFpEnv env;
        // Fine is scaled by 0.01 and added to coarse before × 128 and × 1/12.
        const StereoPair semis = ((splat(0.37) * splat(k::hundredth) + splat(7.3 / 128)) * splat(128.0)) * splat(k::twelfth);
        EXPECT_TRUE(same_bits(o.state().pitch_step, splat(V) * vec_exp2(semis)));
    }
    // Without FollowNote the voice's pitch plays no part.
    Osc unpitched(code(Waveform::Saw), 0.0, 1.0);
    unpitched.rig.voice.increment = splat(V);
    unpitched.step();
    // With modulation 0 and no FollowNote, the phase stays at 0 after a step.
    EXPECT_EQ(left(unpitched.state().voices[0].phase), 0.0);
}

TEST(UnisonOscillator, OddVoicesAreDetunedEvenVoicesAreNot) {
    // Three voices following the note.
    Osc o(code(Waveform::Saw) | kOscFollowNote | unison_voices_field(3), 0.0, 1.0);
    o.rig.voice.increment = splat(1.0 / 64);
    o.step();
    const OscillatorState& s = o.state();
    const StereoPair p = s.pitch_step;  // put back after the voices
    const StereoPair v0 = s.voices[0].phase, v1 = s.voices[1].phase, v2 = s.voices[2].phase;
    // Voice 0 started at 0 with no modulation, so its phase is exactly the pitch step.
    EXPECT_TRUE(same_bits(v0, p));
    {
        RenderFpEnv env;
        // Voice 1 scales the pitch by the detune pair with its lanes swapped.
        EXPECT_TRUE(same_bits(v1, p * swap_lanes(detune_pair())));
    }
    EXPECT_GT(left(v1), left(p));   // left up
    EXPECT_LT(right(v1), right(p));  // right down
    // Voice 2's pitch, detuned from voice 1's, comes back to p within 1e-15.
    EXPECT_NEAR(left(v2), left(p), 1e-15);
    EXPECT_NEAR(right(v2), right(p), 1e-15);
    // Phase spread 0.1 per voice.
    EXPECT_EQ(left(s.voices[1].last_phase), k::tenth);
    EXPECT_EQ(left(s.voices[2].last_phase), k::tenth * 2);
}

// Each voice's detuned increment is made at control rate and holds until the
// next one, where the pitch may have moved; SmoothRandom, whose voices keep
// their glide where the others keep the increment, detunes every sample.
TEST(UnisonOscillator, DetunedIncrementsFollowThePitchAtControlRate) {
    for (Waveform wave : {Waveform::Saw, Waveform::SmoothRandom}) {
        SCOPED_TRACE(static_cast<int>(wave));
        // Eight voices, so four detuned in each direction, plus a small modulation step.
        Osc o(code(wave) | kOscFollowNote | unison_voices_field(8), 1.0 / 1000, 0.5);
        o.rig.voice.increment = splat(1.0 / 64);
        // Expected phases, built up in the same order as the node's.
        StereoPair phase[kMaxUnisonVoices] = {};
        for (int n = 0; n < 40; ++n) {
            if (n == 20) o.rig.voice.increment = splat(1.0 / 48);  // heard from sample 32 on
            o.step();
            const OscillatorState& s = o.state();
            RenderFpEnv env;
            StereoPair step = s.pitch_step;
            for (int i = 0; i < kMaxUnisonVoices; ++i) {
                // Each voice scales the previous voice's step: swapped detune for odd i, unswapped
                // for even.
                if (i >= 1) step = step * ((i & 1) != 0 ? swap_lanes(detune_pair()) : detune_pair());
                // Modulation and pitch steps are added first, then added to the phase.
                phase[i] = phase[i] + (s.mod_step + step);
                EXPECT_TRUE(same_bits(s.voices[i].phase, phase[i])) << "sample " << n << " voice " << i;
            }
        }
        // By sample 40 the control-rate update has taken the new increment.
        EXPECT_NEAR(left(o.state().pitch_step), 1.0 / 48, 1e-12);  // the new pitch was taken
    }
}

// An oscillator whose phase or shape input is itself reads, for each voice,
// the sum of the voices before it (0 for voice 0), not its previous output.
TEST(UnisonOscillator, SelfInputReadsThePartialSumOfTheVoices) {
    // Input 1 is the phase offset, input 2 the shape.
    for (int self_input : {1, 2}) {
        SCOPED_TRACE(self_input);
        SourceRig rig;
        const Ref zero = rig.b.mono(0.0f);
        const Ref one = rig.b.mono(1.0f);
        // Modulation, coarse and fine are 0, shape and gain 1, so every voice is a saw at its
        // spread offset.
        const Ref osc = rig.b.node(NodeKind::UnisonOscillator, {zero, zero, one, zero, zero, one},
                                   {static_cast<uint16_t>(code(Waveform::Saw) | unison_voices_field(4))});
        // Wires the node's own output into its phase or shape input, a loop on itself.
        rig.b.set_input(osc, self_input, osc);
        rig.b.probe(osc);
        rig.begin();
        for (int n = 0; n < 3; ++n) {
            const StereoPair y = rig.step_out(osc);
            // With no increment every phase stays 0: voice i reads x = frac(P + 0.1 i).
            RenderFpEnv env;
            double sum = 0.0;
            for (int i = 0; i < 4; ++i) {
                // The self input carries the sum of the voices before this one.
                double P = self_input == 1 ? sum : 0.0;
                const double W = self_input == 2 ? sum : 1.0;
                if (i >= 1) P = P + k::tenth * i;
                const double x = frac(0.0 + P);
                // Shape clamped to [0, 1 - d], with d = 0 here.
                const double w = std::max(std::min(1.0 - 0.0, W), 0.0);
                const double up = 2.0 * x - 1.0;
                // Rises when w >= 0.5, falls otherwise.
                sum = sum + (w >= 0.5 ? up : -up);
            }
            EXPECT_TRUE(same_bits(y, splat(sum))) << n << " " << left(y) << " " << sum;
        }
    }
}

TEST(UnisonOscillator, EightVoicesAreSummedEachWithItsOwnState) {
    // Pulse 0.5 with no increment: voices 0-4 (x = 0 to 0.4) high, 5-7 low.
    Osc o(code(Waveform::Pulse) | unison_voices_field(8), 0.0, 0.5);
    // Five high voices less three low ones is 2, times 0.5 gives 1.
    o.rig.set(o.gain, 0.5);
    EXPECT_TRUE(same_bits(o.step(), splat(1.0)));
    // Voice i sits at offset 0.1 × i.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(left(o.state().voices[i].last_phase), k::tenth * i) << i;
    // Set after the first evaluation.
    EXPECT_EQ(left(o.state().started), 1.0);
}

// Over a block the voices are summed two at a time, each sample's voices
// still in order, the last one alone for an odd count. Every count and a
// waveform of each kind of shape, against the step sample by sample, in
// doubles (the frames' floats would hide a sum in the wrong order).
TEST(UnisonOscillator, ABlockGivesEverySampleTheStepsBits) {
    for (const Waveform waveform : {Waveform::Saw, Waveform::Sine, Waveform::Pulse, Waveform::Triangle}) {
        for (int voices = 1; voices <= kMaxUnisonVoices; ++voices) {
            SCOPED_TRACE(::testing::Message() << "waveform " << static_cast<int>(waveform) << ", " << voices
                                              << " voices");
            // Every voice count from 1 to the maximum, for each waveform.
            const uint16_t word = code(waveform) | unison_voices_field(voices);
            // Two identical oscillators: one stepped sample by sample, the other run as blocks.
            Osc stepped(word, 0.0123, 0.4, 0.05);
            Osc blocked(word, 0.0123, 0.4, 0.05);
            for (Osc* o : {&stepped, &blocked}) {
                // Nonzero fine and gain so the pitch and gain paths take part.
                o->rig.set(o->fine, 0.3);
                o->rig.set(o->gain, 0.7);
            }
            // A source's blocks start once it has played its first sample.
            for (int i = 0; i < 16; ++i) {
                stepped.step();
                blocked.step();
            }
            // The block wraps the node and the unison source routines; its lanes receive each
            // sample's output and wrap mask.
            BlockNode block{};
            block.node = &blocked.node();
            block.routines = &kUnisonSource;
            // The next sample after the node's last one.
            uint32_t first = blocked.node().stamp + 1;
            // The first block must begin on a control-rate sample.
            ASSERT_EQ(first & 15u, 1u);  // a control-rate sample
            // Eight blocks in a row, each starting where the last ended.
            for (int b = 0; b < 8; ++b, first += kBlockLength) {
                {
                    RenderFpEnv env;
                    // Runs kBlockLength samples from first on the blocked oscillator's engine.
                    kUnisonSource.run(block, first, kBlockLength, *blocked.rig.engine);
                }
                for (int i = 0; i < kBlockLength; ++i) {
                    const StereoPair y = stepped.step();
                    // ASSERT stops at the first mismatch instead of flooding the log.
                    ASSERT_TRUE(same_bits(block.lanes.at[i].output, y)) << "block " << b << " sample " << i;
                    // The wrap mask must match as well as the output.
                    ASSERT_TRUE(same_bits(block.lanes.at[i].alive, stepped.node().alive()))
                        << "block " << b << " sample " << i;
                }
            }
        }
    }
}

TEST(UnisonOscillator, RandomPhaseDrawsFiveTimesWhateverTheVoiceCount) {
    for (int voices : {1, 8}) {
        // Random phase with one voice and with eight.
        Osc o(code(Waveform::Saw) | kOscRandomPhase | unison_voices_field(voices), 0.0, 1.0);
        // The second control-rate sample must not draw again.
        for (int n = 0; n < 20; ++n) o.step();  // a second control-rate sample included
        NoiseState fresh;
        for (int b = 0; b < 5; ++b) {
            const StereoPair r = vec_noise(fresh);
            // Draws go to voices 0 to 4 in order; the target keeps the draw, and the phase is its
            // absolute value.
            EXPECT_TRUE(same_bits(o.state().voices[b].target, r)) << voices << " block " << b;
            EXPECT_TRUE(same_bits(o.state().voices[b].phase, vabs(r))) << voices << " block " << b;
        }
        // Voices 5 to 7 keep phase 0 even with eight voices.
        for (int b = 5; b < 8; ++b) EXPECT_TRUE(all_bits_zero(o.state().voices[b].phase)) << voices << " " << b;
        // Exactly five draws with one voice or eight.
        EXPECT_TRUE(same_noise(o.rig.engine->noise, noise_after(5))) << voices;
    }
}

}  // namespace
}  // namespace auralith
