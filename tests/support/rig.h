// A song built in code, set up and stepped one sample at a time.
#pragma once

#include <memory>

#include "engine/engine.h"
#include "engine/fp_env.h"
#include "song/song_builder.h"

namespace auralith::testing {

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

    Engine& start(WaveDirectory waves = {}) {
        song = b.build();
        engine = std::make_unique<Engine>(song, std::move(waves));
        RenderFpEnv env;
        engine->start_sequence();
        return *engine;
    }
    Node& node(Ref ref) { return *engine->word_node(b.word_of(ref)); }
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
};

}  // namespace auralith::testing
