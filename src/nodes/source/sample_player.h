// Recorded waves as node kinds: the wave source and the sample player.
#pragma once

#include <cstdint>

#include "engine/engine.h"
#include "engine/node.h"

namespace auralith {

// One wave of the directory as a node holds it. The wave source and the
// sample player keep it in the same slots, so the player copies it whole.
struct alignas(16) WaveRef {
    StereoPair length;         // L frames, in both lanes
    const StereoPair* data;    // the first `stored` frames of the wave
    uint64_t stored;           // frames held; frames from here to L read as zero
};

struct WaveSourceState {
    StereoPair unused[3];      // where the player keeps its position, start and rate
    WaveRef wave;
};

struct SamplePlayerState {
    StereoPair position;       // frames from `start`
    StereoPair start;          // the start frame
    StereoPair rate;           // frames per sample
    WaveRef wave;
};

// The wave's value at absolute frame position a, per lane, reading between
// frames by linear interpolation; the last frame interpolates towards frame 0.
// No frame outside the stored ones is ever read.
StereoPair wave_read(const WaveRef& wave, StereoPair a);

void step_wave_source(Node& n, Engine& e);
void step_sample_player(Node& n, Engine& e);

}  // namespace auralith
