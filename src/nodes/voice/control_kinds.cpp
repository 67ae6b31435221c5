// Controller values from the song's events, and a random value drawn once per node.
#include "engine/engine.h"
#include "nodes/voice/voice_kinds.h"

namespace auralith {

// Table value (controller value / 128) times the scale. Cheap enough to run
// on every call: no stamp test, and the scale (a Constant in songs) is read
// as it stands, not evaluated.
void tick_controller(Node& node, Engine& engine) {
    const uint16_t index = node.param(0);  // channel * 128 + controller number
    // The word can name up to 65535; the loader refuses an index past the
    // table, and this node reads such an index as a never-written entry.
    const StereoPair value = index < kControllerEntries ? engine.controllers[index] : zero_pair();
    node.output = value * node.in(0);
}

// Draws a pair in [-1, 1) times the scale, and holds the first result with
// any bit set (-0.0 included). While the product is +0.0 in both lanes, for
// instance with a scale of 0, every call draws again: there is no stamp
// test, so a second call in the same sample draws a second time.
void tick_random_value(Node& node, Engine& engine) {
    if (!all_bits_zero(node.output)) return;
    tick_input(node, 0, engine);
    const StereoPair draw = vec_noise(engine.noise);
    node.output = draw * node.in(0);
}

}  // namespace auralith
