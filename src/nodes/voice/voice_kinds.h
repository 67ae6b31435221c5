// Tick routines of the voice, channel and control kinds, for the kind table.
#pragma once

#include "engine/math_kernel.h"
#include "engine/node.h"

namespace auralith {

class Engine;

// For a Sum or Mixer none of whose inputs is the node itself, a step that
// adds the same values in the same order without storing the partial sums;
// null for any other node. The flat orders call it instead of the kind's step.
TickFn sum_step_unfed(const Node& node);

// A Multiply or Gain over `count` samples of a block of the graph's tail
// (engine/tail_block.h), input 0 from `a` and input 1 from `b`: each a lane
// of values, or where not `*_lane` one value for every sample. Writes out[i].
void block_multiply(Node& node, const StereoPair* a, bool a_lane, const StereoPair* b, bool b_lane, StereoPair* out,
                    uint32_t first_clock, uint32_t count);

// Signal times amplitude; the voice lives while either lane of input 2
// (usually an ActiveFlag of the voice's envelope) is nonzero or NaN. The
// product is pinned to its written order, so that written out in a layer it
// keeps the amplitude's NaN where both are NaN, as its own routine does.
inline void voice_output(Node& node) {
    node.output = mul_keep_order(node.in(1), node.in(0));
    node.alive() = neq(node.in(2), zero_pair());
}
// 1.0 per lane where the input's `alive` slot, read as a double, is not 0.0:
// an all-ones lane (a NaN) counts as alive, +0.0 and -0.0 do not.
inline void active_flag(Node& node) {
    const StereoPair alive = neq(node.inputs[0]->alive(), zero_pair());
    node.output = select(alive, splat(k::one), zero_pair());
}

void step_voice_output(Node& node, Engine& engine);
void step_active_flag(Node& node, Engine& engine);
void tick_controller(Node& node, Engine& engine);
void tick_random_value(Node& node, Engine& engine);
void tick_voice_parameter(Node& node, Engine& engine);

}  // namespace auralith
