// Plays a recorded wave once, forwards or backwards, at any pitch.
#include "nodes/source/sample_player.h"

#include "engine/evaluation.h"
#include "engine/math_kernel.h"

namespace auralith {

namespace {

// Frame i of the wave, or zero when i lies outside the stored frames: with a
// NaN, infinite or huge start or rate the index can be anything.
StereoPair frame_or_zero(const WaveRef& wave, int32_t i) {
    if (i < 0 || static_cast<uint64_t>(i) >= wave.stored) return zero_pair();
    return wave.data[i];
}

}  // namespace

StereoPair wave_read(const WaveRef& wave, StereoPair a) {
    const StereoPair L = wave.length;
    // A wave of length 0 has no frame: the value read is 0, also where a NaN
    // or infinite position would make the interpolation below NaN.
    if (all_bits_zero(L)) return zero_pair();
    StereoPair p = a;
    p = select(lt(p, zero_pair()), p + L, p);
    p = select(ge(p, L), p - L, p);
    const StereoPair floor_p = vfloor(p);
    const StereoPair f = p - floor_p;
    const StereoPair q = p + splat(k::one);
    // The truncating conversion gives the integer part whatever the rounding
    // mode, and INT32_MIN (read as zero) for NaN and out-of-range values.
    const __m128i i0 = _mm_cvttpd_epi32(floor_p.v);
    const __m128i i1 = _mm_cvttpd_epi32(mask_andnot(ge(q, L), q).v);
    const StereoPair x0 = {_mm_blend_pd(frame_or_zero(wave, _mm_cvtsi128_si32(i0)).v,
                                        frame_or_zero(wave, _mm_extract_epi32(i0, 1)).v, 2)};
    const StereoPair x1 = {_mm_blend_pd(frame_or_zero(wave, _mm_cvtsi128_si32(i1)).v,
                                        frame_or_zero(wave, _mm_extract_epi32(i1, 1)).v, 2)};
    return x0 + (x1 - x0) * f;
}

void step_wave_source(Node& n, Engine& e) {
    auto& s = state_of<WaveSourceState>(n);
    const uint16_t k = n.param(0);
    // Songs with an index past the directory are rejected when loaded; should
    // one get here all the same, it names an empty wave.
    if (k >= kMaxWaves) {
        s.wave = WaveRef{zero_pair(), nullptr, 0};
        return;
    }
    const uint32_t length = e.waves.wave_length[k];
    s.wave = WaveRef{splat(static_cast<double>(length)), e.waves.wave_data[k],
                     static_cast<uint64_t>(length - e.waves.wave_missing[k])};
}

void step_sample_player(Node& n, Engine& e) {
    auto& s = state_of<SamplePlayerState>(n);
    if (is_control_rate(n)) {
        // Songs whose player reads anything but a wave source are rejected
        // when loaded; should one get here all the same, it plays nothing.
        Node& source = *n.inputs[0];
        s.wave = source.kind == static_cast<int32_t>(NodeKind::WaveSource)
                     ? state_of<WaveSourceState>(source).wave
                     : WaveRef{zero_pair(), nullptr, 0};
        const StereoPair L = s.wave.length;
        s.start = vmax(zero_pair(), vmin(L - splat(k::one), n.in(1) * L));
        s.rate = vec_exp2(n.in(2) * splat(k::one_28) * splat(k::twelfth));
    }
    const StereoPair L = s.wave.length;
    const StereoPair forwards = lt(n.in(3), splat(k::half));
    const StereoPair step = select(forwards, s.rate, s.rate * splat(k::minus_one));
    StereoPair a = s.start + s.position;
    // A wave of length 0 has no frame, so this reads (0, 0) in both lanes.
    const StereoPair v = wave_read(s.wave, a);
    a = a + step;
    a = vmax(splat(k::minus_one), vmin(L, a));
    // Whether this sample sounds is decided by the position after its step.
    const StereoPair outside = mask_or(ge(a, L), lt(a, zero_pair()));
    n.output = mask_andnot(outside, v);
    s.position = a - s.start;
}

}  // namespace auralith
