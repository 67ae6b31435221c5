// The recorded waves found in the sound bank, by number.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/stereo_pair.h"

namespace auralith {

inline constexpr int kMaxWaves = 512;

struct WaveDirectory {
    uint32_t wave_length[kMaxWaves] = {};     // in StereoPairs
    const StereoPair* wave_data[kMaxWaves] = {};
    // Owns the frames the pointers above refer to.
    std::vector<std::shared_ptr<const std::vector<StereoPair>>> storage;
};

}  // namespace auralith
