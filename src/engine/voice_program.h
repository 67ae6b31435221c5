// A voice's flat evaluation order: the steps its graph's pulls run, in the order they run.
#pragma once

#include <cstdint>

#include "engine/node.h"

namespace auralith {

// One entry of the order. A stepped node (see engine/kind_table.h) runs its
// step once per sample, skipped when something has evaluated it already in
// this sample; any other node is ticked as its parent would tick it, once for
// every pull (kinds without a stamp test count each pull), and pulls its own
// inputs as it always does.
struct ProgramStep {
    Node* node;
    TickFn routine;  // the kind's step, or the node's tick when `ticked`
    uint32_t ticked;
};

// Evaluates one sample of a voice's graph: the same routines in the same
// order as pulling its root, without walking the graph.
inline void run_program(const ProgramStep* step, uint32_t length, Engine& engine, uint32_t clock) {
    for (const ProgramStep* end = step + length; step != end; ++step) {
        Node& node = *step->node;
        if (step->ticked == 0) {
            if (node.stamp == clock) continue;
            node.stamp = clock;
        }
        step->routine(node, engine);
    }
}

}  // namespace auralith
