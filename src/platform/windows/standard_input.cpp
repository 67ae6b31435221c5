// Reading an input that may be standard input ("-") or a file.
#include "platform/standard_input.h"

#include <algorithm>
#include <cstdint>

#include "platform/safe_output.h"
#include "platform/windows/utf8.h"

namespace auralith {

std::string too_large_text(uint64_t limit) {
    return "larger than any song input (more than " + std::to_string(limit) + " bytes)";
}

std::optional<std::vector<uint8_t>> read_standard_input(std::string* why, uint64_t limit) {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    for (;;) {
        DWORD got = 0;
        // Never more than one byte past the limit: enough to know it is passed.
        const uint64_t room = limit - std::min<uint64_t>(limit, bytes.size()) + 1;
        if (!ReadFile(input, chunk, static_cast<DWORD>(std::min<uint64_t>(sizeof chunk, room)), &got, nullptr)) {
            const DWORD error = GetLastError();
            if (error == ERROR_BROKEN_PIPE) return bytes;  // the writer closed the pipe: the end
            if (why != nullptr) *why = system_error_text(error);
            return std::nullopt;
        }
        if (got == 0) return bytes;
        bytes.insert(bytes.end(), chunk, chunk + got);
        if (bytes.size() > limit) {
            if (why != nullptr) *why = too_large_text(limit);
            return std::nullopt;
        }
    }
}

std::string input_name(const std::string& path) { return path == kStandardStream ? "standard input" : path; }

}  // namespace auralith
