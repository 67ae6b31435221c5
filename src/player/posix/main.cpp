// auralith: renders a song, plays it through the sound card while it renders,
// and saves it as a WAV file.
#include <csignal>
#include <string>
#include <vector>

#include "player/player.h"
#include "player/system_platform.h"

int main(int argc, char** argv) {
    // Writing the console into a pipe that was closed (`auralith | head`)
    // must not end the program before the song is saved.
    std::signal(SIGPIPE, SIG_IGN);
    auralith::SystemPlatform platform;
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return auralith::player_main(args, AURALITH_VERSION, platform.get());
}
