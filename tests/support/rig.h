// A song built in code, set up and stepped one sample at a time.
#pragma once

#include <memory>
#include <vector>

#include "engine/engine.h"
#include "engine/fp_env.h"
#include "song/song_builder.h"

namespace auralith::testing {

// Both lanes equal to the bit: NaN payloads and the sign of zero included.
inline bool same_bits(StereoPair a, StereoPair b) {
    return bits_of(left(a)) == bits_of(left(b)) && bits_of(right(a)) == bits_of(right(b));
}

// Typical use:
//   Rig rig;
//   Ref n = rig.b.probe(rig.b.node(NodeKind::Add, {rig.b.mono(1), rig.b.mono(2)}));
//   rig.start();
//   rig.step();
//   EXPECT_EQ(left(rig.node(n).output), 3.0);
struct Rig {
    SongBuilder b;
    SongImage song;
    std::unique_ptr<Engine> engine;

    Rig() { b.set_timing(120.0f, 44100, 64); }

    // An input the test sets sample by sample. Each knob is a constant slot
    // of its own (a tag value no song uses keeps the builder from sharing it)
    // whose output is rewritten in place: a constant's tick leaves it alone.
    Ref knob(StereoPair initial = zero_pair()) {
        const Ref ref = b.mono(-90000.0f - static_cast<float>(knobs_.size()));
        knobs_.push_back({ref, initial});
        return ref;
    }
    Ref knob(double initial) { return knob(splat(initial)); }
    Ref knob(double l, double r) { return knob(pair(l, r)); }

    // Off: every root is pulled node by node instead of run in its flat order.
    bool flat_programs = true;

    Engine& start(WaveDirectory waves = {}) {
        song = b.build();
        engine = std::make_unique<Engine>(song, std::move(waves), EngineOptions{.flat_programs = flat_programs});
        for (const Knob& k : knobs_) set(k.ref, k.initial);
        RenderFpEnv env;
        engine->start_sequence();
        return *engine;
    }
    Node& node(Ref ref) { return *engine->word_node(b.word_of(ref)); }
    void set(Ref knob_ref, StereoPair value) { node(knob_ref).output = value; }
    void set(Ref knob_ref, double value) { set(knob_ref, splat(value)); }
    StereoPair out(Ref ref) { return node(ref).output; }
    // One sample; returns the output of `ref` afterwards.
    StereoPair step_out(Ref ref) {
        step();
        return out(ref);
    }
    // One sample of the whole graph, under the render environment.
    StereoPair step() {
        RenderFpEnv env;
        return engine->next_sample();
    }
    // Fires the events due at `position`, as the render loop does at a tick.
    void fire(uint32_t position) {
        RenderFpEnv env;
        engine->fire_due_events(position);
    }

private:
    struct Knob {
        Ref ref;
        StereoPair initial;
    };
    std::vector<Knob> knobs_;
};

}  // namespace auralith::testing
