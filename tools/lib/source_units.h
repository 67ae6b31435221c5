// Times and frequencies written with a unit ("10ms", "1.5s", "800Hz", "2kHz"),
// turned into the input value whose mapping in the node kind comes nearest.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace auralith::authoring {

enum class Quantity { Time, Frequency };

struct UnitValue {
    Quantity quantity;
    double amount;  // seconds or hertz
};

// A decimal number with one of the units ms, s, Hz, kHz; nothing otherwise.
std::optional<UnitValue> parse_unit_value(std::string_view text);

struct UnitConversion {
    float value = 0.0f;
    std::string error;  // what is wrong, without the position; empty on success
};

// The input value for `input` of a node of `kind` whose parameter word(s) are
// `params` (the mapping may depend on a mode or a flag).
UnitConversion input_for_unit(const UnitValue& wanted, int kind, std::string_view input, uint32_t params);

}  // namespace auralith::authoring
