// Any song input the player takes: a song file (.aurs), a MIDI file or a song source, told apart by their bytes.
#pragma once

#include <string>
#include <vector>

#include "song/song_image.h"

namespace auralith {

struct SongInput {
    SongImage song;
    std::vector<std::string> warnings;  // from compiling or importing, one line each
    std::string error;                  // one line naming the file, empty on success
    bool ok() const { return error.empty(); }
};

// A RIFF file is read as a song file and a file that starts "MThd" is
// imported with the built-in General MIDI set; anything else is compiled as
// a song source, or refused as a song file when it is neither text nor named
// .yaml. The song that comes out is valid, as a song file read would be.
SongInput load_song_input(const std::string& path);

}  // namespace auralith
