// A rig for one source node: inputs that tests set sample by sample, a voice
// record of their own, and the noise sequence a fresh song starts from.
#pragma once

#include <vector>

#include "engine/math_kernel.h"
#include "support/rig.h"

namespace auralith::testing {

// A Rig with settable inputs (knobs) and a voice record of its own.
struct SourceRig : Rig {
    VoiceRecord voice{};

    // Builds the song, sets the knobs and points current_voice at `voice`.
    Engine& begin() {
        start();
        engine->current_voice = &voice;
        return *engine;
    }
};

// The shared generator's sequence from its start, n draws in.
inline NoiseState noise_after(int draws) {
    NoiseState s;
    for (int i = 0; i < draws; ++i) vec_noise(s);
    return s;
}
inline bool same_noise(const NoiseState& a, const NoiseState& b) { return a.x0 == b.x0 && a.x1 == b.x1; }

}  // namespace auralith::testing
