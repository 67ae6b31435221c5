// The Escape key, read from the terminal without waiting for Enter.
#include "platform/escape_key.h"

#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace auralith {

namespace {

constexpr unsigned char kEsc = 0x1B;

// Signals that end the program by default; the terminal is put back before
// they take effect.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr int kEndingSignalCount = sizeof kEndingSignals / sizeof kEndingSignals[0];

// The terminal is one per process, and signal handlers can only reach it
// through globals: this is the one reader's state.
struct TerminalState {
    int fd = -1;
    termios saved{};
    termios keys{};
    struct sigaction previous[kEndingSignalCount]{};
    bool handled[kEndingSignalCount]{};
    struct sigaction previous_cont{};
};
TerminalState g_terminal;
volatile sig_atomic_t g_active = 0;  // settings changed and not yet put back
std::atomic<bool> g_open{false};      // a reader exists
bool g_exit_hook_installed = false;

// Async-signal-safe: tcsetattr is.
void put_back_settings() {
    if (g_active) {
        g_active = 0;
        tcsetattr(g_terminal.fd, TCSANOW, &g_terminal.saved);
    }
}

void on_ending_signal(int signal_number) {
    const int saved_errno = errno;
    put_back_settings();
    for (int i = 0; i < kEndingSignalCount; ++i) {
        if (kEndingSignals[i] == signal_number) sigaction(signal_number, &g_terminal.previous[i], nullptr);
    }
    // Blocked while this handler runs: delivered with the previous action as
    // soon as it returns.
    raise(signal_number);
    errno = saved_errno;
}

// After Ctrl-Z and `fg` the shell has its own settings in place again.
void on_continue(int) {
    const int saved_errno = errno;
    if (g_active) tcsetattr(g_terminal.fd, TCSANOW, &g_terminal.keys);
    errno = saved_errno;
}

void install_handlers() {
    struct sigaction action {};
    action.sa_handler = on_ending_signal;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < kEndingSignalCount; ++i) {
        struct sigaction previous {};
        sigaction(kEndingSignals[i], nullptr, &previous);
        // A signal the caller chose to ignore (nohup) stays ignored.
        g_terminal.handled[i] = previous.sa_handler != SIG_IGN;
        if (!g_terminal.handled[i]) continue;
        sigaction(kEndingSignals[i], &action, &g_terminal.previous[i]);
    }
    struct sigaction cont {};
    cont.sa_handler = on_continue;
    sigemptyset(&cont.sa_mask);
    cont.sa_flags = SA_RESTART;
    sigaction(SIGCONT, &cont, &g_terminal.previous_cont);
}

void remove_handlers() {
    for (int i = 0; i < kEndingSignalCount; ++i) {
        if (g_terminal.handled[i]) sigaction(kEndingSignals[i], &g_terminal.previous[i], nullptr);
    }
    sigaction(SIGCONT, &g_terminal.previous_cont, nullptr);
}

class TerminalEscapeKey final : public EscapeKey {
public:
    ~TerminalEscapeKey() override {
        put_back_settings();
        remove_handlers();
        g_open.store(false);
    }

    bool pressed() override {
        bool escape = false;
        unsigned char bytes[64];
        for (;;) {
            const ssize_t n = ::read(g_terminal.fd, bytes, sizeof bytes);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            escape = contains_escape_press(bytes, n) || escape;
        }
        return escape;
    }
};

}  // namespace

bool contains_escape_press(const unsigned char* bytes, long count) {
    for (long i = 0; i < count; ++i) {
        if (bytes[i] != kEsc) continue;
        const bool sequence = i + 1 < count && (bytes[i + 1] == '[' || bytes[i + 1] == 'O');
        if (!sequence) return true;
    }
    return false;
}

std::unique_ptr<EscapeKey> open_escape_key(int fd) {
    if (::isatty(fd) != 1) return std::make_unique<NoEscapeKey>();
    // In the background of its terminal, changing the settings would stop the
    // program (SIGTTOU); a terminal that is not the controlling one has no
    // foreground and is fine.
    const pid_t foreground = tcgetpgrp(fd);
    if (foreground != -1 && foreground != getpgrp()) return std::make_unique<NoEscapeKey>();
    if (g_open.exchange(true)) return std::make_unique<NoEscapeKey>();

    termios saved{};
    if (tcgetattr(fd, &saved) != 0) {
        g_open.store(false);
        return std::make_unique<NoEscapeKey>();
    }
    g_terminal.fd = fd;
    g_terminal.saved = saved;
    g_terminal.keys = saved;
    g_terminal.keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    g_terminal.keys.c_cc[VMIN] = 0;  // reads return at once, with what is there
    g_terminal.keys.c_cc[VTIME] = 0;

    if (!g_exit_hook_installed) {
        std::atexit(put_back_settings);
        g_exit_hook_installed = true;
    }
    install_handlers();
    g_active = 1;  // before the change, so a signal in between still restores
    if (tcsetattr(fd, TCSANOW, &g_terminal.keys) != 0) {
        g_active = 0;
        remove_handlers();
        g_open.store(false);
        return std::make_unique<NoEscapeKey>();
    }
    return std::make_unique<TerminalEscapeKey>();
}

}  // namespace auralith
