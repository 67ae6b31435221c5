// Musical note lengths at the song's tempo, for delays and the arpeggiator.
#pragma once

#include "engine/stereo_pair.h"

namespace auralith {

class Engine;

// A control value in [0, 1] picks one of 33 note lengths (1/32 beat to
// 7 beats; only 1.0 reaches the last); the result is that length in samples
// at the song tempo, per lane.
StereoPair tempo_note_length(const Engine& engine, StereoPair x);

}  // namespace auralith
