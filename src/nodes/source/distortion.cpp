// Soft saturation and waveshaping: the distortion and the shaper.
#include "engine/engine.h"
#include "engine/evaluation.h"
#include "engine/math_kernel.h"
#include "nodes/source/source_kinds.h"

namespace auralith {

namespace {

struct DistortionState {
    StereoPair shape;  // k of (1 + k) x / (1 + k min(|x|, 1))
};

struct ShaperState {
    StereoPair shape;      // k for Saturate, g for SineFold
    StereoPair fold_norm;  // SineFold: brings the fold near unity gain
};

}  // namespace

// Drive from about -1 (expands) through 0 (identity) to about +1 (k near
// 849); the curve passes through +-1 for every drive and is the identity
// beyond.
void step_distortion(Node& n, Engine& e) {
    auto& s = state_of<DistortionState>(n);
    const StereoPair one = splat(k::one);
    if (is_control_rate(n)) {
        // Kept below 1 so that 1 - dr never reaches 0.
        const StereoPair dr = vmax(splat(-k::near_one), vmin(splat(k::near_one), n.in(1)));
        s.shape = (dr + dr) / (one - dr);
    }
    const StereoPair x = n.in(0);
    n.output = ((s.shape + one) * x) / ((vmin(vabs(x), one) * s.shape) + one);
}

// Saturate compresses without limit towards +-(1 + k) / k; SineFold folds the
// signal more the larger the amount. Any other mode leaves the output at its
// creation value, zero.
void step_shaper(Node& n, Engine& e) {
    auto& s = state_of<ShaperState>(n);
    const uint16_t mode = n.param(0);
    const StereoPair one = splat(k::one);
    const StereoPair tenth = splat(k::tenth);

    if (is_control_rate(n)) {
        const StereoPair A = vmax(n.in(1), zero_pair());
        if (mode == kShaperSaturate) {
            const StereoPair a = vsqrt(vmin(A, splat(k::near_one)));
            s.shape = (a + a) / (one - a);
        } else if (mode == kShaperSineFold) {
            const StereoPair g = (A * A) * splat(k::thirty_two) + splat(k::small);
            s.shape = g;
            const StereoPair small_g = one / (vec_sin(g) + tenth);
            const StereoPair large_g = one / (one + tenth);
            s.fold_norm = select(lt(g, one), small_g, large_g);
        }
    }

    const StereoPair x = n.in(0);
    if (mode == kShaperSaturate) {
        n.output = ((s.shape + one) * x) / ((vabs(x) * s.shape) + one);
    } else if (mode == kShaperSineFold) {
        const StereoPair g = s.shape;
        // Not symmetric: (g + 0.1) x - g x^2 folds the negative half harder.
        const StereoPair v = ((g + tenth) - (g * x)) * x;
        n.output = s.fold_norm * vec_sin(v);
    }
}

}  // namespace auralith
