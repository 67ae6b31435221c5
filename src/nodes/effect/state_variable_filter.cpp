// State-variable filter: low, high and band outputs mixed by the word, updated twice a sample.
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
constexpr int kMaxStageByte = 3;  // six filters: all the node record holds
constexpr int kMaxFilters = 6;

struct SvfStage {
    StereoPair low, high, band;
};

// All filters share the frequency and damping coefficients.
struct SvfState {
    StereoPair freq;     // the normalised cutoff itself, no sine warping
    StereoPair damping;  // 1 - resonance, in [0, 0.997650146484375]
    SvfStage stages[kMaxFilters];
};

void update_pass(SvfStage& f, StereoPair x, StereoPair freq, StereoPair damping) {
    f.low = f.low + freq * f.band;
    f.high = (x - f.low) - damping * f.band;
    f.band = f.band + freq * f.high;
}

}  // namespace

// Inputs: 0 signal, 1 cutoff, 2 resonance.
void step_state_variable_filter(Node& n, Engine& e) {
    const uint16_t word = n.param();
    auto& s = state_of<SvfState>(n);
    if (is_control_rate(n)) {
        s.freq = cutoff_from_input(e, n.in(1), word);
        s.damping = clamp(splat(k::one) - n.in(2), zero_pair(), splat(k::near_one));
    }

    const int filters = cascade_length(word, kMaxStageByte);
    StereoPair x = n.in(0);
    for (int i = 0; i < filters; ++i) {
        SvfStage& f = s.stages[i];
        // Two passes with the same input: only the second pass's high remains.
        update_pass(f, x, s.freq, s.damping);
        update_pass(f, x, s.freq, s.damping);
        StereoPair out = zero_pair();
        if ((word & kAddLow) != 0) out = out + f.low;
        if ((word & kAddHigh) != 0) out = out + f.high;
        if ((word & kAddBand) != 0) out = out + f.band;
        if ((word & kSubtractHigh) != 0) out = out - f.high;
        x = out;
    }
    n.output = x;
}

}  // namespace auralith
