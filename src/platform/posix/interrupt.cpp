// Ctrl-C and termination requests as a flag to poll, so play can end cleanly.
#include "platform/posix/interrupt.h"

#include <csignal>

namespace auralith {

namespace {

volatile std::sig_atomic_t requested = 0;

void on_signal(int) { requested = 1; }

}  // namespace

void watch_interrupts() {
    static const bool installed = [] {
        struct sigaction action {};
        action.sa_handler = on_signal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, nullptr);
        sigaction(SIGTERM, &action, nullptr);
        return true;
    }();
    (void)installed;
}

bool interrupt_requested() { return requested != 0; }

}  // namespace auralith
