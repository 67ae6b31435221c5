// The root of every voice graph, and the flag that tells whether a node still sounds.
#include "engine/engine.h"
#include "engine/evaluation.h"
#include "engine/voice_block.h"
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

void block_voice_output(BlockNode& b, uint32_t first_clock, int length, Engine&) {
    const BlockInput signal = b.in[0], amplitude = b.in[1], alive = b.in[2];
    for (int j = 0; j < length; ++j) {
        b.lanes->output[j] = amplitude.at(j) * signal.at(j);
        b.lanes->alive[j] = neq(alive.at(j), zero_pair());
    }
    Node& node = *b.node;
    node.stamp = first_clock + static_cast<uint32_t>(length - 1);
    node.output = b.lanes->output[length - 1];
    node.alive() = b.lanes->alive[length - 1];
}

void block_active_flag(BlockNode& b, uint32_t first_clock, int length, Engine&) {
    const BlockInput of = b.in[0];
    Node& node = *b.node;
    for (int j = 0; j < length; ++j) {
        b.lanes->output[j] = select(neq(of.alive_at(j), zero_pair()), splat(k::one), zero_pair());
        b.lanes->alive[j] = node.alive();
    }
    node.stamp = first_clock + static_cast<uint32_t>(length - 1);
    node.output = b.lanes->output[length - 1];
}

}  // namespace auralith
