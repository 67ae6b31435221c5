// Phase-accumulator oscillators: the LFO and the unison audio oscillator.
#include "nodes/source/oscillator.h"

#include <type_traits>

#include "engine/engine.h"
#include "engine/evaluation.h"
#include "engine/math_kernel.h"
#include "engine/voice_block.h"
#include "nodes/source/source_kinds.h"

namespace auralith {

namespace {

StereoPair frac(StereoPair v) { return v - vfloor(v); }

int unison_voices(uint16_t word) { return ((word >> 8) & 7) + 1; }

// Voice i's phase offset 0.1 x i: each product of the float 0.1 and a whole
// number below 8 is exact, so it is the same under any rounding.
constexpr double kVoiceSpread[kMaxUnisonVoices] = {0.0,          k::tenth * 1, k::tenth * 2, k::tenth * 3,
                                                   k::tenth * 4, k::tenth * 5, k::tenth * 6, k::tenth * 7};

// Rises from -1 at v = 0 to +1 at the peak w, falls back to -1 at v = 1.
StereoPair triangle(StereoPair v, StereoPair w) {
    const StereoPair one = splat(k::one);
    const StereoPair two = splat(k::two);
    // With w = 0 (shape at or below 0 and no increment) the rising side has no
    // length and v / w is 0 / 0 at v = 0. That point takes the peak, 1, which
    // is also what the falling side starts from, so the output stays finite.
    const StereoPair rise = select(eq(w, zero_pair()), one, v / w);
    const StereoPair rising = two * rise - one;
    const StereoPair falling = two * ((one - v) / (one - w)) - one;
    return select(le(v, w), rising, falling);
}

// A pulse of duty w whose edges each take one increment d (1/d = inv_d);
// `offset` = 1 - 2w removes the pulse's mean. With d = 0 the edges vanish:
// the NaN of 0 x inf loses to the limit in the min and max.
StereoPair ramp_pulse(StereoPair v, StereoPair w, StereoPair inv_d, StereoPair offset) {
    const StereoPair one = splat(k::one);
    const StereoPair two = splat(k::two);
    const StereoPair rising = vmin((two * v) * inv_d - one, one) + offset;
    const StereoPair falling = vmax((two * (w - v)) * inv_d + one, splat(k::minus_one)) + offset;
    return select(le(v, w), rising, falling);
}

// A raised-cosine glide from `held` to `target` over the part of the period
// below W, new targets drawn from the shared generator only at wraps.
StereoPair smooth_random(VoiceBlock& b, StereoPair x, StereoPair W, StereoPair wrap, Engine& e) {
    if (any_lane(wrap)) {
        b.held = select(wrap, b.target, b.held);
        const StereoPair r = vec_noise(e.noise);
        b.target = select(wrap, r, b.target);
    }
    // x lies in [0, 1) wherever the glide is kept (a NaN x keeps the
    // target), so the angle is within one turn.
    const StereoPair s = splat(k::half) * (splat(k::one) - vec_sin_of_turn(splat(k::pi) * x + splat(k::half_pi)));
    const StereoPair glide = b.held + s * (b.target - b.held);
    return select(lt(x, W), glide, b.target);
}

// Voice i's detune factor: odd voices sharpen the left lane, even ones undo
// it, so voices 0, 2, 4, ... sound at the pitch (up to rounding) and 1, 3, ...
// detuned apart. Voice i's increment is voice i - 1's times this factor.
StereoPair voice_detune(int i) { return (i & 1) != 0 ? swap_lanes(detune_pair()) : detune_pair(); }

// One voice's sample for one waveform code, expanded into each loop that runs
// it, so a voice costs no call and no waveform dispatch. P is the voice's
// phase offset (its spread included) and W the shape, both in cycles; d is
// its increment in cycles per sample. Sets `wrap` to the lanes whose phase
// wrapped.
template <int Code>
[[gnu::always_inline]] inline StereoPair voice_value(VoiceBlock& b, StereoPair P, StereoPair W, StereoPair d,
                                                     StereoPair& wrap, Engine& engine) {
    const StereoPair phase = b.phase;
    const StereoPair x = frac(phase + P);
    wrap = lt(x, b.last_phase);
    b.last_phase = x;
    b.phase = phase + d;

    const StereoPair one = splat(k::one);
    const StereoPair two = splat(k::two);
    // The shape keeps at least one increment from both ends of the period.
    const StereoPair w = vmax(d, vmin(one - d, W));

    switch (Code) {
        case static_cast<int>(Waveform::Sine): {
            const StereoPair w0 = vmax(d, vmin(one, W));
            // Only lanes with 0 <= x < w0 are kept: their x / w0 lies in
            // [0, 1) and the angle in [0, 2 pi], where the sine needs no
            // reduction.
            return select(lt(x, w0), vec_sin_of_turn((x / w0) * splat(k::two_pi)), zero_pair());
        }
        case static_cast<int>(Waveform::Saw): {
            // Falling (the sign flipped) where w is below one half or NaN.
            const StereoPair up = two * x - one;
            return mask_xor(up, mask_andnot(ge(w, splat(k::half)), sign_mask()));
        }
        case static_cast<int>(Waveform::Pulse):
            return select(lt(x, w), one, splat(k::minus_one));
        case static_cast<int>(Waveform::Triangle):
            return triangle(x, w);
        case static_cast<int>(Waveform::RampPulse):
            return ramp_pulse(x, w, one / d, one - two * w);
        case static_cast<int>(Waveform::DoubleTriangle): {
            // x2 is the voice's phase without the offset (voice spread included).
            const StereoPair x2 = frac(x - P);
            return triangle(x, w) + triangle(x2, w);
        }
        case static_cast<int>(Waveform::DoubleRampPulse): {
            const StereoPair x2 = frac(x - P);
            const StereoPair inv_d = one / d;
            const StereoPair offset = one - two * w;
            return ramp_pulse(x, w, inv_d, offset) + ramp_pulse(x2, w, inv_d, offset);
        }
        case static_cast<int>(Waveform::SmoothRandom):
            return smooth_random(b, x, W, wrap, engine);
        default:
            // Codes 7 and 9-255 name no waveform. They play silence rather than
            // anything a song could come to depend on; the phase still runs.
            return zero_pair();
    }
}

// Calls `f` with the waveform code of a word as its template argument: 0 to 6
// the named waveforms, 8 the random glide, 7 every code that names none. A
// block never plays the glide: without `Glide` its code goes to 7 as well.
template <bool Glide = true, typename F>
[[gnu::always_inline]] inline decltype(auto) with_waveform_code(uint16_t word, F&& f) {
    switch (word & 0xFF) {
        case static_cast<int>(Waveform::Sine): return f.template operator()<0>();
        case static_cast<int>(Waveform::Saw): return f.template operator()<1>();
        case static_cast<int>(Waveform::Pulse): return f.template operator()<2>();
        case static_cast<int>(Waveform::Triangle): return f.template operator()<3>();
        case static_cast<int>(Waveform::RampPulse): return f.template operator()<4>();
        case static_cast<int>(Waveform::DoubleTriangle): return f.template operator()<5>();
        case static_cast<int>(Waveform::DoubleRampPulse): return f.template operator()<6>();
        case static_cast<int>(Waveform::SmoothRandom):
            if constexpr (Glide) return f.template operator()<8>();
            [[fallthrough]];
        default: return f.template operator()<7>();
    }
}

// Sums voices 0 to voices - 1 into the node's output, one waveform code.
// Voice i >= 1 plays at its detuned increment: kept in its `held` pair from
// control rate on, except for SmoothRandom, whose glide owns that pair and
// which detunes a copy of the pitch step voice by voice. With `SelfFed` input
// 1 or 2 is the node itself: each voice then reads the partial sum of the
// voices before it, so the sum is kept in the output as it grows.
// Unless self-fed, the count is a compile-time constant (see sum_code): the
// voices' turns are written out one after another, the constants of each
// (its spread, its place in the state) folded in, and the wraps of all but
// the last voice, which nothing reads, never worked out.
template <int Code, bool SelfFed>
[[gnu::always_inline]] inline void sum_voices(Node& n, int voices, Engine& e) {
    auto& s = state_of<OscillatorState>(n);
    constexpr bool kStepsHeld = Code != static_cast<int>(Waveform::SmoothRandom);
    const StereoPair mod_step = s.mod_step;
    StereoPair sum = zero_pair();
    if (SelfFed) n.output = sum;
    StereoPair P = n.in(1);
    StereoPair W = n.in(2);
    StereoPair step = s.pitch_step;
    StereoPair wrap;
    sum = sum + voice_value<Code>(s.voices[0], P, W, mod_step + step, wrap, e);
#pragma GCC unroll 8
    for (int i = 1; i < voices; ++i) {
        if (SelfFed) {
            n.output = sum;
            P = n.in(1);
            W = n.in(2);
        }
        step = kStepsHeld ? s.voices[i].held : step * voice_detune(i);
        const StereoPair Pi = P + splat(kVoiceSpread[i]);
        sum = sum + voice_value<Code>(s.voices[i], Pi, W, mod_step + step, wrap, e);
    }
    n.output = sum;
    // Only the last voice's wraps are seen.
    n.alive() = wrap;
}

// The voices of one waveform code. A self-fed oscillator's partial sums are
// read between its voices, so it keeps the count as a number; any other gets
// a copy of the loop for its count, which the compiler writes out.
template <int Code, bool SelfFed>
void sum_code(Node& n, int voices, Engine& e) {
    if constexpr (SelfFed) {
        sum_voices<Code, true>(n, voices, e);
    } else {
        switch (voices) {
            case 1: sum_voices<Code, false>(n, 1, e); break;
            case 2: sum_voices<Code, false>(n, 2, e); break;
            case 3: sum_voices<Code, false>(n, 3, e); break;
            case 4: sum_voices<Code, false>(n, 4, e); break;
            case 5: sum_voices<Code, false>(n, 5, e); break;
            case 6: sum_voices<Code, false>(n, 6, e); break;
            case 7: sum_voices<Code, false>(n, 7, e); break;
            default: sum_voices<Code, false>(n, 8, e); break;  // 8, the most a word holds
        }
    }
}

template <bool SelfFed>
void sum_voices(Node& n, uint16_t word, Engine& e) {
    const int voices = unison_voices(word);
    with_waveform_code(word, [&]<int Code>() { sum_code<Code, SelfFed>(n, voices, e); });
}

// The Lfo's single voice, one waveform code.
template <int Code>
[[gnu::always_inline]] inline StereoPair lfo_value(Node& n, Engine& e) {
    auto& s = state_of<OscillatorState>(n);
    StereoPair wrap;
    const StereoPair y = voice_value<Code>(s.voices[0], n.in(1), n.in(2), s.mod_step + s.pitch_step, wrap, e);
    n.alive() = wrap;
    return y;
}

StereoPair lfo_value(Node& n, uint16_t word, Engine& e) {
    return with_waveform_code(word, [&]<int Code>() { return lfo_value<Code>(n, e); });
}

// The control-rate part of the LFO: its rate, and its first draw.
[[gnu::always_inline]] inline void lfo_control(Node& n, uint16_t word, Engine& e) {
    auto& s = state_of<OscillatorState>(n);
    if ((word & kLfoTempoSync) != 0) {
        // 0.5 is one cycle per beat; each 1/128 above or below a semitone.
        const StereoPair semis = ((n.in(0) - splat(k::half)) * splat(k::one_28)) * splat(k::twelfth);
        s.pitch_step = (vec_exp2(semis) * e.tempo_pair) / (splat(k::sixty) * splat(k::sample_rate));
    } else {
        // A fifth-power curve: 0.001 cycles per sample (44.1 Hz) at 1.
        const StereoPair x = vmax(n.in(0), zero_pair());
        s.pitch_step = ((((x * x) * x) * x) * x) * splat(k::thousandth);
    }
    if (all_bits_zero(s.started)) {
        s.started = splat(k::one);
        s.voices[0].target = vec_noise(e.noise);  // whatever the waveform
    }
}

// Written into the node's own output step by step, so an input that names
// this node reads the value of the step before.
[[gnu::always_inline]] inline void lfo_output(Node& n, uint16_t word, StereoPair y) {
    if ((word & kLfoRawOutput) != 0)
        n.output = y;
    else if ((word & kLfoNegativeOffset) != 0)
        n.output = (y - splat(k::one)) * splat(k::half);
    else
        n.output = (y + splat(k::one)) * splat(k::half);
    n.output = n.output * n.in(3);
}

// A block of samples of one waveform code: only the first may be at control
// rate.
template <int Code>
void lfo_block(BlockNode& b, uint32_t first_clock, int length, Engine& e) {
    Node& n = *b.node;
    const uint16_t word = n.param(0);
    for (int i = 0; i < length; ++i) {
        n.stamp = first_clock + static_cast<uint32_t>(i);
        if (i == 0 && is_control_rate(n)) lfo_control(n, word, e);
        lfo_output(n, word, lfo_value<Code>(n, e));
        b.lanes.at[i] = {n.output, n.alive()};
    }
}

void block_lfo(BlockNode& b, uint32_t first_clock, int length, Engine& e) {
    with_waveform_code<false>(b.node->param(0), [&]<int Code>() { lfo_block<Code>(b, first_clock, length, e); });
}

}  // namespace

void step_lfo(Node& n, Engine& e) {
    const uint16_t word = n.param(0);
    if (is_control_rate(n)) lfo_control(n, word, e);
    lfo_output(n, word, lfo_value(n, word, e));
}

namespace {

// The control-rate part of the unison oscillator: pitch, detuned steps and
// the first draws.
void unison_control(Node& n, uint16_t word, Engine& e) {
    auto& s = state_of<OscillatorState>(n);
    if ((word & kOscFollowNote) != 0) {
        // Coarse in semitones / 128, fine in hundredths of a semitone / 128.
        // Outside a voice graph current_voice is the idle voice, increment
        // 0: there the oscillator moves by its modulation input alone.
        const StereoPair semis = ((n.in(4) * splat(k::hundredth) + n.in(3)) * splat(k::one_28)) * splat(k::twelfth);
        s.pitch_step = e.current_voice->increment * vec_exp2(semis);
    } else {
        s.pitch_step = zero_pair();
    }
    if ((word & 0xFF) != static_cast<int>(Waveform::SmoothRandom)) {
        StereoPair step = s.pitch_step;
        for (int i = 1; i < unison_voices(word); ++i) {
            step = step * voice_detune(i);
            s.voices[i].held = step;
        }
    }
    if (all_bits_zero(s.started)) {
        s.started = splat(k::one);
        if ((word & kOscRandomPhase) != 0) {
            // Always five draws and five blocks, whatever the voice count.
            for (int b = 0; b < 5; ++b) {
                const StereoPair r = vec_noise(e.noise);
                s.voices[b].target = r;
                s.voices[b].phase = vabs(r);
            }
        }
    }
}

// One unison voice over the block, its phase held in registers. Its offset,
// shape and increment hold one value for the whole block, so whatever the
// voice works out from them alone is worked out once. With `Last` its wraps
// are kept: the node's `alive` is the last voice's. With `First` the sum so
// far is the zero it starts from, which needs no storing first.
template <int Code, bool First, bool Last>
[[gnu::always_inline]] inline void unison_voice_block(VoiceBlock& state, StereoPair P, StereoPair W, StereoPair d,
                                                      StereoPair* sum, BlockSample* wraps, int length, Engine& e) {
    VoiceBlock voice = state;
    StereoPair wrap;
    for (int j = 0; j < length; ++j) {
        sum[j] = (First ? zero_pair() : sum[j]) + voice_value<Code>(voice, P, W, d, wrap, e);
        if constexpr (Last) wraps[j].alive = wrap;
    }
    state = voice;
}

// Two unison voices over the block, one after the other in each sample's
// sum: the sum so far is loaded and stored once for both, and the two
// phases' chains of additions overlap. The wraps kept with `Last` are the
// second voice's.
template <int Code, bool First, bool Last>
[[gnu::always_inline]] inline void unison_pair_block(VoiceBlock& first_state, VoiceBlock& second_state,
                                                     StereoPair P1, StereoPair P2, StereoPair W, StereoPair d1,
                                                     StereoPair d2, StereoPair* sum, BlockSample* wraps, int length,
                                                     Engine& e) {
    VoiceBlock first = first_state;
    VoiceBlock second = second_state;
    StereoPair first_wrap, wrap;
    for (int j = 0; j < length; ++j) {
        const StereoPair u = voice_value<Code>(first, P1, W, d1, first_wrap, e);
        const StereoPair v = voice_value<Code>(second, P2, W, d2, wrap, e);
        sum[j] = ((First ? zero_pair() : sum[j]) + u) + v;
        if constexpr (Last) wraps[j].alive = wrap;
    }
    first_state = first;
    second_state = second;
}

// The block's samples two voices at a time; each sample's sum still adds the
// voices in order. The inputs are constants or fixed nodes of the voice, none
// of them the node itself, so every sample reads the same values.
template <int Code>
void unison_block(BlockNode& b, int voices, int length, Engine& e) {
    Node& n = *b.node;
    auto& s = state_of<OscillatorState>(n);
    s.mod_step = n.in(0) * splat(k::half);
    const StereoPair P = n.in(1);
    const StereoPair W = n.in(2);
    StereoPair sum[kBlockLength];
    const StereoPair d0 = s.mod_step + s.pitch_step;
    if (voices == 1) {
        unison_voice_block<Code, true, true>(s.voices[0], P, W, d0, sum, b.lanes.at, length, e);
    } else {
        // Voice 0 plays at the offset and the pitch step themselves, the
        // others spread and at their detuned steps.
        auto offset = [&](int i) { return i == 0 ? P : P + splat(kVoiceSpread[i]); };
        auto step = [&](int i) { return i == 0 ? d0 : s.mod_step + s.voices[i].held; };
        // Voices i and i + 1; `first` and `last` are std::bool_constant.
        auto pair = [&](auto first, auto last, int i) {
            unison_pair_block<Code, decltype(first)::value, decltype(last)::value>(
                s.voices[i], s.voices[i + 1], offset(i), offset(i + 1), W, step(i), step(i + 1), sum,
                decltype(last)::value ? b.lanes.at : nullptr, length, e);
        };
        using Yes = std::true_type;
        using No = std::false_type;
        if (voices == 2)
            pair(Yes{}, Yes{}, 0);
        else
            pair(Yes{}, No{}, 0);
        int i = 2;
        for (; i + 2 < voices; i += 2) pair(No{}, No{}, i);
        if (i + 2 == voices)
            pair(No{}, Yes{}, i);
        else if (i + 1 == voices)
            unison_voice_block<Code, false, true>(s.voices[i], offset(i), W, step(i), sum, b.lanes.at, length, e);
    }
    const StereoPair gain = n.in(5);
    for (int j = 0; j < length; ++j) b.lanes.at[j].output = sum[j] * gain;
}

void block_unison_oscillator(BlockNode& b, uint32_t first_clock, int length, Engine& e) {
    Node& n = *b.node;
    const uint16_t word = n.param(0);
    n.stamp = first_clock;
    if (is_control_rate(n)) unison_control(n, word, e);
    const int voices = unison_voices(word);
    with_waveform_code<false>(word, [&]<int Code>() { unison_block<Code>(b, voices, length, e); });
    n.stamp = first_clock + static_cast<uint32_t>(length - 1);
    n.output = b.lanes.at[length - 1].output;
    n.alive() = b.lanes.at[length - 1].alive;
}

}  // namespace

void step_unison_oscillator(Node& n, Engine& e) {
    auto& s = state_of<OscillatorState>(n);
    const uint16_t word = n.param(0);

    // Half of input 0 per sample: 2 x f / 44100 plays f hertz.
    s.mod_step = n.in(0) * splat(k::half);

    if (is_control_rate(n)) unison_control(n, word, e);

    // An input that names this node reads the partial sum of the voices.
    if (n.inputs[1] == &n || n.inputs[2] == &n)
        sum_voices<true>(n, word, e);
    else
        sum_voices<false>(n, word, e);
    n.output = n.output * n.in(5);
}

static_assert(kKeptPhases == 2 * kMaxUnisonVoices);

namespace {

// Kept on every block's first sample: the voices are copied by a jump into a
// written-out run of copies, from the last voice down, rather than a loop.
void keep_unison_phases(Node& node, StereoPair* kept) {
    const auto& s = state_of<OscillatorState>(node);
    auto keep = [&](int i) {
        kept[2 * i] = s.voices[i].phase;
        kept[2 * i + 1] = s.voices[i].last_phase;
    };
    switch (unison_voices(node.param(0))) {
        default: keep(7); [[fallthrough]];  // 8, the most a word holds
        case 7: keep(6); [[fallthrough]];
        case 6: keep(5); [[fallthrough]];
        case 5: keep(4); [[fallthrough]];
        case 4: keep(3); [[fallthrough]];
        case 3: keep(2); [[fallthrough]];
        case 2: keep(1); [[fallthrough]];
        case 1: keep(0);
    }
}

void restore_unison_phases(Node& node, const StereoPair* kept) {
    auto& s = state_of<OscillatorState>(node);
    for (int i = 0; i < unison_voices(node.param(0)); ++i) {
        s.voices[i].phase = kept[2 * i];
        s.voices[i].last_phase = kept[2 * i + 1];
    }
}

void keep_lfo_phases(Node& node, StereoPair* kept) {
    const auto& s = state_of<OscillatorState>(node);
    kept[0] = s.voices[0].phase;
    kept[1] = s.voices[0].last_phase;
}

void restore_lfo_phases(Node& node, const StereoPair* kept) {
    auto& s = state_of<OscillatorState>(node);
    s.voices[0].phase = kept[0];
    s.voices[0].last_phase = kept[1];
}

}  // namespace

const SourceRoutines kUnisonSource{block_unison_oscillator, keep_unison_phases, restore_unison_phases};
const SourceRoutines kLfoSource{block_lfo, keep_lfo_phases, restore_lfo_phases};

// A shared LFO run a block ahead: the samples up to the next control-rate
// sample, computed at the first of them (where the control-rate part, the
// tempo's reading and the first draw happen as before), then served one a
// sample. Samples nobody asked for leave its phase where they found it: the
// next block first puts the phase back and runs the samples served again.
namespace {

struct LfoAhead {
    uint32_t first;    // clock of the block's first sample
    uint32_t length;   // samples computed
    uint32_t served;   // samples handed out
    StereoPair kept[2];  // the phase and last phase after the first sample's control part
    StereoPair output[kBlockLength], alive[kBlockLength];
};

// The block's samples: only the first may be at control rate, and the
// waveform draws no noise, so each is its phase's alone.
template <int Code>
void lfo_ahead_samples(Node& n, uint16_t word, uint32_t count, LfoAhead* a, Engine& e) {
    for (uint32_t i = 0; i < count; ++i) {
        lfo_output(n, word, lfo_value<Code>(n, e));
        if (a != nullptr) {
            a->output[i] = n.output;
            a->alive[i] = n.alive();
        }
    }
}

}  // namespace

bool lfo_may_run_ahead(const Node& node) {
    if (node.kind != static_cast<int32_t>(NodeKind::Lfo) || node.shared == 0 || node.input_count < 4) return false;
    for (int i = 0; i < node.input_count; ++i)
        if (node.inputs[i] == nullptr || node.inputs[i]->tick != &tick_nothing) return false;
    switch (static_cast<Waveform>(node.param(0) & 0xFF)) {
        case Waveform::Sine:
        case Waveform::Saw:
        case Waveform::Pulse:
        case Waveform::Triangle:
        case Waveform::RampPulse:
        case Waveform::DoubleTriangle:
        case Waveform::DoubleRampPulse:
            return true;
        default:
            return false;  // the random waveforms draw noise as they go
    }
}

void run_lfo_ahead(Node& node, Engine& engine) {
    node.tick = tick_lfo_ahead;
    engine.attach_buffer(node, sizeof(LfoAhead));
}

void step_lfo_ahead(Node& n, Engine& e) {
    auto& a = *static_cast<LfoAhead*>(n.buffer);
    const uint32_t clock = n.stamp;
    if (a.served < a.length && clock == a.first + a.served) {
        n.output = a.output[a.served];
        n.alive() = a.alive[a.served];
        ++a.served;
        return;
    }
    const uint16_t word = n.param(0);
    if (a.served < a.length) {
        restore_lfo_phases(n, a.kept);
        with_waveform_code<false>(word, [&]<int Code>() { lfo_ahead_samples<Code>(n, word, a.served, nullptr, e); });
    }
    if (is_control_rate(n)) lfo_control(n, word, e);
    keep_lfo_phases(n, a.kept);
    a.first = clock;
    // Up to the sample before the next control-rate one, (clock & 15) == 1.
    const uint32_t to_control_rate = (17u - (clock & 15u)) & 15u;
    a.length = to_control_rate == 0 ? kBlockLength : to_control_rate;
    with_waveform_code<false>(word, [&]<int Code>() { lfo_ahead_samples<Code>(n, word, a.length, &a, e); });
    n.output = a.output[0];
    n.alive() = a.alive[0];
    a.served = 1;
}

void lfo_run_ahead_if_it_may(Node& node, Engine& engine) {
    if (lfo_may_run_ahead(node)) run_lfo_ahead(node, engine);
}

TickFn specialize_lfo(const Node& node, bool) { return node.tick == &tick_lfo_ahead ? step_lfo_ahead : nullptr; }

bool oscillator_glides_at_random(const Node& node) {
    return (node.param(0) & 0xFF) == static_cast<int>(Waveform::SmoothRandom);
}

void tick_lfo_ahead(Node& node, Engine& engine) {
    // Its inputs are constants: nothing to pull.
    if (begin_evaluation(node, engine)) step_lfo_ahead(node, engine);
}

}  // namespace auralith
