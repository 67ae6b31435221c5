// auralith: renders a song, plays it through the sound card while it renders,
// and saves it as a WAV file.
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "platform/windows/utf8.h"
#include "player/player.h"
#include "player/system_platform.h"

namespace {

// The command line as the system keeps it, in UTF-16, so that file names
// outside the ANSI code page arrive intact; the program works in UTF-8.
std::vector<std::string> utf8_arguments() {
    std::vector<std::string> args;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return args;
    for (int i = 1; i < count; ++i) args.push_back(auralith::narrow(wide[i]));
    LocalFree(wide);
    return args;
}

}  // namespace

int main() {
    auralith::SystemPlatform platform;
    return auralith::player_main(utf8_arguments(), AURALITH_VERSION, platform.get());
}
