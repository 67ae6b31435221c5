// What a program does on a processor without SSE4.1: the error text and the exit.
#include "platform/cpu_features.h"

#include <time.h>
#include <unistd.h>

// Everything in this file is built for the baseline instruction set: it runs
// before anything that needs SSE4.1 has been allowed to.
#define AURALITH_BASELINE __attribute__((target("no-sse4.1")))

namespace auralith {

AURALITH_BASELINE void exit_unless_sse41() {
    if (cpu_has_sse41()) return;
    const ssize_t written = write(STDOUT_FILENO, kNoSse41Text.data(), kNoSse41Text.size());
    (void)written;
    if (isatty(STDOUT_FILENO) == 1) {
        timespec pause{5, 0};
        while (nanosleep(&pause, &pause) != 0) {
        }
    }
    _exit(1);
}

namespace {
// 101 is the first priority open to programs: before every ordinary static
// initializer.
__attribute__((constructor(101))) AURALITH_BASELINE void check_processor_first() { exit_unless_sse41(); }
}  // namespace

}  // namespace auralith
