// A rig for one source node: inputs that tests set sample by sample, a voice
// record of their own, and the noise sequence a fresh song starts from.
#pragma once

#include <vector>

#include "engine/math_kernel.h"
#include "support/rig.h"

namespace auralith::testing {

struct SourceRig : Rig {
    VoiceRecord voice{};

    // An input whose value the test sets. Each knob is a constant of its own
    // (a value no other part of the song uses), rewritten after start: a
    // constant's tick leaves its output alone.
    Ref knob(StereoPair initial) {
        const Ref r = b.mono(-1000.0f - static_cast<float>(knobs_.size()));
        knobs_.push_back({r, initial});
        return r;
    }
    Ref knob(double initial) { return knob(splat(initial)); }
    Ref knob(double l, double r) { return knob(pair(l, r)); }

    // Builds the song, sets the knobs and points current_voice at `voice`.
    Engine& begin() {
        start();
        for (const Knob& k : knobs_) set(k.ref, k.initial);
        engine->current_voice = &voice;
        return *engine;
    }
    void set(Ref knob, StereoPair value) { node(knob).output = value; }
    void set(Ref knob, double value) { set(knob, splat(value)); }
    StereoPair out(Ref ref) { return node(ref).output; }
    // Steps one sample and returns the node's output.
    StereoPair step_out(Ref ref) {
        step();
        return out(ref);
    }

private:
    struct Knob {
        Ref ref;
        StereoPair initial;
    };
    std::vector<Knob> knobs_;
};

// The shared generator's sequence from its start, n draws in.
inline NoiseState noise_after(int draws) {
    NoiseState s;
    for (int i = 0; i < draws; ++i) vec_noise(s);
    return s;
}
inline bool same_noise(const NoiseState& a, const NoiseState& b) { return a.x0 == b.x0 && a.x1 == b.x1; }

// Both lanes, bit for bit.
inline bool same_bits(StereoPair a, StereoPair b) {
    return bits_of(left(a)) == bits_of(left(b)) && bits_of(right(a)) == bits_of(right(b));
}

}  // namespace auralith::testing
