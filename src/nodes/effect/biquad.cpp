// Biquad filter: low/high/band-pass, notch, peaking and shelves, up to four sections deep.
#include "engine/engine.h"
#include "engine/evaluation.h"
#include "nodes/effect/cutoff.h"
#include "nodes/effect/effect_routines.h"

namespace auralith {

namespace {

// Parameter word: bits 0-3 the response, 6 and 7 the cutoff mapping, 8-15
// the stage byte.
enum BiquadMode {
    kLowPass = 0,
    kHighPass = 1,
    kBandPass = 2,  // peak gain Q
    kNotch = 4,
    kPeaking = 6,
    kLowShelf = 7,
    kHighShelf = 8,
};
constexpr int kMaxStageByte = 2;  // four sections: all the node record holds
constexpr int kMaxSections = 4;

// One direct-form-I section: its previous two inputs and outputs.
struct BiquadSection {
    StereoPair x1, x2, y1, y2;
};

// All sections share one coefficient set. b0..b2, a1, a2 are divided by a0;
// a0 stays as computed.
struct BiquadState {
    StereoPair b0, b1, b2, a0, a1, a2;
    BiquadSection sections[kMaxSections];
    uint32_t coefficients_set;  // 1 once the control rate has set them
};

// Modes 3 and 5 set only the shared denominator, so their numerator stays
// zero and they are silent. Modes 9 to 15 define no response at all; they
// never get here (see tick_biquad).
void update_coefficients(Node& n, const Engine& e, BiquadState& s, uint16_t word, int mode) {
    const StereoPair one = splat(k::one);
    const StereoPair two = splat(k::two);
    const StereoPair half = splat(k::half);

    const StereoPair c = cutoff_from_input(e, n.in(1), word);
    const StereoPair w = c * splat(k::pi);
    const StereoPair S = vec_sin(w);
    const StereoPair C = vec_sin(w + splat(k::half_pi));  // the cosine
    const StereoPair Q = vec_exp2(n.in(2) * splat(k::ten));
    const StereoPair alpha = S / (Q + Q);

    // A = 2^(gain dB / 12), gain dB = (input 3 - 0.75) * 128.
    StereoPair A = zero_pair(), beta = zero_pair();
    if (mode >= kPeaking) {
        A = vec_exp2((((n.in(3) - splat(k::three_quarters)) * half) * splat(k::one_28)) / splat(k::six));
        beta = (vsqrt(A) * S) / Q;
    }
    if (mode <= 5) {
        s.a0 = one + alpha;
        s.a1 = vneg(C + C);
        s.a2 = one - alpha;
    }

    const StereoPair a_plus = A + one;
    const StereoPair a_minus = A - one;
    switch (mode) {
    case kLowPass:
        s.b0 = (one - C) * half;
        s.b1 = one - C;
        s.b2 = (one - C) * half;
        break;
    case kHighPass:
        s.b0 = (C + one) * half;
        s.b1 = vneg(C + one);
        s.b2 = (C + one) * half;
        break;
    case kBandPass:
        s.b0 = S * half;
        s.b1 = zero_pair();
        s.b2 = vneg(S * half);
        break;
    case kNotch:
        s.b0 = one;
        s.b1 = vneg(C + C);
        s.b2 = one;
        break;
    case kPeaking:
        s.b0 = one + A * alpha;
        s.b1 = vneg(C + C);
        s.b2 = one - A * alpha;
        s.a0 = one + alpha / A;
        s.a1 = vneg(C + C);
        s.a2 = one - alpha / A;
        break;
    case kLowShelf:
        s.b0 = A * ((a_plus - a_minus * C) + beta);
        s.b1 = (two * A) * (a_minus - a_plus * C);
        s.b2 = A * ((a_plus - a_minus * C) - beta);
        s.a0 = (a_plus + a_minus * C) + beta;
        s.a1 = vneg(two * (a_minus + a_plus * C));
        s.a2 = (a_plus + a_minus * C) - beta;
        break;
    case kHighShelf:
        s.b0 = A * ((a_plus + a_minus * C) + beta);
        s.b1 = vneg((two * A) * (a_minus + a_plus * C));
        s.b2 = A * ((a_plus + a_minus * C) - beta);
        s.a0 = (a_plus - a_minus * C) + beta;
        s.a1 = two * (a_minus - a_plus * C);
        s.a2 = (a_plus - a_minus * C) - beta;
        break;
    default:
        break;
    }

    const StereoPair scale = one / s.a0;
    s.b0 = s.b0 * scale;
    s.b1 = s.b1 * scale;
    s.b2 = s.b2 * scale;
    s.a1 = s.a1 * scale;
    s.a2 = s.a2 * scale;
    s.coefficients_set = 1;
}

// The cascade: every section with the shared coefficients, each feeding the next.
[[gnu::always_inline]] inline StereoPair run_sections(BiquadState& s, int sections, StereoPair x) {
    for (int i = 0; i < sections; ++i) {
        BiquadSection& h = s.sections[i];
        const StereoPair y = s.b0 * x + s.b1 * h.x1 + s.b2 * h.x2 - s.a1 * h.y1 - s.a2 * h.y2;
        h.x2 = h.x1;
        h.x1 = x;
        h.y2 = h.y1;
        h.y1 = y;
        x = y;
    }
    return x;
}

}  // namespace

// Inputs: 0 signal, 1 cutoff, 2 resonance (Q = 2^(10 x)), 3 gain (modes 6-8).
void step_biquad(Node& n, Engine& e) {
    const uint16_t word = n.param();
    const int mode = word & 15;
    // Modes 9 to 15 name no response: they would leave a0 at zero and divide
    // by it. They are silent instead, whatever the input.
    if (mode > kHighShelf) {
        n.output = zero_pair();
        return;
    }
    auto& s = state_of<BiquadState>(n);
    if (is_control_rate(n)) update_coefficients(n, e, s, word, mode);
    n.output = run_sections(s, cascade_length(word, kMaxStageByte), n.in(0));
}

namespace {

// The step with the section count built in, for a word that names a response.
// `Kept`: the coefficients' inputs are constants, so once set they stay.
template <int Sections, bool Kept>
void step_fixed_word(Node& n, Engine& e) {
    auto& s = state_of<BiquadState>(n);
    if (is_control_rate(n) && !(Kept && s.coefficients_set != 0)) {
        const uint16_t word = n.param();
        update_coefficients(n, e, s, word, word & 15);
    }
    n.output = run_sections(s, Sections, n.in(0));
}

template <bool Kept>
TickFn fixed_word_step(int sections) {
    switch (sections) {
        case 1: return step_fixed_word<1, Kept>;
        case 2: return step_fixed_word<2, Kept>;
        default: return step_fixed_word<4, Kept>;
    }
}

}  // namespace

TickFn biquad_step(const Node& node, bool constant_inputs) {
    const uint16_t word = node.param();
    if ((word & 15) > kHighShelf) return step_biquad;
    const int sections = cascade_length(word, kMaxStageByte);
    // A key-tracked cutoff follows the voice's pitch, which may bend.
    if (constant_inputs && (word & kKeyTrack) == 0) return fixed_word_step<true>(sections);
    return fixed_word_step<false>(sections);
}

}  // namespace auralith
