// Text to standard output and standard error, and a fake that keeps it.
#include "platform/console.h"

#include <io.h>
#include <windows.h>

#include <algorithm>

namespace auralith {

namespace {
HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }
}  // namespace

// Straight to the handle, past the C library's text mode: the bytes are
// written as they are, "\n" stays "\n".
void FdConsole::write(std::string_view text) {
    const HANDLE handle = handle_of(fd_);
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return;
    while (!text.empty()) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(text.size(), 1u << 20));
        if (!WriteFile(handle, text.data(), chunk, &written, nullptr) || written == 0) return;
        text.remove_prefix(written);
    }
}

bool is_terminal(int fd) {
    DWORD mode = 0;
    const HANDLE handle = handle_of(fd);
    return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode) != 0;
}

}  // namespace auralith
