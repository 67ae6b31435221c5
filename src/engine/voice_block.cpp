// Voice blocks: which voices may run node by node, and running them.
#include "engine/voice_block.h"

#include <algorithm>
#include <cstring>

#include "engine/engine.h"
#include "engine/kind_table.h"
#include "nodes/source/oscillator.h"

namespace auralith {

namespace {

bool is_voice_parameter(const Node& node) {
    return node.kind >= static_cast<int32_t>(NodeKind::VoiceIncrement) &&
           node.kind <= static_cast<int32_t>(NodeKind::VoiceReserved);
}

// Kinds whose step depends on nothing but its inputs, its own state, the
// voice's parameters and the song's fixed tables: no noise, no work buffer.
bool runs_in_blocks(const Node& node) {
    if (node.buffer != nullptr) return false;
    switch (static_cast<NodeKind>(node.kind)) {
        case NodeKind::Noise:
            return false;
        case NodeKind::Lfo:
        case NodeKind::UnisonOscillator:
            // The smooth random waveform draws at every wrap.
            return (node.param(0) & 0xFF) != static_cast<int>(Waveform::SmoothRandom);
        default:
            return kind_table()[node.kind].step != nullptr;
    }
}

// The inputs a kind reads on control-rate samples only (and pulls).
uint32_t control_rate_inputs(const Node& node) {
    switch (static_cast<NodeKind>(node.kind)) {
        case NodeKind::Lfo: return 1u << 0;                           // rate
        case NodeKind::UnisonOscillator: return (1u << 3) | (1u << 4);  // coarse, fine
        case NodeKind::StateVariableFilter: return (1u << 1) | (1u << 2);  // cutoff, resonance
        case NodeKind::Envelope: return 1u << 4;                      // output level
        default: return 0;
    }
}

// A stepped kind's per-sample step, once for each sample of the block, its
// fed inputs set to their values at that sample first.
void run_by_steps(BlockNode& b, uint32_t first_clock, int length, Engine& engine) {
    Node& n = *b.node;
    for (int j = 0; j < length; ++j) {
        n.stamp = first_clock + static_cast<uint32_t>(j);
        present_fed_inputs(b, j);
        b.step(n, engine);
        b.lanes->output[j] = n.output;
        b.lanes->alive[j] = n.alive();
    }
}

BlockFn block_routine(const Node& node) {
    switch (static_cast<NodeKind>(node.kind)) {
        case NodeKind::UnisonOscillator: return &block_unison_oscillator;
        case NodeKind::StateVariableFilter: return &block_state_variable_filter;
        case NodeKind::VoiceOutput: return &block_voice_output;
        case NodeKind::ActiveFlag: return &block_active_flag;
        default: return &run_by_steps;
    }
}

}  // namespace

void present_fed_inputs(BlockNode& b, int sample) {
    Node& n = *b.node;
    for (uint32_t f = 0; f < b.fed_count; ++f) {
        Node& in = *n.inputs[b.fed_input[f]];
        in.output = b.fed_lanes[f]->output[sample];
        in.alive() = b.fed_lanes[f]->alive[sample];
    }
}

void run_block_nodes(BlockPlan& plan, uint32_t first_clock, int length, Engine& engine) {
    for (uint32_t i = 0; i < plan.node_count; ++i) plan.nodes[i].run(plan.nodes[i], first_clock, length, engine);
}

void save_block_start(BlockPlan& plan) {
    for (uint32_t i = 0; i < plan.node_count; ++i) {
        BlockNode& b = plan.nodes[i];
        b.saved_output = b.node->output;
        b.saved_stamp = b.node->stamp;
        std::memcpy(b.saved_state, b.node->state, sizeof b.saved_state);
    }
    for (uint32_t i = 0; i < plan.held_count; ++i) plan.held[i].value = plan.held[i].node->output;
}

void replay_block(BlockPlan& plan, uint32_t first_clock, int length, Engine& engine) {
    for (uint32_t i = 0; i < plan.node_count; ++i) {
        BlockNode& b = plan.nodes[i];
        b.node->output = b.saved_output;
        b.node->stamp = b.saved_stamp;
        std::memcpy(b.node->state, b.saved_state, sizeof b.saved_state);
    }
    // The shared values read at the block's start stand in for the current
    // ones while the samples run again, and are put back after (in reverse,
    // so a node read twice ends with its own value).
    for (uint32_t i = 0; i < plan.held_count; ++i) std::swap(plan.held[i].node->output, plan.held[i].value);
    run_block_nodes(plan, first_clock, length, engine);
    for (uint32_t i = plan.held_count; i-- > 0;) std::swap(plan.held[i].node->output, plan.held[i].value);
}

// The voice's later order (every sample after its first) decides. Its Tick
// entries must be shared nodes or voice parameters of a fixed scale; its Step
// entries must run in blocks, and read only what is described in
// engine/voice_block.h. Anything else and the voice runs sample by sample.
void Engine::build_block_plan(VoiceRecord& voice) {
    voice.block = nullptr;
    voice.in_block = 0;
    if (!voice_blocks || voice.program == nullptr || !transpose_constant_) return;
    const ProgramStep* later = voice.program;
    const uint32_t length = voice.program_length;

    uint32_t node_count = 0, tick_count = 0, held_count = 0;
    block_scratch_.clear();
    for (uint32_t i = 0; i < length; ++i) {
        const Node& node = *later[i].node;
        if (later[i].how == StepHow::Tick) {
            if (node.shared == 0) {
                if (!is_voice_parameter(node)) return;
                if (node.input_count >= 1 && node.inputs[0]->tick != &tick_nothing) return;
            }
            ++tick_count;
            continue;
        }
        if (later[i].how != StepHow::Step || node.shared != 0 || !runs_in_blocks(node)) return;
        block_scratch_.push_back(later[i].node);
        ++node_count;
    }
    if (node_count == 0 || block_scratch_.back() != voice.root) return;

    auto later_position = [&](const Node* node) -> int {
        for (uint32_t i = 0; i < length; ++i)
            if (later[i].node == node) return static_cast<int>(i);
        return -1;
    };
    auto block_index = [&](const Node* node) -> int {
        const auto found = std::find(block_scratch_.begin(), block_scratch_.end(), node);
        return found == block_scratch_.end() ? -1 : static_cast<int>(found - block_scratch_.begin());
    };
    for (uint32_t b = 0; b < node_count; ++b) {
        const Node& node = *block_scratch_[b];
        const uint32_t control_inputs = control_rate_inputs(node);
        for (int i = 0; i < node.input_count; ++i) {
            const Node* in = node.inputs[i];
            if (in == &node) return;
            if (in->tick == &tick_nothing) continue;
            if (in->shared != 0) {
                // Read at the control rate, and fixed once evaluated in a sample.
                if ((control_inputs >> i & 1u) == 0 || kind_table()[in->kind].step == nullptr) return;
                ++held_count;
                continue;
            }
            const int fed = block_index(in);
            if (fed >= 0) {
                if (static_cast<uint32_t>(fed) >= b) return;  // read before it runs: a loop
                continue;
            }
            // Left out after the first sample, or a voice parameter: fixed.
            const int position = later_position(in);
            if (position >= 0 && later[position].how != StepHow::Tick) return;
        }
    }

    const size_t bytes = sizeof(BlockPlan) + node_count * (sizeof(BlockNode) + sizeof(BlockLanes)) +
                         tick_count * sizeof(ProgramStep) + held_count * sizeof(HeldRead);
    auto* base = static_cast<unsigned char*>(pool_.alloc_buffer(bytes));
    auto* plan = new (base) BlockPlan{};
    plan->bytes = bytes;
    plan->nodes = reinterpret_cast<BlockNode*>(base + sizeof(BlockPlan));
    auto* lanes = reinterpret_cast<BlockLanes*>(plan->nodes + node_count);
    plan->held = reinterpret_cast<HeldRead*>(lanes + node_count);
    plan->ticks = reinterpret_cast<ProgramStep*>(plan->held + held_count);
    for (uint32_t i = 0; i < length; ++i)
        if (later[i].how == StepHow::Tick) plan->ticks[plan->tick_count++] = later[i];
    for (uint32_t b = 0; b < node_count; ++b) {
        Node& node = *block_scratch_[b];
        BlockNode& block = plan->nodes[b];
        block.node = &node;
        block.step = kind_table()[node.kind].step;
        block.run = block_routine(node);
        block.lanes = &lanes[b];
        block.fed_count = 0;
        for (int i = 0; i < node.input_count; ++i) {
            Node* in = node.inputs[i];
            block.in[i] = {&in->output, &in->alive(), 0};
            if (in->tick == &tick_nothing) continue;
            if (in->shared != 0) {
                plan->held[plan->held_count++] = {in, zero_pair()};
                continue;
            }
            const int fed = block_index(in);
            if (fed < 0) continue;
            block.in[i] = {lanes[fed].output, lanes[fed].alive, kBlockLength - 1};
            block.fed_input[block.fed_count] = static_cast<uint8_t>(i);
            block.fed_lanes[block.fed_count] = &lanes[fed];
            ++block.fed_count;
        }
    }
    plan->node_count = node_count;
    voice.block = plan;
}

void Engine::release_block_plan(VoiceRecord& voice) {
    if (voice.block != nullptr) pool_.free_buffer(voice.block, voice.block->bytes);
    voice.block = nullptr;
    voice.in_block = 0;
}

}  // namespace auralith
