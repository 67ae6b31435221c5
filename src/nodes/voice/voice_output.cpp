// The root of every voice graph, and the flag that tells whether a node still sounds.
#include "engine/engine.h"
#include "engine/evaluation.h"
#include "nodes/voice/voice_kinds.h"

namespace auralith {

// Signal times amplitude; the voice lives while either lane of input 2
// (usually an ActiveFlag of the voice's envelope) is nonzero or NaN.
void step_voice_output(Node& node, Engine& engine) {
    node.output = node.in(1) * node.in(0);
    node.alive() = neq(node.in(2), zero_pair());
}

// 1.0 per lane where the input's `alive` slot, read as a double, is not 0.0:
// an all-ones lane (a NaN) counts as alive, +0.0 and -0.0 do not.
void step_active_flag(Node& node, Engine& engine) {
    const StereoPair alive = neq(node.inputs[0]->alive(), zero_pair());
    node.output = select(alive, splat(k::one), zero_pair());
}

}  // namespace auralith
