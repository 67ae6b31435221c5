// Checks that a song image is safe to render: every word, track and pattern in range.
#pragma once

#include <string>

#include "song/song_image.h"

namespace auralith {

// Empty when the engine can render the song safely, otherwise the first
// problem found, as a phrase (e.g. "node at word 57 has 17 inputs").
std::string validate_song(const SongImage& song);

// Whether a valid song has a sample player anywhere it can sound: only then
// does a missing sound bank matter.
bool song_plays_recorded_waves(const SongImage& song);

}  // namespace auralith
