// Voice blocks: a voice's source nodes computed for all the samples from one
// control-rate sample to the next at once, the rest of the voice sample by
// sample as before.
//
// A source here is a node of the voice's own whose inputs cannot change while
// the voice sounds (constants, and nodes that keep their first sample's
// value), which draws no noise after its first sample and has a routine for a
// whole block: today the unison oscillator and the LFO. Computed alone over a
// block it keeps its phases in registers and works out once what each sample
// would work out again; everything around it still runs in the voice's flat
// order, where one voice's long filter chains overlap the next voice's work.
//
// A layer of the shared graph without an arpeggio opens a block on a
// control-rate sample, where its notes start and stop. On the block's first
// sample each voice that takes part computes its sources for the whole block;
// on every sample its flat order reads them back. Should the layer miss a
// sample of the block (its channel fell asleep), the sources go back to the
// state they had when the block opened and run again for the samples that
// were played.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/engine.h"
#include "engine/node.h"
#include "engine/program.h"
#include "engine/voice_record.h"

namespace auralith {

inline constexpr int kBlockLength = 16;

// A node's output and `alive` slot at one sample of the block, side by side:
// reading both back takes one place.
struct BlockSample {
    StereoPair output;
    StereoPair alive;
};
// ... and at every sample of the block.
struct BlockLanes {
    BlockSample at[kBlockLength];
};

// A unison oscillator's phase and last phase for each of its eight voices:
// all of its state that a block changes and a replay puts back (the steps are
// set again on the block's control-rate sample, the rest is fixed once the
// voice has played its first sample).
inline constexpr int kKeptPhases = 16;

struct BlockNode;

// What a kind of source does for a block: its `length` samples from
// `first_clock` (a control-rate sample) into the lanes, leaving its output,
// `alive`, stamp and state as its last sample's step would; and the state a
// block changes, kept when it opens and put back for a replay.
struct SourceRoutines {
    void (*run)(BlockNode& block, uint32_t first_clock, int length, Engine& engine);
    void (*keep)(Node& node, StereoPair* kept);
    void (*restore)(Node& node, const StereoPair* kept);
};

// A source, its samples for the block, and what it showed and held when the
// block opened.
struct alignas(16) BlockNode {
    BlockLanes lanes;
    Node* node;
    const SourceRoutines* routines;
    uint32_t saved_stamp;
    StereoPair saved_output;
    StereoPair saved_alive;
    StereoPair saved_phases[kKeptPhases];
};

struct alignas(16) BlockPlan {
    uint32_t node_count;
    uint32_t step_count;
    // Its entries may run in turn with another voice's (entries_run_in_turn).
    uint32_t in_turn;
    // Its order's shape: the same number for two orders whose entries have
    // the same ways and kinds and tick the same shared nodes.
    uint32_t shape;
    size_t bytes;        // the whole allocation, plan included
    BlockNode* nodes;
    // The voice's flat order for every sample after its first, each source's
    // entry a BlockLane entry whose `skip` is the source's index in `nodes`.
    ProgramStep* steps;
};

// The unison oscillator's, which keeps its voices' phases; the LFO's, whose
// one voice's phase and last phase are all that a block changes.
extern const SourceRoutines kUnisonSource;
extern const SourceRoutines kLfoSource;

// Keeps the sources' state, runs the whole block, and leaves each source's
// output, `alive` and stamp as they were: the order sets them sample by sample.
void open_block_nodes(BlockPlan& plan, uint32_t first_clock, Engine& engine);
// Back to the block's start, then its first `length` samples again.
void replay_block(BlockPlan& plan, uint32_t first_clock, int length, Engine& engine);

// One sample of the voice in an open block: its flat order, the sources read
// from their lanes at `sample`. The clock (the engine's) is read where it is
// used: the loop then holds few enough values to leave the layer's own in
// their registers.
inline void run_block_program(const BlockPlan& plan, Engine& engine, const uint32_t& clock, int sample) {
    for (const ProgramStep *step = plan.steps, *end = step + plan.step_count; step != end; ++step) {
        if (step->how != StepHow::BlockLane) {
            step += run_voice_entry(*step, engine, clock);
            continue;
        }
        const BlockSample& values = step->lanes->at[sample];
        Node& node = *step->node;
        node.stamp = clock;
        node.output = values.output;
        node.alive() = values.alive;
    }
}

// Whether every entry of an order may run in turn with the same entry of
// another voice of its layer, on a sample that is not at control rate. Two
// such orders must also have the same shape (Engine::order_shape).
bool entries_run_in_turn(const ProgramStep* steps, uint32_t count);

// One sample of two voices of a layer, off control rate, whose orders
// (`count` entries each) run in turn and have the same shape: their entries
// taken in turn, each with its own voice current. Neither voice's entries
// read or change what the other's do, so each sees what it would alone, and
// the two voices' dependent chains (a filter's, say) overlap instead of
// following one another. In an open block, `sample` is the block's sample
// the sources' entries read. Measured: more voices in turn gained nothing
// over two.
inline void run_in_turn(const ProgramStep* a, const ProgramStep* b, uint32_t count, VoiceRecord& first,
                        VoiceRecord& second, Engine& engine, const uint32_t& clock, int sample) {
    // The two orders are separate allocations: each is walked by the same
    // index, never by the distance between them. The same shape makes the
    // second voice's entry i run the same way as the first's.
    for (uint32_t i = 0; i != count; ++i, ++a) {
        const ProgramStep& other = b[i];
        Node& x = *a->node;
        Node& y = *other.node;
        const StepHow how = a->how;
        if (how == StepHow::BlockLane) {
            const BlockSample& u = a->lanes->at[sample];
            const BlockSample& v = other.lanes->at[sample];
            x.stamp = clock;
            x.output = u.output;
            x.alive() = u.alive;
            y.stamp = clock;
            y.output = v.output;
            y.alive() = v.alive;
            continue;
        }
        if (how == StepHow::Step) {
            x.stamp = clock;
            y.stamp = clock;
        }
        engine.current_voice = &first;
        a->routine(x, engine);
        engine.current_voice = &second;
        other.routine(y, engine);
    }
}

}  // namespace auralith
