// Where a filter's cutoff sits, and how many sections it cascades.
#pragma once

#include <cstdint>

#include "engine/stereo_pair.h"

namespace auralith {

class Engine;

// Filter parameter-word bits shared by the biquad and the state-variable filter.
inline constexpr uint16_t kSquaredCutoff = 1u << 6;
inline constexpr uint16_t kKeyTrack = 1u << 7;

// The cutoff as a fraction of the Nyquist frequency (1.0 = 22050 Hz), per lane.
//   key_track:      twice the current voice's increment (cycles per sample), so
//                   the cutoff sits on the voice's note; no upper limit.
//   squared_cutoff: x squared, clamped to [0, 0.997650146484375].
//   otherwise:      1 / 2^((1 - x) * 10), at most 0.997650146484375: ten octaves
//                   from 1/1024 of Nyquist (x = 0) to just below it (x = 1).
// Control rate only: it calls the exp2 approximation.
StereoPair cutoff_from_input(const Engine& engine, StereoPair x, uint16_t word);

// Sections in a cascade: twice the word's high byte, at least one. A byte
// above `max_stage_byte` asks for more sections than the node record holds
// and is limited to that byte.
inline int cascade_length(uint16_t word, int max_stage_byte) {
    int stage_byte = word >> 8;
    if (stage_byte > max_stage_byte) stage_byte = max_stage_byte;
    return stage_byte == 0 ? 1 : 2 * stage_byte;
}

}  // namespace auralith
