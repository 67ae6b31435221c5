// Reading and writing the two lanes of a work buffer at their own entries.
#pragma once

#include <cstdint>

#include "engine/stereo_pair.h"

namespace auralith {

// Entry indexes of the left and right lane. A lane whose position is NaN,
// infinite or beyond 32 bits truncates to INT32_MIN, which no check accepts.
struct LaneIndex {
    int32_t left;
    int32_t right;
};

inline LaneIndex truncate_lanes(StereoPair position) {
    const __m128i i = _mm_cvttpd_epi32(position.v);
    return {_mm_cvtsi128_si32(i), _mm_cvtsi128_si32(_mm_srli_si128(i, 4))};
}

// Lane 0 from the double at `left`, lane 1 from the double at `right`: each
// lane's place in a buffer of pairs (the left lane of entry p is double 2p,
// the right lane 2p + 1). Both must lie in the buffer.
inline StereoPair load_lanes(const double* left, const double* right) {
    return {_mm_loadh_pd(_mm_load_sd(left), right)};
}
inline void store_lanes(double* left, double* right, StereoPair value) {
    _mm_storel_pd(left, value.v);
    _mm_storeh_pd(right, value.v);
}

// Entry indexes that come from signal values: a lane whose index lies
// outside the buffer's `entries` reads 0, and is not written.
inline bool index_in(int32_t i, uint32_t entries) { return static_cast<uint32_t>(i) < entries; }

inline StereoPair load_lanes_checked(const StereoPair* buffer, uint32_t entries, LaneIndex at) {
    const auto* d = reinterpret_cast<const double*>(buffer);
    const double l = index_in(at.left, entries) ? d[2 * at.left] : 0.0;
    const double r = index_in(at.right, entries) ? d[2 * at.right + 1] : 0.0;
    return pair(l, r);
}
inline void store_lanes_checked(StereoPair* buffer, uint32_t entries, LaneIndex at, StereoPair value) {
    auto* d = reinterpret_cast<double*>(buffer);
    if (index_in(at.left, entries)) d[2 * at.left] = left(value);
    if (index_in(at.right, entries)) d[2 * at.right + 1] = right(value);
}

}  // namespace auralith
