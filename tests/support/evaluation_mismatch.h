// Where two ways of evaluating a song first differ, as a failure message.
#pragma once

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>

#include "engine/render.h"

namespace auralith::testing {

inline std::string float_text(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    std::ostringstream out;
    out << f << " (0x" << std::hex << bits << ')';
    return out.str();
}

// A mismatch as both lanes' values and bits, each way.
inline std::string mismatch_text(const EvaluationMismatch& m) {
    return "frame " + std::to_string(m.frame) + ": node by node " + float_text(m.pulled[0]) + ", " +
           float_text(m.pulled[1]) + "; flat order " + float_text(m.flat[0]) + ", " + float_text(m.flat[1]);
}

}  // namespace auralith::testing
