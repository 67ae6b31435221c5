// Output files that are written whole or not at all, and never in place of an input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace auralith {

// The name that stands for standard output (as output) or standard input (as input).
inline constexpr const char* kStandardStream = "-";

// A run of bytes to write; a file is written from one or more of them.
struct OutputBytes {
    const void* data;
    size_t size;
};

// Checks, before any work is done, that `path` can take the output:
// standard output, an existing device or FIFO, or a file whose folder exists
// and is writable, that is no folder itself and is none of `inputs` (the
// same file under any name). Empty when it can, otherwise one line naming
// the file and the reason.
std::string check_output_path(const std::string& path, const std::vector<std::string>& inputs);

// Writes the pieces in order to `path`. A regular file (or a new one) is
// written to a temporary file beside it, which is then renamed over it, so
// the target holds either its old bytes or all the new ones; the temporary
// file is removed on every failure and when SIGINT, SIGTERM or SIGHUP ends
// the process meanwhile. An existing device or FIFO is written directly and
// is never replaced or removed. "-" writes to standard output. Empty on
// success, otherwise "PATH: cannot be written (REASON)".
std::string write_output_file(const std::string& path, const std::vector<OutputBytes>& pieces);
std::string write_output_file(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace auralith
