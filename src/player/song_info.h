// What `auralith --info` says about a song: its texts, length, tempo and size.
#pragma once

#include <string>

#include "song/song_image.h"

namespace auralith {

// Lines of "Name    : value" for a valid song.
std::string song_info_text(const SongImage& song);

}  // namespace auralith
