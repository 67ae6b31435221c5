// Reading an input that may be standard input ("-") or a file.
#include "platform/standard_input.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/safe_output.h"

namespace auralith {

std::string too_large_text(uint64_t limit) {
    return "larger than any song input (more than " + std::to_string(limit) + " bytes)";
}

std::optional<std::vector<uint8_t>> read_standard_input(std::string* why, uint64_t limit) {
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    for (;;) {
        // Never more than one byte past the limit: enough to know it is passed.
        const uint64_t room = limit - std::min<uint64_t>(limit, bytes.size()) + 1;
        const ssize_t got = ::read(STDIN_FILENO, chunk, static_cast<size_t>(std::min<uint64_t>(sizeof chunk, room)));
        if (got == 0) return bytes;
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            if (why != nullptr) *why = std::strerror(errno);
            return std::nullopt;
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
        if (bytes.size() > limit) {
            if (why != nullptr) *why = too_large_text(limit);
            return std::nullopt;
        }
    }
}

std::string input_name(const std::string& path) { return path == kStandardStream ? "standard input" : path; }

}  // namespace auralith
