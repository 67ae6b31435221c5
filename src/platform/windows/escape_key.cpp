// The Escape key, read from the console's input events.
#include "platform/escape_key.h"

#include <io.h>
#include <windows.h>

namespace auralith {

namespace {

// Keys reach a console's input only while its window has the focus, so a
// key meant for another window is never taken for ours (unlike asking for the
// key's state, which sees every key of the desktop). The events are taken out
// of the input, so the keys pressed while the song plays do not show up at
// the prompt afterwards.
class ConsoleEscapeKey final : public EscapeKey {
public:
    explicit ConsoleEscapeKey(HANDLE input) : input_(input) {}

    bool pressed() override {
        bool escape = false;
        INPUT_RECORD records[64];
        DWORD waiting = 0;
        // Only what is already there is read: ReadConsoleInput would wait.
        while (GetNumberOfConsoleInputEvents(input_, &waiting) && waiting > 0) {
            DWORD count = 0;
            if (!ReadConsoleInputW(input_, records, waiting < 64 ? waiting : 64, &count) || count == 0) break;
            for (DWORD i = 0; i < count; ++i) {
                const INPUT_RECORD& r = records[i];
                if (r.EventType == KEY_EVENT && r.Event.KeyEvent.bKeyDown &&
                    r.Event.KeyEvent.wVirtualKeyCode == VK_ESCAPE)
                    escape = true;
            }
        }
        return escape;
    }

private:
    HANDLE input_;
};

}  // namespace

std::unique_ptr<EscapeKey> open_escape_key(int fd) {
    const HANDLE input = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    DWORD mode = 0;
    // Input from a file or a pipe has no keys to press.
    if (input == INVALID_HANDLE_VALUE || input == nullptr || !GetConsoleMode(input, &mode))
        return std::make_unique<NoEscapeKey>();
    return std::make_unique<ConsoleEscapeKey>(input);
}

}  // namespace auralith
