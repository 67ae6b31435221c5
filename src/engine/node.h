// The node record every kind shares, and the evaluation protocol helpers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/stereo_pair.h"
#include "song/node_kind.h"

namespace auralith {

class Engine;
struct Node;

using TickFn = void (*)(Node&, Engine&);
using InitFn = void (*)(Node&, Engine&);
// A kind's loop over a block of the graph's tail (engine/tail_block.h), inputs
// 0 and 1 given as factors: each a lane of values, or where not `*_lane` one
// value for every sample. It writes out[i] for every sample.
using TailLoopFn = void (*)(Node& node, const StereoPair* a, bool a_lane, const StereoPair* b, bool b_lane,
                            StereoPair* out, uint32_t first_clock, uint32_t count);

// Room for the largest kind: an oscillator with eight unison voices needs
// two increments, eight blocks of four pairs and its start flag.
inline constexpr int kStateSlots = 36;

// What a sample's evaluation reads comes first: the output, the stamp, the
// parameters and the first four inputs share one cache line, the state
// follows the inputs, and what only making and releasing a node reads comes
// last. The routine is read where a node is pulled, not by the flat orders.
struct alignas(16) Node {
    StereoPair output;
    uint32_t stamp;              // sample_clock of the last evaluation
    int32_t input_count;         // for a Constant: its channel count
    const uint16_t* params;      // first parameter word in the word stream
    Node* inputs[kMaxInputs];
    TickFn tick;
    void* buffer;                // work buffer made by init, freed with the node
    StereoPair state[kStateSlots];  // state[0] is `alive`
    InitFn init;
    size_t buffer_size;
    int32_t shared;              // also the visited mark while a voice graph is released
    int32_t word_index;
    int32_t kind;
    Node* release_next;          // links the nodes marked by one release walk

    StereoPair& alive() { return state[0]; }
    const StereoPair& in(int i) const { return inputs[i]->output; }
    uint16_t param(int i = 0) const { return params[i]; }
};

// A named view of a kind's state slots after `alive`, e.g.
//   struct EnvelopeState { StereoPair stage, value, ... };
//   auto& env = state_of<EnvelopeState>(node);
template <class View>
View& state_of(Node& node) {
    static_assert(sizeof(View) <= sizeof(StereoPair) * (kStateSlots - 1), "state view too large");
    static_assert(alignof(View) <= 16);
    return *reinterpret_cast<View*>(&node.state[1]);
}
template <class View>
const View& state_of(const Node& node) {
    return state_of<View>(const_cast<Node&>(node));
}

// The routine of Constants, whose output is set when they are made, and of
// kinds with no routine of their own. It does nothing, so tick_input skips
// the call: most inputs are constants, and an indirect call costs a node far
// more than the test.
void tick_nothing(Node&, Engine&);

inline void tick_node(Node& node, Engine& engine) { node.tick(node, engine); }
inline void tick_input(Node& node, int i, Engine& engine) {
    Node* input = node.inputs[i];
    if (input->tick != &tick_nothing) input->tick(*input, engine);
}
// Ticks inputs 0 to count - 1 in index order. Testing each input's routine
// measured faster than walking a per-node mask of the inputs that have one.
inline void tick_inputs(Node& node, int count, Engine& engine) {
    for (int i = 0; i < count; ++i) tick_input(node, i, engine);
}
// The same from input count - 1 down to 0.
inline void tick_inputs_downward(Node& node, int count, Engine& engine) {
    for (int i = count - 1; i >= 0; --i) tick_input(node, i, engine);
}
inline bool is_control_rate(const Node& node) { return (node.stamp & 15u) == 1u; }

}  // namespace auralith
