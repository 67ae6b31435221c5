// Reading an input that may be standard input ("-") or a file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace auralith {

// All of standard input, or nothing with `why` set.
std::optional<std::vector<uint8_t>> read_standard_input(std::string* why = nullptr);

// How messages name an input: "standard input" for "-", else the path.
std::string input_name(const std::string& path);

}  // namespace auralith
