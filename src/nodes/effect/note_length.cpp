// Musical note lengths at the song's tempo, for delays and the arpeggiator.
#include "nodes/effect/note_length.h"

#include "engine/engine.h"

namespace auralith {

namespace {
// Lengths in beats, stored as floats.
constexpr float kNoteLengths[33] = {
    1.0f / 32, 1.0f / 24, 3.0f / 64, 1.0f / 16, 1.0f / 12, 3.0f / 32, 1.0f / 8, 1.0f / 6, 3.0f / 16,
    1.0f / 4,  1.0f / 3,  3.0f / 8,  1.0f / 2,  2.0f / 3,  3.0f / 4,  1.0f,     4.0f / 3, 3.0f / 2,
    2.0f,      8.0f / 3,  3.0f,      4.0f,      6.0f,      1.5f,      2.5f,      3.5f,     4.5f,
    5.5f,      6.5f,      7.5f,      3.0f,      5.0f,      7.0f};
}  // namespace

StereoPair tempo_note_length(const Engine& engine, StereoPair x) {
    const StereoPair limited = clamp(x, zero_pair(), splat(k::one)) * splat(k::thirty_two);
    const __m128i index = _mm_cvttpd_epi32(limited.v);
    const int left_index = _mm_cvtsi128_si32(index);
    const int right_index = _mm_cvtsi128_si32(_mm_srli_si128(index, 4));
    const StereoPair beats = pair(kNoteLengths[left_index], kNoteLengths[right_index]);
    return beats * splat(k::sixty) * splat(k::sample_rate) / engine.tempo_pair;
}

}  // namespace auralith
