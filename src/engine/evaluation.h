// The opening every tick routine shares: evaluate once per sample.
#pragma once

#include "engine/engine.h"
#include "engine/node.h"

namespace auralith {

// False when the node has been evaluated for this sample already (its output
// is current, and a feedback loop reads the previous sample's value).
inline bool begin_evaluation(Node& node, const Engine& engine) {
    if (node.stamp == engine.sample_clock) return false;
    node.stamp = engine.sample_clock;
    return true;
}

}  // namespace auralith
