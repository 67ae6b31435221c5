// Reading an input that may be standard input ("-") or a file.
#include "platform/standard_input.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/safe_output.h"

namespace auralith {

std::optional<std::vector<uint8_t>> read_standard_input(std::string* why) {
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (got == 0) return bytes;
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            if (why != nullptr) *why = std::strerror(errno);
            return std::nullopt;
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
}

std::string input_name(const std::string& path) { return path == kStandardStream ? "standard input" : path; }

}  // namespace auralith
