// Voice blocks: which nodes of a voice are its sources, and running them.
#include "engine/voice_block.h"

#include <algorithm>
#include <new>

#include "engine/engine.h"
#include "engine/kind_table.h"

namespace auralith {

namespace {

// The routines of a node whose kind computes a block ahead, unless it draws
// noise once started or owns a work buffer; null for any other node.
const SourceRoutines* source_routines(const Node& node) {
    const KindRoutines& kind = kind_of(node);
    if (kind.block_source == nullptr || node.buffer != nullptr) return nullptr;
    if (kind.draws_off_control_rate != nullptr && kind.draws_off_control_rate(node)) return nullptr;
    return kind.block_source;
}

void run_block_nodes(BlockPlan& plan, uint32_t first_clock, int length, Engine& engine) {
    for (uint32_t i = 0; i < plan.node_count; ++i) {
        BlockNode& b = plan.nodes[i];
        b.routines->run(b, first_clock, length, engine);
    }
}

// The output, `alive` and stamp the source had when the block opened.
void show_block_start(BlockNode& b) {
    b.node->output = b.saved_output;
    b.node->alive() = b.saved_alive;
    b.node->stamp = b.saved_stamp;
}

// An entry of a voice's order that may run in turn with the same entry of
// another voice of its layer (engine/voice_block.h), on a sample that is not
// at control rate. The voice's own entries read their node, their inputs as
// they stand and the current voice, and write their node alone: a step of
// such a kind, or a voice parameter's tick (which pulls nothing). A shared
// node's entry is its tick with a stamp test: the first of the two voices
// evaluates it, with whatever it pulls, at the same point as alone (the
// other's earlier entries touched only its own nodes), and the second finds
// it evaluated, as it would alone. Noise, random values, controllers (ticked
// at every pull) and layers keep a voice out.
bool entry_runs_in_turn(const ProgramStep& step) {
    const Node& node = *step.node;
    if (step.how == StepHow::BlockLane) return true;
    if (node.shared != 0) {
        const KindRoutines& kind = kind_of(node);
        return step.how == StepHow::Tick && kind.step != nullptr &&
               (node.tick == kind.tick || (kind.ahead_tick != nullptr && node.tick == kind.ahead_tick));
    }
    // A stepped kind of the voice's own is listed as a Step, any other as a Tick.
    return (step.how == StepHow::Step || step.how == StepHow::Tick) && runs_in_turn(node);
}

}  // namespace

bool entries_run_in_turn(const ProgramStep* steps, uint32_t count) {
    return std::all_of(steps, steps + count, entry_runs_in_turn);
}

uint32_t Engine::order_shape(const ProgramStep* steps, uint32_t count) {
    std::vector<uint64_t>& shape = shape_scratch_;
    shape.clear();
    for (const ProgramStep* step = steps; step != steps + count; ++step) {
        shape.push_back(static_cast<uint64_t>(step->how));
        shape.push_back(static_cast<uint64_t>(step->node->kind));
        shape.push_back(step->node->shared != 0 ? reinterpret_cast<uintptr_t>(step->node) : 0);
    }
    // Looked up first: only a shape never met before is copied into the map.
    const auto known = order_shapes_.find(shape);
    if (known != order_shapes_.end()) return known->second;
    const auto next = static_cast<uint32_t>(order_shapes_.size() + 1);
    return order_shapes_.emplace(shape, next).first->second;
}

void open_block_nodes(BlockPlan& plan, uint32_t first_clock, Engine& engine) {
    for (uint32_t i = 0; i < plan.node_count; ++i) {
        BlockNode& b = plan.nodes[i];
        b.saved_output = b.node->output;
        b.saved_alive = b.node->alive();
        b.saved_stamp = b.node->stamp;
        b.routines->keep(*b.node, b.saved_phases);
    }
    run_block_nodes(plan, first_clock, kBlockLength, engine);
    // Until its entry in the order, a source shows what it showed before.
    for (uint32_t i = 0; i < plan.node_count; ++i) show_block_start(plan.nodes[i]);
}

void replay_block(BlockPlan& plan, uint32_t first_clock, int length, Engine& engine) {
    for (uint32_t i = 0; i < plan.node_count; ++i) {
        BlockNode& b = plan.nodes[i];
        show_block_start(b);
        b.routines->restore(*b.node, b.saved_phases);
    }
    run_block_nodes(plan, first_clock, length, engine);
}

// A source is a Step entry of the voice's later order (every sample after its
// first) whose kind has a block routine and whose inputs are all constants or
// nodes found unchanging when the order was laid out (they keep their first
// sample's value). A node that a Tick entry can reach is not one: such an
// entry pulls on its own (or reads what it finds), and the source's value
// would not be where that sample's pull expects it. No source means no plan:
// the voice runs sample by sample. Called from build_program, while the first
// sample's order and its flags are still at hand.
void Engine::build_block_plan(VoiceRecord& voice) {
    voice.block = nullptr;
    voice.in_block = 0;
    if (!options_.voice_blocks || voice.program == nullptr) return;
    // A source reads the current voice, which an entry that evaluates a
    // layer may have made another.
    if (first_layer_tick() != program_scratch_.size()) return;
    const ProgramStep* later = voice.program;
    const uint32_t length = voice.program_length;

    auto unchanging = [&](const Node* node) {
        for (size_t i = 0; i < program_scratch_.size(); ++i)
            if (program_scratch_[i].node == node && unchanging_scratch_[i]) return true;
        return false;
    };
    block_scratch_.clear();
    for (const ProgramStep& step : program_scratch_) {
        if (step.how != StepHow::Tick) continue;
        // Every node of the voice below the entry, each once.
        const size_t from = block_scratch_.size();
        block_scratch_.push_back(step.node);
        for (size_t i = from; i < block_scratch_.size(); ++i) {
            const Node* node = block_scratch_[i];
            for (int k = 0; k < node->input_count; ++k) {
                Node* in = node->inputs[k];
                // A layer's input 0 names its template, not a node.
                if (in == nullptr || in->tick == &tick_nothing || in->shared != 0) continue;
                if (std::find(block_scratch_.begin(), block_scratch_.end(), in) == block_scratch_.end())
                    block_scratch_.push_back(in);
            }
        }
    }
    auto is_source = [&](const ProgramStep& step) {
        const Node& node = *step.node;
        if (step.how != StepHow::Step || node.shared != 0 || source_routines(node) == nullptr) return false;
        if (std::find(block_scratch_.begin(), block_scratch_.end(), &node) != block_scratch_.end()) return false;
        for (int i = 0; i < node.input_count; ++i) {
            const Node* in = node.inputs[i];
            if (in == &node) return false;
            if (in->tick != &tick_nothing && !unchanging(in)) return false;
        }
        return true;
    };
    uint32_t node_count = 0;
    for (uint32_t i = 0; i < length; ++i) node_count += is_source(later[i]) ? 1 : 0;
    if (node_count == 0) return;

    const size_t bytes = sizeof(BlockPlan) + node_count * sizeof(BlockNode) + length * sizeof(ProgramStep);
    auto* base = static_cast<unsigned char*>(pool_.alloc_buffer(bytes));
    auto* plan = new (base) BlockPlan{};
    plan->bytes = bytes;
    plan->nodes = reinterpret_cast<BlockNode*>(base + sizeof(BlockPlan));
    plan->steps = reinterpret_cast<ProgramStep*>(plan->nodes + node_count);
    for (uint32_t i = 0; i < length; ++i) {
        ProgramStep step = later[i];
        if (is_source(step)) {
            BlockNode& block = plan->nodes[plan->node_count];
            block.node = step.node;
            block.routines = source_routines(*step.node);
            step = {step.node, nullptr, StepHow::BlockLane, plan->node_count};
            step.lanes = &block.lanes;
            ++plan->node_count;
        }
        plan->steps[plan->step_count++] = step;
    }
    plan->in_turn = entries_run_in_turn(plan->steps, plan->step_count);
    // The voices of a layer share their template, so their orders match
    // entry for entry; the shape is checked all the same before two run in turn.
    plan->shape = plan->in_turn != 0 ? order_shape(plan->steps, plan->step_count) : 0;
    voice.block = plan;
}

void Engine::release_block_plan(VoiceRecord& voice) {
    if (voice.block != nullptr) pool_.free_buffer(voice.block, voice.block->bytes);
    voice.block = nullptr;
    voice.in_block = 0;
}

}  // namespace auralith
