// The player's platform on this system: the real console, clock, keyboard and sound card.
#include "player/system_platform.h"

#include <windows.h>

#include "platform/cpu_features.h"
#include "platform/waveout_output.h"

namespace auralith {

namespace {

// Song titles are UTF-8, and the rendering line redraws itself with the
// terminal sequences "\r" and "ESC [ K", which a console shows only once told
// to. Both are settings of the console window, left as they are when the
// program runs without one.
void prepare_console() {
    SetConsoleOutputCP(CP_UTF8);
    for (const DWORD which : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        const HANDLE handle = GetStdHandle(which);
        DWORD mode = 0;
        if (GetConsoleMode(handle, &mode)) SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
}

}  // namespace

SystemPlatform::SystemPlatform()
    : out_(1), err_(2), platform_{out_, err_, clock_, false, false, {}, {}, {}, {}, {}} {
    prepare_console();
    platform_.stdout_is_terminal = is_terminal(1);
    platform_.stderr_is_terminal = is_terminal(2);
    platform_.cpu_has_sse41 = cpu_has_sse41;
    platform_.open_escape_key = [] { return open_escape_key(0); };
    platform_.open_audio = open_waveout_output;
    platform_.list_audio_devices = waveout_output_names;
    platform_.find_sound_bank = [](const std::string& command_line_bank, const SongImage& song) {
        return find_sound_bank(command_line_bank, song);
    };
}

}  // namespace auralith
