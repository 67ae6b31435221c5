// A flat evaluation order: the steps one sample's pulls run, in the order they run.
#pragma once

#include <cstdint>
#include <unordered_set>

#include "engine/node.h"

namespace auralith {

// How an entry runs its node.
enum class StepHow : uint32_t {
    // A stepped kind (see engine/kind_table.h): its step, once per sample,
    // skipped when something has evaluated the node already in this sample.
    Step,
    // Any other node: ticked as its parent would tick it, at every pull
    // (kinds without a stamp test count each pull); it pulls its own inputs.
    Tick,
    // A channel output's first pull: while the channel sleeps, the entries
    // up to its ChannelEnd are skipped; once it has been evaluated in this
    // sample, it is ticked (which follows the level) and they are skipped.
    ChannelBegin,
    // Its inputs are current: the channel's output and level.
    ChannelEnd,
    // A voice's source in an open block (engine/voice_block.h): its output
    // and `alive` for this sample are read from the block's lanes.
    BlockLane,
    // In the whole graph's order, a stepped node whose inputs' entries tick
    // some node (a layer, say), whose pulls may come back to it or to what
    // it feeds: marked before its inputs, as pulling it marks it, so such a
    // pull reads its last output. If something evaluated it already in this
    // sample, its entries up to its StepEnd are skipped, as a pull would
    // return at once.
    StepBegin,
    // Its step, the node marked by its StepBegin.
    StepEnd,
    // In the whole graph's order, a layer that can idle (see
    // nodes/voice/voice_manager.h): while idle, only its stamp is set and its
    // output zeroed; otherwise it is ticked, by the layer tick that leaves
    // out the pulls of its constant inputs.
    Layer,
};

struct BlockLanes;

struct ProgramStep {
    Node* node;
    union {
        TickFn routine;           // the step for Step, the node's tick for Tick and ChannelBegin
        const BlockLanes* lanes;  // BlockLane: the source's samples
    };
    StepHow how;
    uint32_t skip;  // ChannelBegin, StepBegin: entries up to and including their end; BlockLane: the source
};

// One Step, Tick, StepBegin or StepEnd entry of a voice's order: a stepped
// node once per sample, any other node at every pull. Returns the entries to
// skip. A Step entry's node has not been evaluated yet in this sample: it is
// the voice's own (a shared node is ticked), listed once, and whatever may
// pull it at run time (a random value, a nested layer) marks it first, which
// makes its entries a StepBegin and a StepEnd. So only the stamp is set.
inline uint32_t run_voice_entry(const ProgramStep& step, Engine& engine, uint32_t clock) {
    Node& node = *step.node;
    if (step.how == StepHow::Step) {
        node.stamp = clock;
    } else if (step.how == StepHow::StepBegin) {
        if (node.stamp == clock) return step.skip;
        node.stamp = clock;
        return 0;
    }
    step.routine(node, engine);
    return 0;
}

// One sample of a voice's graph: the same routines in the same order as
// pulling its root, without walking the graph.
inline void run_voice_program(const ProgramStep* step, uint32_t length, Engine& engine, uint32_t clock) {
    for (const ProgramStep* end = step + length; step != end; ++step) step += run_voice_entry(*step, engine, clock);
}

// Kinds whose output is a function of their inputs alone, every one pulled.
bool is_stateless_kind(int32_t kind);

// Adds to `seen` everything reachable from `from` through inputs, `from`
// included; with `voice_only`, through a voice's own nodes alone.
void reach(Node* from, std::unordered_set<Node*>& seen, bool voice_only = false);
// Kinds whose tick pulls inputs (the others read them as they stand): what
// such a node may reach can be pulled at its entry, out of the order's sight.
bool tick_pulls(const Node& node);

// One sample of the whole graph from the root.
void run_program(const ProgramStep* step, uint32_t length, Engine& engine);

}  // namespace auralith
