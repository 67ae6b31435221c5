// Noise whose colour fades from white (0) to pink (1).
#include "engine/engine.h"
#include "engine/evaluation.h"
#include "engine/math_kernel.h"
#include "nodes/source/source_kinds.h"

namespace auralith {

namespace {

// Three one-pole sections and a direct term: an economy pink filter.
struct PinkState {
    StereoPair pink_low;   // pole 0.99765, about 425 samples
    StereoPair pink_mid;   // pole 0.963
    StereoPair pink_high;  // pole 0.57
};

}  // namespace

void step_noise(Node& n, Engine& e) {
    auto& s = state_of<PinkState>(n);

    // One draw from the shared generator per evaluation, whatever the colour.
    const StereoPair w = vec_noise(e.noise);
    const StereoPair m = n.in(0);
    StereoPair y = w;
    // The filter holds while the colour is +0.0 in both lanes; a -0.0 lane
    // counts as coloured.
    if (!all_bits_zero(m)) {
        s.pink_low = s.pink_low * splat(k::near_one) + w * splat(k::pink_low_in);
        s.pink_mid = w * splat(k::pink_mid_in) + splat(k::pink_mid_pole) * s.pink_mid;
        s.pink_high = s.pink_high * splat(k::pink_high_pole) + w * splat(k::pink_high_in);
        StereoPair p = (((s.pink_low + s.pink_mid) + s.pink_high) + w * splat(k::pink_direct)) * splat(k::pink_scale);
        p = vmax(splat(k::minus_one), vmin(splat(k::one), p));
        // Colours beyond 0 and 1 extrapolate.
        y = (p - w) * m + w;
    }
    n.output = y * n.in(1);
}

}  // namespace auralith
