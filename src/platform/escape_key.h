// The Escape key, read from the terminal or console without waiting for Enter.
#pragma once

#include <memory>

namespace auralith {

class EscapeKey {
public:
    virtual ~EscapeKey() = default;
    // True when Escape was pressed since the last call. Never waits.
    virtual bool pressed() = 0;
};

// Where there is no keyboard to read: never pressed.
class NoEscapeKey final : public EscapeKey {
public:
    bool pressed() override { return false; }
};

// Reads keys from the terminal `fd` in non-canonical, no-echo mode with reads
// that return at once, for as long as the returned object lives. The
// terminal's settings are put back when it is destroyed, when the program
// exits, and when a signal ends the program (Ctrl-C, a hang-up, a crash).
// Output processing and Ctrl-C stay on, so line ends and interrupts behave as
// usual.
//
// Returns a NoEscapeKey when `fd` is no terminal, when the program runs in the
// background of its terminal (changing the settings there would stop it), or
// when another reader is already open.
//
// On Windows `fd` is the console's input: its key events are read, so only
// keys pressed while the console window has the focus count; line input and
// echo are off while the object lives.
std::unique_ptr<EscapeKey> open_escape_key(int fd);

// POSIX terminals: scans bytes read from a terminal for a press of Escape on its own. The
// arrow, function and editing keys send sequences that start with ESC '[' or
// ESC 'O'; those are not Escape.
bool contains_escape_press(const unsigned char* bytes, long count);

}  // namespace auralith
