// Voice blocks: a voice's own nodes evaluated node by node over the samples
// from one control-rate sample to the next, instead of sample by sample.
//
// A layer opens a block at a control-rate sample. Notes start and stop only
// there, so within the block every voice parameter holds still. A voice takes
// part when its graph allows it (see Engine::build_block_plan): each of its
// own nodes reads only constants, nodes that hold still, its own earlier
// nodes, and shared nodes only where it reads them at the control rate; none
// draws noise, owns a work buffer or reads itself. The shared nodes a voice
// pulls are still ticked at every sample, at the voice's turn, so whatever
// reads the global order (noise, the first pull of a shared node) sees the
// same sequence as before.
//
// The block's samples are computed when it opens. Should the layer then miss
// a sample (its channel fell asleep), the voices go back to the state they
// had when the block opened and run again for the samples that were played.
#pragma once

#include <cstdint>

#include "engine/node.h"
#include "engine/program.h"

namespace auralith {

inline constexpr int kBlockLength = 16;

// A node's output and `alive` slot at every sample of the block.
struct BlockLanes {
    StereoPair output[kBlockLength];
    StereoPair alive[kBlockLength];
};

// Where an input's samples are: one value for the whole block (mask 0), or
// an earlier node's lanes (mask kBlockLength - 1).
struct BlockInput {
    const StereoPair* output;
    const StereoPair* alive;
    uint32_t mask;
    StereoPair at(int sample) const { return output[sample & mask]; }
    StereoPair alive_at(int sample) const { return alive[sample & mask]; }
};

struct BlockNode;
using BlockFn = void (*)(BlockNode& block, uint32_t first_clock, int length, Engine& engine);

// One of the voice's own nodes, with where its inputs' samples come from and
// room for the state it had when the block opened.
struct alignas(16) BlockNode {
    Node* node;
    TickFn step;
    BlockFn run;
    BlockLanes* lanes;
    uint32_t fed_count;                 // inputs read from earlier nodes' lanes
    uint8_t fed_input[kMaxInputs];
    BlockLanes* fed_lanes[kMaxInputs];
    BlockInput in[kMaxInputs];
    StereoPair saved_output;
    StereoPair saved_state[kStateSlots];
    uint32_t saved_stamp;
};

// A shared node read at the control rate, as it stood when the block opened.
struct HeldRead {
    Node* node;
    StereoPair value;
};

struct alignas(16) BlockPlan {
    uint32_t node_count;
    uint32_t tick_count;
    uint32_t held_count;
    size_t bytes;          // the whole allocation, plan included
    BlockNode* nodes;      // in evaluation order; the last is the root
    HeldRead* held;
    ProgramStep* ticks;    // the voice's Tick entries, in order
};

// The kinds with a routine of their own for a block; any other runs its step
// once for each sample. Each leaves the node's output, `alive` and state as
// its last step would.
void block_unison_oscillator(BlockNode& block, uint32_t first_clock, int length, Engine& engine);
void block_state_variable_filter(BlockNode& block, uint32_t first_clock, int length, Engine& engine);
void block_voice_output(BlockNode& block, uint32_t first_clock, int length, Engine& engine);
void block_active_flag(BlockNode& block, uint32_t first_clock, int length, Engine& engine);

// Sets the inputs fed from earlier nodes to their output and `alive` at one
// sample, for a part of a routine that reads them through the node (as the
// control-rate parts do, on the block's first sample).
void present_fed_inputs(BlockNode& block, int sample);

// Every sample of the block for each of the plan's nodes, node by node.
void run_block_nodes(BlockPlan& plan, uint32_t first_clock, int length, Engine& engine);
// Keeps the nodes' state and the shared values read at the control rate.
void save_block_start(BlockPlan& plan);
// Back to the block's start, then the first `length` samples again.
void replay_block(BlockPlan& plan, uint32_t first_clock, int length, Engine& engine);

}  // namespace auralith
