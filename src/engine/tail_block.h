// The graph's tail: the last nodes of the whole graph's order (typically the
// master chain after the mixer: its compressors and gains), run a block of
// samples at a time, each node over the whole block before the next.
//
// Sample by sample, a compressor's level detector or a reverb's all-pass chain
// is a long chain of dependent operations that nothing else of the sample can
// overlap. Over a block, the next sample's detector runs while this sample's
// envelope settles. The operations and their order within each node stay the
// same, so the bits do too, provided that the tail:
//   - is the end of the graph's order, the root last, each node once;
//   - is read by nothing that runs before it: no node of the head, no voice
//     template, nothing any of them reaches through its inputs;
//   - reads only earlier tail nodes (no loop back), nodes of the head, and
//     constants;
//   - holds only kinds whose step reads nothing from the engine that moves
//     within a tick (the tempo and the controllers change only between ticks)
//     and draws no noise: the effects and the arithmetic;
//   - starts with a node that gains from a block (an effect): arithmetic
//     before the first effect stays in the head, where its inputs need no lanes.
// The head runs sample by sample as before and leaves, per sample, what the
// tail reads of it in lanes; each tail node then sees its inputs' values of
// that sample.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/node.h"
#include "engine/program.h"

namespace auralith {

// Samples per block; a render asks for at most a tick's worth at a time.
inline constexpr uint32_t kTailBlock = 64;

// An input that a tail node reads, and the lane holding its values.
struct TailInput {
    Node* node;
    uint32_t lane;
    const StereoPair* values = nullptr;  // the lane's first value, once the lanes are made
};

// An input of a block loop: a lane of values, or one value (a constant's
// output) for every sample.
struct TailFactor {
    const StereoPair* values = nullptr;
    bool lane = false;
};

struct TailEntry {
    Node* node;
    TickFn step;
    uint32_t lane;         // this node's outputs
    uint32_t first_input;  // its inputs in TailPlan::inputs
    uint32_t input_count;
    // A Multiply or Gain (one product per sample), and a compressor whose
    // settings (inputs 2 to 5) are constants, cost less run as one loop over
    // the block from inputs 0 and 1 than with their inputs set and their step
    // called for every sample. Null for any other node.
    TailLoopFn loop = nullptr;
    TailFactor factors[2];
};

struct TailPlan {
    uint32_t head_length = 0;       // entries of the graph's order before the tail
    std::vector<Node*> boundary;    // nodes before the tail that it reads: lanes 0 to boundary.size() - 1
    std::vector<TailEntry> entries;
    std::vector<TailInput> inputs;
    std::vector<StereoPair> lanes;  // kTailBlock values per lane
    uint32_t root_lane = 0;
};

// Whether a kind may run in the tail: its step reads only its inputs, its own
// state, and engine values that hold for a tick, and draws no noise.
bool runs_in_tail(int32_t kind);

}  // namespace auralith
