// The song inputs of the Windows player: song files (.aurs) only, since the
// song compiler and MIDI import are not part of its build.
#include "player/song_input.h"

#include "song/song_file.h"

namespace auralith {

SongInput load_song_input(const std::string& path) {
    SongLoad load = read_song_file(path);
    return {std::move(load.song), {}, load.error};
}

}  // namespace auralith
