// Reading an input that may be standard input ("-") or a file.
#include "platform/standard_input.h"

#include <cstdint>

#include "platform/safe_output.h"
#include "platform/windows/utf8.h"

namespace auralith {

std::optional<std::vector<uint8_t>> read_standard_input(std::string* why) {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(input, chunk, sizeof chunk, &got, nullptr)) {
            const DWORD error = GetLastError();
            if (error == ERROR_BROKEN_PIPE) return bytes;  // the writer closed the pipe: the end
            if (why != nullptr) *why = system_error_text(error);
            return std::nullopt;
        }
        if (got == 0) return bytes;
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
}

std::string input_name(const std::string& path) { return path == kStandardStream ? "standard input" : path; }

}  // namespace auralith
