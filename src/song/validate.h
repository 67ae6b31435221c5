// Checks that a song image is safe to render: every word, track and pattern in range.
#pragma once

#include <cstdint>
#include <string>

#include "song/song_image.h"

namespace auralith {

// Empty when the engine can render the song safely, otherwise the first
// problem found, as a phrase (e.g. "node at word 57 has 17 inputs").
std::string validate_song(const SongImage& song);

// Whether a valid song has a sample player anywhere it can sound: only then
// does a missing sound bank matter.
bool song_plays_recorded_waves(const SongImage& song);

struct SongCounts {
    uint32_t shared_nodes = 0;          // built once
    uint32_t voice_nodes = 0;           // built for every voice that sounds
    uint32_t layers = 0;                // voice managers that take notes
    uint32_t max_voices = 0;            // their polyphony, added up
    uint16_t channels_with_events = 0;  // bit c: channel c has events
};

// What a valid song is made of; all zero for an invalid one.
SongCounts count_song(const SongImage& song);

}  // namespace auralith
