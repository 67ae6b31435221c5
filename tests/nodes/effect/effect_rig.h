// Effect kinds under test: inputs set sample by sample, outputs read back.
#pragma once

#include <limits>

#include "support/rig.h"

namespace auralith::testing {

// A Rig whose signal inputs ("feeds") the test sets before each sample; each
// starts at (0, 0).
struct EffectRig : Rig {
    Ref feed() { return knob(); }
};

inline constexpr double kInf = std::numeric_limits<double>::infinity();
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

inline bool same_bits(StereoPair a, StereoPair b) {
    return bits_of(left(a)) == bits_of(left(b)) && bits_of(right(a)) == bits_of(right(b));
}

}  // namespace auralith::testing
