// Shared two-lane noise generator and the sine, exp2 and log2 approximations.
#include "engine/math_kernel.h"

namespace auralith {

StereoPair vec_noise(NoiseState& state) {
    // Only the low 32 bits of each product are ever used again, so the
    // signed 64-bit multiply of the original reduces to a u32 multiply.
    state.x0 = state.x0 * 16007u;
    state.x1 = state.x1 * 16007u;
    __m128i crossed = _mm_set_epi32(0, 0, static_cast<int32_t>(state.x0), static_cast<int32_t>(state.x1));
    return StereoPair{_mm_cvtepi32_pd(crossed)} * splat(4.656612873077393e-10);
}

StereoPair vec_sin(StereoPair x) {
    const StereoPair tau = splat(k::two_pi);
    const StereoPair pi = splat(k::pi);
    StereoPair r = x - vfloor(x / tau) * tau;  // [0, tau)
    r = select(lt(pi, r), r - tau, r);         // (-pi, pi]
    StereoPair y = vabs(r) * (r * splat(-0.40528473456652137)) + r * splat(1.273239544723765);
    return (vabs(y) * y - y) * splat(k::sin_p) + y;
}

StereoPair vec_exp2(StereoPair x) {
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

StereoPair vec_log2(StereoPair x) {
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
