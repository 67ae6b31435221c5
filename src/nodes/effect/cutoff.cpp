// Where a filter's cutoff sits: a control value, its square, or the voice's pitch.
#include "nodes/effect/cutoff.h"

#include "engine/engine.h"

namespace auralith {

StereoPair cutoff_from_input(const Engine& engine, StereoPair x, uint16_t word) {
    const StereoPair upper = splat(k::near_one);
    if ((word & kKeyTrack) != 0) return splat(k::two) * engine.current_voice->increment;
    if ((word & kSquaredCutoff) != 0) return clamp(x * x, zero_pair(), upper);
    const StereoPair one = splat(k::one);
    return vmin(one / vec_exp2((one - x) * splat(k::ten)), upper);
}

}  // namespace auralith
