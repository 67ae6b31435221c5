// Shared two-lane noise generator and the sine, exp2 and log2 approximations.
#pragma once

#include <cstdint>

#include "engine/stereo_pair.h"

namespace auralith {

// The pair constants every kind uses. Most are short forms whose low mantissa
// bits are zero (0.10000002384185791 rather than 0.1): these exact values are
// part of the sound, so code names them here instead of writing 0.1.
namespace k {
inline constexpr double minus_one = -1.0;
inline constexpr double eighth = 0.125;
inline constexpr double half = 0.5;
inline constexpr double three_quarters = 0.75;
inline constexpr double one = 1.0;
inline constexpr double two = 2.0;
inline constexpr double four = 4.0;
inline constexpr double thirty_two = 32.0;
inline constexpr double one_28 = 128.0;
inline constexpr double sample_scale = 32768.0;
inline constexpr double six = 6.0;
inline constexpr double ten = 10.0;
inline constexpr double sixty = 60.0;
inline constexpr double a440 = 440.0;
inline constexpr double sin_p = 0.22499990463256836;
inline constexpr double pink_scale = 0.19999992847442627;
inline constexpr double tenth = 0.10000002384185791;
inline constexpr double hundredth = 0.009999997913837433;
inline constexpr double thousandth = 0.0010000001639127731;
inline constexpr double twelfth = 0.08333331346511841;
inline constexpr double sample_rate = 44100.0;
inline constexpr double level_decay = 0.9999475479125977;
inline constexpr double small = 1.0000003385357559e-05;
inline constexpr double long_stage = 418381.75;
inline constexpr double minus_ten = -10.0;
inline constexpr double two_pow_minus_16 = 1.52587890625e-05;
inline constexpr double near_one = 0.997650146484375;
inline constexpr double pink_low_in = 0.09904599189758301;
inline constexpr double pink_mid_pole = 0.9629998207092285;
inline constexpr double pink_mid_in = 0.29651640355587006;
inline constexpr double pink_high_pole = 0.570000171661377;
inline constexpr double pink_high_in = 1.0526914596557617;
inline constexpr double pink_direct = 0.1847999095916748;
inline constexpr double time_unit = 5644.796875;
inline constexpr double allpass_gain = 0.6179995536804199;
inline constexpr double reverb_dc_pole = 0.99432373046875;
inline constexpr double room_scale = 0.28125;
inline constexpr double room_offset = 0.703125;
inline constexpr double reverb_line = 1640.0;
inline constexpr double log2_e = 1.4426950408815173;
inline constexpr double ln_hundredth = -4.6051701859687455;
inline constexpr double pi = 3.1415926535846666;
inline constexpr double two_pi = 6.283185307169333;
inline constexpr double half_pi = 1.5707963267923333;
inline constexpr double detune = 0.998845100402832;
// 1 / detune, rounded to nearest once when the table was built.
inline constexpr double detune_inverse = 1.0011562349324257;
// The reverb's base line lengths, comb 1 to all-pass 12.
inline constexpr double reverb_lengths[12] = {1617.0, 1557.0, 1491.0, 1422.0, 1356.0, 1277.0,
                                              1188.0, 1116.0, 556.0,  441.0,  341.0,  225.0};
}  // namespace k

// (detune, 1 / detune): left a little flat, right a little sharp.
inline StereoPair detune_pair() { return pair(k::detune, k::detune_inverse); }

// The state of the shared noise generator: two 32-bit multiplicative
// generators (multiplier 16007), one per lane, whose outputs are crossed.
struct NoiseState {
    uint32_t x0 = 1;
    uint32_t x1 = 31337;
};

// The generator and the approximations below run per sample in many kinds;
// defined here, each call expands in place rather than costing a call and the
// caller's registers around it.

// Next noise pair, each lane a multiple of 2^-31 in [-1, 1).
inline StereoPair vec_noise(NoiseState& state) {
    // Only the low 32 bits of each product are ever used again, so the
    // signed 64-bit multiply of the original reduces to a u32 multiply.
    state.x0 = state.x0 * 16007u;
    state.x1 = state.x1 * 16007u;
    __m128i crossed = _mm_set_epi32(0, 0, static_cast<int32_t>(state.x0), static_cast<int32_t>(state.x1));
    return StereoPair{_mm_cvtepi32_pd(crossed)} * splat(4.656612873077393e-10);
}

// vec_sin of an r from -0 to 2 pi, without the reduction to one turn: there
// it takes off nothing (r / 2 pi below 1) or one turn where that quotient
// reaches 1, and then r is above pi and the fold to (-pi, pi] below takes
// off the same turn. So the bits are vec_sin's, in either rounding mode.
inline StereoPair vec_sin_of_turn(StereoPair r) {
    const StereoPair tau = splat(k::two_pi);
    r = select(lt(splat(k::pi), r), r - tau, r);  // (-pi, pi]
    StereoPair y = vabs(r) * (r * splat(-0.40528473456652137)) + r * splat(1.273239544723765);
    return (vabs(y) * y - y) * splat(k::sin_p) + y;
}

// Parabolic sine, within about 0.0011 of sin x.
inline StereoPair vec_sin(StereoPair x) {
    const StereoPair tau = splat(k::two_pi);
    return vec_sin_of_turn(x - vfloor(x / tau) * tau);  // [0, tau) first
}

// Polynomial 2^x; meaningful for integer parts -1022 to 1023. vec_exp2(0) is
// 0.9999999999708962, not 1.
inline StereoPair vec_exp2(StereoPair x) {
    __m128i n = _mm_cvttpd_epi32(x.v);  // truncates toward zero
    StereoPair f = x - StereoPair{_mm_cvtepi32_pd(n)};
    StereoPair q = splat(0.00015465324084118492) * f + splat(0.001339529154378738);
    q = q * f + splat(0.009618039911742926);
    q = q * f + splat(0.05550340654008323);
    q = q * f + splat(0.24022651101404335);
    q = q * f + splat(0.693147200072417);
    q = q * f + splat(0.9999999999708962);
    // 2^n without arithmetic: n + 1023 shifted into the exponent field.
    __m128i biased = _mm_add_epi32(n, _mm_set_epi32(0, 0, 1023, 1023));
    __m128i scale = _mm_slli_epi64(_mm_cvtepi32_epi64(biased), 52);
    return q * StereoPair{_mm_castsi128_pd(scale)};
}

// log2 x for positive normal x; exact at powers of two.
inline StereoPair vec_log2(StereoPair x) {
    __m128i bits = _mm_castpd_si128(x.v);
    const __m128i mantissa_bits = _mm_set1_epi64x(0x000FFFFFFFFFFFFFll);
    const __m128i exponent_one = _mm_set1_epi64x(0x3FF0000000000000ll);
    StereoPair m{_mm_castsi128_pd(_mm_or_si128(_mm_and_si128(bits, mantissa_bits), exponent_one))};
    // The exponent field (and, for negative inputs, the sign bit above it).
    __m128i shifted = _mm_srli_epi64(bits, 52);
    __m128i e32 = _mm_shuffle_epi32(shifted, _MM_SHUFFLE(3, 1, 2, 0));
    e32 = _mm_sub_epi32(e32, _mm_set1_epi32(1023));
    StereoPair e{_mm_cvtepi32_pd(e32)};
    const StereoPair one = splat(k::one);
    StereoPair t = (m - one) / (m + one);
    StereoPair s = t * t;
    StereoPair p = splat(0.41098153827988426) * s + splat(0.4021554831706453);
    p = p * s + splat(0.5775501462703687);
    p = p * s + splat(0.9617878060016665);
    p = p * s + splat(2.8853901278343983);
    return p * t + e;
}

}  // namespace auralith
