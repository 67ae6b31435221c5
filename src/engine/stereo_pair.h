// Two-lane double arithmetic: the unit of every signal, parameter and state.
#pragma once

#include <smmintrin.h>

#include <cstdint>

namespace auralith {

// Lane 0 is left, lane 1 is right. Every operation is one SSE instruction, so
// an expression rounds exactly as it is written, one operation at a time.
struct alignas(16) StereoPair {
    __m128d v;
};

inline StereoPair pair(double left, double right) { return {_mm_set_pd(right, left)}; }
inline StereoPair splat(double x) { return {_mm_set1_pd(x)}; }
inline StereoPair zero_pair() { return {_mm_setzero_pd()}; }
inline double left(StereoPair a) { return _mm_cvtsd_f64(a.v); }
inline double right(StereoPair a) { return _mm_cvtsd_f64(_mm_unpackhi_pd(a.v, a.v)); }
inline double lane(StereoPair a, int i) { return i == 0 ? left(a) : right(a); }

inline StereoPair operator+(StereoPair a, StereoPair b) { return {_mm_add_pd(a.v, b.v)}; }
inline StereoPair operator-(StereoPair a, StereoPair b) { return {_mm_sub_pd(a.v, b.v)}; }
inline StereoPair operator*(StereoPair a, StereoPair b) { return {_mm_mul_pd(a.v, b.v)}; }
inline StereoPair operator/(StereoPair a, StereoPair b) { return {_mm_div_pd(a.v, b.v)}; }
inline StereoPair& operator+=(StereoPair& a, StereoPair b) { return a = a + b; }
inline StereoPair& operator-=(StereoPair& a, StereoPair b) { return a = a - b; }
inline StereoPair& operator*=(StereoPair& a, StereoPair b) { return a = a * b; }

// a + b where a's NaN comes out when both lanes are NaN. A plain + lets the
// compiler swap the operands, which gives the same sum but, with two NaNs, the
// other payload; this one is pinned to the written order. b may be read
// straight from memory (a pair is always 16-byte aligned).
inline StereoPair add_keep_order(StereoPair a, StereoPair b) {
    __asm__("addpd %1, %0" : "+x"(a.v) : "xm"(b.v));
    return a;
}
// a * b, likewise.
inline StereoPair mul_keep_order(StereoPair a, StereoPair b) {
    __asm__("mulpd %1, %0" : "+x"(a.v) : "xm"(b.v));
    return a;
}

// The processor's min and max, operands in the written order: when either is
// NaN, or both are zeros, the result is the second operand. std::min/std::max
// differ on exactly those cases and must not be used on signals.
inline StereoPair vmin(StereoPair a, StereoPair b) { return {_mm_min_pd(a.v, b.v)}; }
inline StereoPair vmax(StereoPair a, StereoPair b) { return {_mm_max_pd(a.v, b.v)}; }
// Limit to at most `hi`, then to at least `lo`.
inline StereoPair clamp(StereoPair x, StereoPair lo, StereoPair hi) { return vmax(vmin(x, hi), lo); }

inline StereoPair sign_mask() { return {_mm_set1_pd(-0.0)}; }
inline StereoPair vabs(StereoPair a) { return {_mm_andnot_pd(sign_mask().v, a.v)}; }
inline StereoPair vneg(StereoPair a) { return {_mm_xor_pd(sign_mask().v, a.v)}; }
inline StereoPair vsqrt(StereoPair a) { return {_mm_sqrt_pd(a.v)}; }
// Rounds toward minus infinity whatever the thread's rounding mode.
inline StereoPair vfloor(StereoPair a) { return {_mm_floor_pd(a.v)}; }
inline StereoPair swap_lanes(StereoPair a) { return {_mm_shuffle_pd(a.v, a.v, 1)}; }

// Lane masks: all ones where the comparison holds, all zeros elsewhere.
inline StereoPair lt(StereoPair a, StereoPair b) { return {_mm_cmplt_pd(a.v, b.v)}; }
inline StereoPair le(StereoPair a, StereoPair b) { return {_mm_cmple_pd(a.v, b.v)}; }
inline StereoPair gt(StereoPair a, StereoPair b) { return {_mm_cmpgt_pd(a.v, b.v)}; }
inline StereoPair ge(StereoPair a, StereoPair b) { return {_mm_cmpge_pd(a.v, b.v)}; }
inline StereoPair eq(StereoPair a, StereoPair b) { return {_mm_cmpeq_pd(a.v, b.v)}; }
// Not equal; a NaN lane counts as not equal.
inline StereoPair neq(StereoPair a, StereoPair b) { return {_mm_cmpneq_pd(a.v, b.v)}; }

inline StereoPair mask_and(StereoPair a, StereoPair b) { return {_mm_and_pd(a.v, b.v)}; }
inline StereoPair mask_or(StereoPair a, StereoPair b) { return {_mm_or_pd(a.v, b.v)}; }
inline StereoPair mask_xor(StereoPair a, StereoPair b) { return {_mm_xor_pd(a.v, b.v)}; }
// (not a) and b
inline StereoPair mask_andnot(StereoPair a, StereoPair b) { return {_mm_andnot_pd(a.v, b.v)}; }
inline StereoPair all_ones_mask() {
    __m128i ones = _mm_set1_epi32(-1);
    return {_mm_castsi128_pd(ones)};
}

// Per lane: `if_set` where the mask is set, `otherwise` elsewhere.
inline StereoPair select(StereoPair mask, StereoPair if_set, StereoPair otherwise) {
    return {_mm_blendv_pd(otherwise.v, if_set.v, mask.v)};
}
inline bool any_lane(StereoPair mask) { return _mm_movemask_pd(mask.v) != 0; }
inline bool all_lanes(StereoPair mask) { return _mm_movemask_pd(mask.v) == 3; }
// True when all 128 bits are zero (a lane holding -0.0 is not zero here).
inline bool all_bits_zero(StereoPair a) {
    __m128i bits = _mm_castpd_si128(a.v);
    return _mm_testz_si128(bits, bits) != 0;
}

// Bit-exact view of both lanes, for tests and comparisons.
inline uint64_t bits_of(double x) {
    uint64_t b;
    __builtin_memcpy(&b, &x, sizeof b);
    return b;
}

}  // namespace auralith
