// Scalars of the song source: numbers, constants, names, note lengths, hex bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace auralith::authoring {

// A constant as written: a decimal number, ".inf", "-.inf", ".nan",
// "f32:0x3F000000" (the exact bits), "12st" (semitones, 1/128 each) or
// "-6dB" (a level, 0.75 + dB / 128).
std::optional<float> parse_constant(std::string_view text);
// The shortest text that reads back as exactly the same bits.
std::string format_constant(float value);

// Decimal or 0x-prefixed hexadecimal, no sign.
std::optional<uint64_t> parse_unsigned(std::string_view text);
std::optional<int64_t> parse_signed(std::string_view text);
std::optional<double> parse_decimal(std::string_view text);

// Names of nodes and constants: a letter or '_', then letters, digits, '_', '.' and '-'.
bool is_name(std::string_view text);

std::string hex_bytes(const std::vector<uint8_t>& bytes);
std::optional<std::vector<uint8_t>> parse_hex_bytes(std::string_view text);

std::string base64_encode(const std::vector<uint8_t>& bytes);
std::optional<std::vector<uint8_t>> base64_decode(std::string_view text);

// A double-quoted YAML scalar for any valid UTF-8 text.
std::string yaml_quote(std::string_view text);

}  // namespace auralith::authoring
