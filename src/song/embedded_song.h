// The song the player plays when it is given none.
#pragma once

#include "song/song_image.h"

namespace auralith {

SongImage embedded_song();

}  // namespace auralith
