// Voice blocks: a voice's source nodes computed for all the samples from one
// control-rate sample to the next at once, the rest of the voice sample by
// sample as before.
//
// A source here is a node of the voice's own whose inputs cannot change while
// the voice sounds (constants, and nodes that keep their first sample's
// value), which draws no noise after its first sample and has a routine for a
// whole block: today the unison oscillator. Computed alone over a block it
// keeps its phases in registers and works out once what each sample would
// work out again; everything around it still runs in the voice's flat order,
// where one voice's long filter chains overlap the next voice's work.
//
// A layer of the shared graph without an arpeggio opens a block on a
// control-rate sample, where its notes start and stop. On the block's first
// sample each voice that takes part computes its sources for the whole block;
// on every sample its flat order reads them back. Should the layer miss a
// sample of the block (its channel fell asleep), the sources go back to the
// state they had when the block opened and run again for the samples that
// were played.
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

// State slots a block may change and a replay puts back: the first and how many.
struct SlotRange {
    uint8_t first;
    uint8_t count;
};
inline constexpr int kMaxSavedRanges = 9;  // `alive` and a unison oscillator's eight phases

struct BlockNode;
// Computes `length` samples from `first_clock` (a control-rate sample) into
// the lanes, and leaves the node's output, `alive`, stamp and state as its
// last sample's step would.
using BlockFn = void (*)(BlockNode& block, uint32_t first_clock, int length, Engine& engine);

struct alignas(16) BlockNode {
    BlockLanes lanes;
    Node* node;
    BlockFn run;
    uint32_t saved_stamp;
    uint32_t saved_range_count;
    SlotRange saved_ranges[kMaxSavedRanges];
    StereoPair saved_output;
    StereoPair saved_state[kStateSlots];
};

struct alignas(16) BlockPlan {
    uint32_t node_count;
    uint32_t step_count;
    size_t bytes;        // the whole allocation, plan included
    BlockNode* nodes;
    // The voice's flat order for every sample after its first, each source's
    // entry a BlockLane entry whose `skip` is the source's index in `nodes`.
    ProgramStep* steps;
};

// The kinds with a routine for a block, and the state slots it changes.
void block_unison_oscillator(BlockNode& block, uint32_t first_clock, int length, Engine& engine);
int unison_saved_slots(const Node& node, SlotRange* ranges);

// The sources' samples for the block (or its first `length`).
void run_block_nodes(BlockPlan& plan, uint32_t first_clock, int length, Engine& engine);
// Keeps the sources' state as the block opens.
void save_block_start(BlockPlan& plan);
// Keeps the state, runs the whole block, and leaves each source's output,
// `alive` and stamp as they were: the order sets them sample by sample.
void open_block_nodes(BlockPlan& plan, uint32_t first_clock, Engine& engine);
// Back to the block's start, then its first `length` samples again.
void replay_block(BlockPlan& plan, uint32_t first_clock, int length, Engine& engine);

// One sample of the voice in an open block: its flat order, the sources read
// from their lanes at `sample`.
inline void run_block_program(BlockPlan& plan, Engine& engine, uint32_t clock, int sample) {
    for (const ProgramStep *step = plan.steps, *end = step + plan.step_count; step != end; ++step) {
        Node& node = *step->node;
        switch (step->how) {
            case StepHow::Step:
                if (node.stamp == clock) continue;
                node.stamp = clock;
                step->routine(node, engine);
                break;
            case StepHow::BlockLane: {
                const BlockLanes& lanes = plan.nodes[step->skip].lanes;
                node.stamp = clock;
                node.output = lanes.output[sample];
                node.alive() = lanes.alive[sample];
                break;
            }
            default:
                step->routine(node, engine);
                break;
        }
    }
}

}  // namespace auralith
