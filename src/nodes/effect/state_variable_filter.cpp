// State-variable filter: low, high and band outputs mixed by the word, updated twice a sample.
#include <array>
#include <utility>

#include "engine/engine.h"
#include "engine/evaluation.h"
#include "nodes/effect/cutoff.h"
#include "nodes/effect/effect_routines.h"

namespace auralith {

namespace {

// Parameter word bits 0-3: which signals make up the output.
constexpr uint16_t kAddLow = 1u << 0;
constexpr uint16_t kAddHigh = 1u << 1;
constexpr uint16_t kAddBand = 1u << 2;
constexpr uint16_t kSubtractHigh = 1u << 3;
constexpr uint16_t kMixBits = 15;
constexpr int kMaxStageByte = 3;  // six filters at most
constexpr int kMaxFilters = 6;

// High is worked out afresh from low and band on every pass, so only these
// two carry over from one sample to the next.
struct SvfStage {
    StereoPair low, band;
};

// All filters share the frequency and damping coefficients.
struct SvfState {
    StereoPair freq;     // the normalised cutoff itself, no sine warping
    StereoPair damping;  // 1 - resonance, in [0, 0.997650146484375]
    SvfStage stages[kMaxFilters];
    uint32_t coefficients_set;  // 1 once the control rate has set freq and damping
};

// One pass over a filter's low and band, held in registers; returns its high.
inline StereoPair update_pass(StereoPair& low, StereoPair& band, StereoPair x, StereoPair freq,
                              StereoPair damping) {
    low = low + freq * band;
    const StereoPair high = (x - low) - damping * band;
    band = band + freq * high;
    return high;
}

// The cascade with the output mix `Mix` (the word's bits 0-3) fixed, so no
// filter tests the bits again. Each filter's state is loaded once and stored
// once: a store through the node record would make every later load reread it.
template <uint16_t Mix>
StereoPair run_cascade(SvfStage* stages, int filters, StereoPair x, StereoPair freq, StereoPair damping) {
    for (int i = 0; i < filters; ++i) {
        StereoPair low = stages[i].low;
        StereoPair band = stages[i].band;
        // Two passes with the same input: only the second pass's high remains.
        update_pass(low, band, x, freq, damping);
        const StereoPair high = update_pass(low, band, x, freq, damping);
        stages[i].low = low;
        stages[i].band = band;
        StereoPair out = zero_pair();
        if constexpr ((Mix & kAddLow) != 0) out = out + low;
        if constexpr ((Mix & kAddHigh) != 0) out = out + high;
        if constexpr ((Mix & kAddBand) != 0) out = out + band;
        if constexpr ((Mix & kSubtractHigh) != 0) out = out - high;
        x = out;
    }
    return x;
}

// The word's output bits pick the cascade once a sample.
StereoPair run_cascade(uint16_t word, SvfStage* stages, int filters, StereoPair x, StereoPair freq,
                       StereoPair damping) {
    switch (word & kMixBits) {
    case 0: return run_cascade<0>(stages, filters, x, freq, damping);
    case 1: return run_cascade<1>(stages, filters, x, freq, damping);
    case 2: return run_cascade<2>(stages, filters, x, freq, damping);
    case 3: return run_cascade<3>(stages, filters, x, freq, damping);
    case 4: return run_cascade<4>(stages, filters, x, freq, damping);
    case 5: return run_cascade<5>(stages, filters, x, freq, damping);
    case 6: return run_cascade<6>(stages, filters, x, freq, damping);
    case 7: return run_cascade<7>(stages, filters, x, freq, damping);
    case 8: return run_cascade<8>(stages, filters, x, freq, damping);
    case 9: return run_cascade<9>(stages, filters, x, freq, damping);
    case 10: return run_cascade<10>(stages, filters, x, freq, damping);
    case 11: return run_cascade<11>(stages, filters, x, freq, damping);
    case 12: return run_cascade<12>(stages, filters, x, freq, damping);
    case 13: return run_cascade<13>(stages, filters, x, freq, damping);
    case 14: return run_cascade<14>(stages, filters, x, freq, damping);
    case 15: return run_cascade<15>(stages, filters, x, freq, damping);
    }
    __builtin_unreachable();
}

// Control rate: the coefficients from inputs 1 and 2. Out of line and handing
// the node back, so that the step keeps nothing across the call and needs no
// stack frame on the other 15 samples of 16.
[[gnu::noinline]] Node& update_coefficients(Node& n, Engine& e) {
    auto& s = state_of<SvfState>(n);
    s.freq = cutoff_from_input(e, n.in(1), n.param());
    s.damping = clamp(splat(k::one) - n.in(2), zero_pair(), splat(k::near_one));
    s.coefficients_set = 1;
    return n;
}

}  // namespace

// Inputs: 0 signal, 1 cutoff, 2 resonance.
void step_state_variable_filter(Node& node, Engine& e) {
    Node& n = is_control_rate(node) ? update_coefficients(node, e) : node;
    const uint16_t word = n.param();
    auto& s = state_of<SvfState>(n);
    const int filters = cascade_length(word, kMaxStageByte);
    n.output = run_cascade(word, s.stages, filters, n.in(0), s.freq, s.damping);
}

namespace {

// The step with the word's mix and filter count built in: the same
// operations without decoding the word or counting the filters. `Kept`: the
// coefficients' inputs are constants, so once set they stay as they are.
template <uint16_t Mix, int Filters, bool Kept>
void step_fixed_word(Node& node, Engine& e) {
    const bool update = is_control_rate(node) && !(Kept && state_of<SvfState>(node).coefficients_set != 0);
    Node& n = update ? update_coefficients(node, e) : node;
    auto& s = state_of<SvfState>(n);
    n.output = run_cascade<Mix>(s.stages, Filters, n.in(0), s.freq, s.damping);
}

template <bool Kept, int Filters, uint16_t... Mixes>
constexpr std::array<TickFn, 16> steps_for_mixes(std::integer_sequence<uint16_t, Mixes...>) {
    return {step_fixed_word<Mixes, Filters, Kept>...};
}

// By filter count (1, 2, 4, 6: index count / 2) and mix.
template <bool Kept>
constexpr std::array<std::array<TickFn, 16>, 4> kFixedWordSteps = {
    steps_for_mixes<Kept, 1>(std::make_integer_sequence<uint16_t, 16>()),
    steps_for_mixes<Kept, 2>(std::make_integer_sequence<uint16_t, 16>()),
    steps_for_mixes<Kept, 4>(std::make_integer_sequence<uint16_t, 16>()),
    steps_for_mixes<Kept, 6>(std::make_integer_sequence<uint16_t, 16>()),
};

}  // namespace

TickFn state_variable_filter_step(const Node& node, bool constant_inputs) {
    const uint16_t word = node.param();
    const int row = cascade_length(word, kMaxStageByte) / 2;
    // A key-tracked cutoff follows the voice's pitch, which may bend.
    if (constant_inputs && (word & kKeyTrack) == 0) return kFixedWordSteps<true>[row][word & kMixBits];
    return kFixedWordSteps<false>[row][word & kMixBits];
}

}  // namespace auralith
