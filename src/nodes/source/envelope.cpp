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

// Stores the sample's value, alive report and output.
inline void finish_sample(Node& n, EnvelopeState& s, StereoPair value, StereoPair alive) {
    s.value = value;
    n.alive() = alive;
    n.output = s.out_level * value;
}

// Alive where the value is above 2^-16: the whole report once no lane attacks.
inline StereoPair above_silence(StereoPair value) { return gt(value, splat(k::two_pow_minus_16)); }

// The common samples: no trigger, and both lanes in one stage with the gate
// matching it (high while attacking, decaying or sustaining, low while
// releasing). Each produces what step_envelope_general would, bit for bit,
// from fewer loads and stores. False, having changed nothing, for any other
// sample.
bool step_common_stage(Node& n, EnvelopeState& s, bool exponential, StereoPair gate_low) {
    const StereoPair one = splat(k::one);
    const StereoPair stage_now = s.stage;
    if (!any_lane(gate_low)) {
        // No release starts and nothing falls.
        if (all_lanes(eq(stage_now, splat(stage::sustain)))) {
            const StereoPair S = vmax(n.in(2), zero_pair());
            finish_sample(n, s, S, above_silence(S));
            return true;
        }
        if (all_lanes(eq(stage_now, splat(stage::decay)))) {
            const StereoPair S = vmax(n.in(2), zero_pair());
            StereoPair v;
            if (exponential) {
                const StereoPair gain = s.decay_gain * s.multiplier;
                s.decay_gain = gain;
                v = (one - S) * gain + S;
            } else {
                v = vmax(s.value - s.step, S);
            }
            const StereoPair reached = le(v, S + splat(k::two_pow_minus_16));
            const StereoPair stage_next = select(reached, splat(stage::sustain), stage_now);
            s.stage = stage_next;
            finish_sample(n, s, v, above_silence(v));
            return true;
        }
        if (all_lanes(eq(stage_now, splat(stage::attack)))) {
            const StereoPair v = vmin(s.value + s.step, one);
            // A lane reaching 1 turns to its decay: the general code does that.
            if (any_lane(eq(v, one))) return false;
            // Both lanes attack, so both are alive.
            finish_sample(n, s, v, all_ones_mask());
            return true;
        }
        return false;
    }
    if (all_lanes(gate_low) && all_lanes(eq(stage_now, splat(stage::release)))) {
        // Released before: no release starts again, the value only falls.
        const StereoPair fallen = exponential ? s.value * s.multiplier : vmax(s.value - s.step, zero_pair());
        finish_sample(n, s, fallen, above_silence(fallen));
        return true;
    }
    return false;
}

// Each lane runs its own stage machine. The voice's trigger and gate come
// from current_voice; outside a voice graph that is the idle voice, whose
// gate is low, so a stray envelope goes straight to a silent release.
void run_stage_machine(Node& n, Engine& e) {
    auto& s = state_of<EnvelopeState>(n);
    const bool exponential = (n.param(0) & kEnvExponential) != 0;
    const StereoPair one = splat(k::one);
    const StereoPair half = splat(k::half);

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

// The output level, set at control rate from input 4.
void update_out_level(Node& n, EnvelopeState& s, uint16_t word) {
    if ((word & kEnvDecibelLevel) != 0)
        // 0.75 is unity; each 1/128 above or below is about one decibel.
        s.out_level = vec_exp2(((n.in(4) - splat(k::three_quarters)) * splat(k::one_28)) / splat(k::six));
    else
        s.out_level = n.in(4);
}

}  // namespace

void step_envelope_general(Node& n, Engine& e) {
    if (is_control_rate(n)) update_out_level(n, state_of<EnvelopeState>(n), n.param(0));
    run_stage_machine(n, e);
}

void step_envelope(Node& n, Engine& e) {
    auto& s = state_of<EnvelopeState>(n);
    const uint16_t word = n.param(0);
    if (is_control_rate(n)) update_out_level(n, s, word);
    const StereoPair half = splat(k::half);
    const VoiceRecord& voice = *e.current_voice;
    if (!any_lane(ge(voice.trigger, half)) &&
        step_common_stage(n, s, (word & kEnvExponential) != 0, lt(voice.gate, half)))
        return;
    run_stage_machine(n, e);
}

}  // namespace auralith
