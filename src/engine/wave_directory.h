// The recorded waves found in the sound bank, by number.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/stereo_pair.h"
#include "song/song_image.h"

namespace auralith {

struct WaveDirectory {
    uint32_t wave_length[kMaxWaves] = {};     // in StereoPairs
    const StereoPair* wave_data[kMaxWaves] = {};
    // Frames at the end of a wave that have no storage: a bank that ends
    // inside a wave holds only its beginning, and the rest plays as zeros.
    // wave_data[k] holds wave_length[k] - wave_missing[k] frames.
    uint32_t wave_missing[kMaxWaves] = {};
    // Owns the frames the pointers above refer to.
    std::vector<std::shared_ptr<const std::vector<StereoPair>>> storage;
};

}  // namespace auralith
