// Reading a whole input file of the authoring tools, with a reason when it cannot be read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/standard_input.h"

namespace auralith::authoring {

// The file's bytes, or nothing with `why` set ("No such file or directory",
// "it is a directory", ...); "-" reads standard input. Never throws: a directory or a device named where
// a file is wanted is an answer, not a crash; a device or FIFO is refused before it is opened. An input
// of more than `limit` bytes is refused too, a file before it is read.
std::optional<std::vector<uint8_t>> read_file_bytes(const std::string& path, std::string* why = nullptr,
                                                    uint64_t limit = kMaxSongInputBytes);

}  // namespace auralith::authoring
