// Reading an input that may be standard input ("-") or a file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace auralith {

// The most any song input may hold: a song file (its own limit), a song
// source or a MIDI file; far above any real one (a song holds at most a
// million events), low enough that a stray stream or a multi-gigabyte file
// is refused instead of filling memory.
inline constexpr uint64_t kMaxSongInputBytes = uint64_t{256} << 20;

// What `why` says of an input that holds more than `limit` bytes.
std::string too_large_text(uint64_t limit);

// All of standard input, or nothing with `why` set. No more than `limit`
// bytes are kept: one more, and the input is refused (too_large_text).
std::optional<std::vector<uint8_t>> read_standard_input(std::string* why = nullptr,
                                                        uint64_t limit = kMaxSongInputBytes);

// How messages name an input: "standard input" for "-", else the path.
std::string input_name(const std::string& path);

}  // namespace auralith
