// Compressor and expander: a detector level in decibels sets the gain of the signal.
#include "engine/engine.h"
#include "engine/evaluation.h"
#include "nodes/effect/effect_routines.h"

namespace auralith {

namespace {

// Levels and the threshold are in "decibels" of 6 per doubling of amplitude.
struct CompressorState {
    StereoPair attack_coef;   // envelope pole while the level rises
    StereoPair release_coef;  // while it falls or holds
    StereoPair ratio;         // below 1 compresses above the threshold, above 1 expands below it
    StereoPair threshold;     // decibels
    StereoPair envelope;      // smoothed detector level, decibels
};

// About -99.66 for silence.
[[gnu::always_inline]] inline StereoPair level_in_db(StereoPair x) { return splat(k::six) * vec_log2(vabs(x) + splat(k::small)); }

// e^(ln 0.01 / samples): the envelope covers 99 % of a step in that time.
StereoPair envelope_coef(StereoPair samples) {
    return vec_exp2((splat(k::ln_hundredth) / samples) * splat(k::log2_e));
}

// The exp2 approximation covers integer parts from -1022 up. A strong
// expansion of a silent detector asks for far less (ratio 64 below +32 dB is
// about 2^-1380), where the approximation's scale would wrap into a huge
// number. Every argument at or below -1022 already yields 0 under
// flush-to-zero, so flooring the argument there changes no in-range result
// and makes the deepest gate silent. A NaN argument is silent too.
constexpr double kLowestGainExponent = -1022.0;

// One sample: the signal x, the detector d. Inputs 2 to 5 are read at control
// rate only.
[[gnu::always_inline]] inline StereoPair compress(Node& n, StereoPair x, StereoPair d) {
    auto& s = state_of<CompressorState>(n);
    const StereoPair one = splat(k::one);
    const StereoPair six = splat(k::six);
    if (is_control_rate(n)) {
        const StereoPair unit = splat(k::time_unit);  // samples, about 128 ms
        const StereoPair shortest = splat(k::small);
        s.attack_coef = envelope_coef(vmax(n.in(4), shortest) * unit);
        s.release_coef = envelope_coef(vmax(n.in(5), shortest) * unit * splat(k::ten));
        s.ratio = vec_exp2(n.in(3) * six);
        s.threshold = (n.in(2) - splat(k::three_quarters)) * splat(k::one_28);
    }

    const StereoPair level = level_in_db(d);
    const StereoPair coef = select(lt(s.envelope, level), s.attack_coef, s.release_coef);
    // The step (toward the level) first: where it and the level are both NaN,
    // its NaN comes out, as it always has.
    s.envelope = add_keep_order(coef * (s.envelope - level), level);
    const StereoPair over = s.envelope - s.threshold;
    // The gain acts above the threshold when compressing (ratio <= 1) and at
    // or below it when expanding; each lane decides on its own.
    const StereoPair passes = mask_xor(gt(over, zero_pair()), le(s.ratio, one));
    StereoPair gain = one;
    if (!all_lanes(passes)) {
        const StereoPair exponent = vmax(((s.ratio - one) * over) / six, splat(kLowestGainExponent));
        gain = select(passes, one, vec_exp2(exponent));
    }
    return x * gain;
}

}  // namespace

// Inputs: 0 signal, 1 detector, 2 threshold, 3 ratio, 4 attack, 5 release.
void step_compressor(Node& n, Engine& e) { n.output = compress(n, n.in(0), n.in(1)); }

// The same samples over a block, each signal and detector value read from a
// lane or, where not `*_lane`, the one value given; inputs 2 to 5 must hold
// their values. Writes out[i].
void block_compressor(Node& n, const StereoPair* signal, bool signal_lane, const StereoPair* detector,
                      bool detector_lane, StereoPair* out, uint32_t first_clock, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        n.stamp = first_clock + i;  // the control rate follows the stamp
        out[i] = compress(n, signal_lane ? signal[i] : *signal, detector_lane ? detector[i] : *detector);
    }
}

}  // namespace auralith
