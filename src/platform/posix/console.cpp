// Text to standard output and standard error, and a fake that keeps it.
#include "platform/console.h"

#include <unistd.h>

#include <cerrno>

namespace auralith {

void FdConsole::write(std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd_, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text.remove_prefix(static_cast<size_t>(n));
    }
}

bool is_terminal(int fd) { return ::isatty(fd) == 1; }

}  // namespace auralith
