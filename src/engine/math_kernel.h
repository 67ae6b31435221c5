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

// Next noise pair, each lane a multiple of 2^-31 in [-1, 1).
StereoPair vec_noise(NoiseState& state);

// Parabolic sine, within about 0.0011 of sin x.
StereoPair vec_sin(StereoPair x);

// Polynomial 2^x; meaningful for integer parts -1022 to 1023. vec_exp2(0) is
// 0.9999999999708962, not 1.
StereoPair vec_exp2(StereoPair x);

// log2 x for positive normal x; exact at powers of two.
StereoPair vec_log2(StereoPair x);

}  // namespace auralith
