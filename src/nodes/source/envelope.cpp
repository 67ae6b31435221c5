// ADSR envelope of a voice; its `alive` report decides when the voice ends.
#include "engine/engine.h"
#include "engine/evaluation.h"
#include "engine/math_kernel.h"
#include "nodes/source/source_kinds.h"

namespace auralith {

namespace {

// Stage codes, kept as numbers so that every decision is a lane comparison.
namespace stage {
inline constexpr double attack = 0.5;
inline constexpr double decay = 1.0;
inline constexpr double sustain = 2.0;
inline constexpr double release = 10.0;
}  // namespace stage

struct EnvelopeState {
    StereoPair stage;
    StereoPair value;       // 0 to 1, or up to a sustain level above 1
    StereoPair step;        // linear change per sample of the current stage
    StereoPair multiplier;  // per-sample factor of an exponential decay or release
    StereoPair decay_gain;  // falls from 1 during an exponential decay
    StereoPair out_level;
};

// Per-sample rate of a stage whose time input is x: a stage lasts
// x^3 x 418381.75 + 1 samples (one sample at 0, about 9.5 s at 1).
StereoPair stage_rate(StereoPair x) {
    const StereoPair c = vmax(x, zero_pair());
    return splat(k::one) / (((c * c) * c) * splat(k::long_stage) + splat(k::one));
}

// exp2(-10 r): over 1/r samples an exponential stage falls by 2^-10 (60 dB).
StereoPair stage_multiplier(StereoPair r) { return vec_exp2(splat(k::minus_ten) * r); }

}  // namespace

// Each lane runs its own stage machine. The voice's trigger and gate come
// from current_voice; outside a voice graph that is the idle voice, whose
// gate is low, so a stray envelope goes straight to a silent release.
void step_envelope(Node& n, Engine& e) {
    auto& s = state_of<EnvelopeState>(n);
    const uint16_t word = n.param(0);
    const bool exponential = (word & kEnvExponential) != 0;
    const StereoPair one = splat(k::one);
    const StereoPair half = splat(k::half);

    if (is_control_rate(n)) {
        if ((word & kEnvDecibelLevel) != 0)
            // 0.75 is unity; each 1/128 above or below is about one decibel.
            s.out_level = vec_exp2(((n.in(4) - splat(k::three_quarters)) * splat(k::one_28)) / splat(k::six));
        else
            s.out_level = n.in(4);
    }

    // A trigger restarts the attack from 0 in whatever stage.
    const StereoPair trigger = ge(e.current_voice->trigger, half);
    if (any_lane(trigger)) {
        s.stage = select(trigger, splat(stage::attack), s.stage);
        s.step = select(trigger, stage_rate(n.in(0)), s.step);
        s.value = select(trigger, zero_pair(), s.value);
    }

    const StereoPair gate_low = lt(e.current_voice->gate, half);
    const StereoPair release_start = mask_and(le(s.stage, splat(stage::sustain)), gate_low);
    if (any_lane(release_start)) {
        s.stage = select(release_start, splat(stage::release), s.stage);
        const StereoPair r = stage_rate(n.in(3));
        // Whatever value the release starts from, it lasts 1/r samples.
        s.step = select(release_start, s.value * r, s.step);
        s.multiplier = select(release_start, stage_multiplier(r), s.multiplier);
    }
    // The first released sample already falls.
    if (any_lane(gate_low)) {
        const StereoPair fallen =
            exponential ? s.value * s.multiplier : vmax(s.value - s.step, zero_pair());
        s.value = select(gate_low, fallen, s.value);
    }

    const StereoPair S = vmax(n.in(2), zero_pair());
    if (all_lanes(eq(s.stage, splat(stage::sustain)))) {
        // The level follows input 2 only while both lanes sustain.
        s.value = S;
    } else {
        const StereoPair decaying = eq(s.stage, splat(stage::decay));
        if (any_lane(decaying)) {
            StereoPair v;
            if (exponential) {
                s.decay_gain = select(decaying, s.decay_gain * s.multiplier, s.decay_gain);
                v = (one - S) * s.decay_gain + S;
            } else {
                v = vmax(s.value - s.step, S);
            }
            s.value = select(decaying, v, s.value);
            const StereoPair reached = mask_and(decaying, le(s.value, S + splat(k::two_pow_minus_16)));
            s.stage = select(reached, splat(stage::sustain), s.stage);
        }

        const StereoPair attacking = eq(s.stage, splat(stage::attack));
        if (any_lane(attacking)) {
            // Linear, and the min lands the last step exactly on 1.
            s.value = select(attacking, vmin(s.value + s.step, one), s.value);
            const StereoPair attack_end = mask_and(attacking, eq(s.value, one));
            if (any_lane(attack_end)) {
                s.stage = select(attack_end, splat(stage::decay), s.stage);
                const StereoPair r = stage_rate(n.in(1));
                s.step = select(attack_end, (one - S) * r, s.step);
                s.multiplier = select(attack_end, stage_multiplier(r), s.multiplier);
                s.decay_gain = select(attack_end, one, s.decay_gain);
            }
        }
    }

    // Alive through the whole attack, and afterwards while above 2^-16.
    n.alive() = mask_or(eq(s.stage, splat(stage::attack)), gt(s.value, splat(k::two_pow_minus_16)));
    n.output = s.out_level * s.value;
}

}  // namespace auralith
