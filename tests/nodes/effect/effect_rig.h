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

}  // namespace auralith::testing
