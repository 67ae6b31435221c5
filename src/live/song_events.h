// A song's own events as live events, at the frames and in the order its offline render plays them.
#pragma once

#include <cstdint>
#include <vector>

#include "live/live_engine.h"
#include "song/song_image.h"

namespace auralith {

struct TimedLiveEvent {
    uint64_t frame;  // from the song's start
    LiveEvent event; // its frame unused
};

// Every event the render of `song` fires, at its tick's first frame: tick by
// tick, track by track in list order, each track's events in order. Played
// into a LiveEngine loaded with the song, they give the offline render.
std::vector<TimedLiveEvent> song_events(const SongImage& song);

}  // namespace auralith
