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
// The console's input mode before the keys were taken one by one, put back
// when the reader goes and when Ctrl-C or closing the window ends the program.
HANDLE g_input = nullptr;
DWORD g_saved_mode = 0;

BOOL WINAPI put_back_mode(DWORD) {
    SetConsoleMode(g_input, g_saved_mode);
    return FALSE;  // the program ends as it would have
}

class ConsoleEscapeKey final : public EscapeKey {
public:
    // Line input waits for Enter and echoes what is typed; the keys are
    // wanted one at a time and unseen (Wine's console on a Unix terminal
    // hands them on only so). Ctrl-C stays on.
    ConsoleEscapeKey(HANDLE input, DWORD mode) : input_(input) {
        g_input = input;
        g_saved_mode = mode;
        SetConsoleCtrlHandler(put_back_mode, TRUE);
        SetConsoleMode(input, mode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT));
    }
    ~ConsoleEscapeKey() override {
        SetConsoleMode(input_, g_saved_mode);
        SetConsoleCtrlHandler(put_back_mode, FALSE);
    }

    bool pressed() override {
        bool escape = false;
        INPUT_RECORD records[64];
        DWORD waiting = 0;
        // Only what is already there is read: ReadConsoleInput would wait.
        // The input handle is signalled while it holds events; asking so is
        // also what makes Wine's console fetch keys from a Unix terminal.
        while (WaitForSingleObject(input_, 0) == WAIT_OBJECT_0 &&
               GetNumberOfConsoleInputEvents(input_, &waiting) && waiting > 0) {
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
    return std::make_unique<ConsoleEscapeKey>(input, mode);
}

}  // namespace auralith
