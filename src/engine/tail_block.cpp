// The graph's tail: finding it once the graph's order is laid out, and running it a block at a time.
#include "engine/tail_block.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "engine/engine.h"
#include "engine/kind_table.h"

namespace auralith {

namespace {

// Kinds with a chain of dependent operations per sample, which a block lets
// the next sample's work overlap. Arithmetic gains nothing from a block; at
// the start of the tail it would only cost lanes for its inputs.
bool gains_from_block(int32_t kind) { return kind_table()[kind].gains_from_block; }

}  // namespace

bool runs_in_tail(int32_t kind) { return kind_table()[kind].in_tail; }

// Tries the tail as the graph's order from entry `begin` on.
bool Engine::tail_from(uint32_t begin) {
    const std::vector<ProgramStep>& order = root_program_;
    std::unordered_map<Node*, uint32_t> position;
    for (uint32_t i = begin; i < order.size(); ++i)
        if (!position.emplace(order[i].node, i).second) return false;

    // What the head evaluates or reads, and what its layers' voices and its
    // other ticked nodes may pull.
    std::unordered_set<Node*> before = pulled_by_ticks_;
    for (uint32_t i = 0; i < begin; ++i) reach(order[i].node, before);
    for (uint32_t i = begin; i < order.size(); ++i)
        if (before.count(order[i].node) != 0) return false;

    TailPlan plan;
    plan.head_length = begin;
    std::unordered_map<Node*, uint32_t> lane_of;
    for (uint32_t i = begin; i < order.size(); ++i) {
        Node* node = order[i].node;
        TailEntry entry{node, order[i].routine, 0, static_cast<uint32_t>(plan.inputs.size()), 0, nullptr, {}};
        for (int k = 0; k < node->input_count; ++k) {
            Node* input = node->inputs[k];
            if (input == nullptr || input->tick == &tick_nothing) continue;  // a constant holds its value
            const auto at = position.find(input);
            if (at != position.end() && at->second >= i) return false;  // a loop back through the tail
            auto lane = lane_of.find(input);
            if (lane == lane_of.end()) {
                // Not yet given a lane, so not a tail node: the head's.
                lane = lane_of.emplace(input, static_cast<uint32_t>(plan.boundary.size())).first;
                plan.boundary.push_back(input);
            }
            const TailInput* first = plan.inputs.data() + entry.first_input;
            if (std::find_if(first, first + entry.input_count, [&](const TailInput& in) { return in.node == input; }) !=
                first + entry.input_count)
                continue;  // read twice (a compressor's signal and detector), set once
            plan.inputs.push_back({input, lane->second});
            ++entry.input_count;
        }
        plan.entries.push_back(entry);
        lane_of[node] = 0;  // numbered below, after the boundary's lanes
    }
    // The boundary is complete only now: the tail nodes' lanes follow it.
    const auto boundary = static_cast<uint32_t>(plan.boundary.size());
    for (uint32_t e = 0; e < plan.entries.size(); ++e) plan.entries[e].lane = boundary + e;
    for (TailInput& input : plan.inputs) {
        const auto at = position.find(input.node);
        if (at != position.end()) input.lane = boundary + (at->second - begin);
    }
    plan.root_lane = plan.entries.back().lane;
    plan.lanes.assign(static_cast<size_t>(boundary + plan.entries.size()) * kTailBlock, zero_pair());
    for (TailInput& input : plan.inputs) input.values = plan.lanes.data() + input.lane * kTailBlock;
    for (TailEntry& entry : plan.entries) {
        const Node& node = *entry.node;
        const TailLoopFn loop = kind_of(node).tail_loop != nullptr ? kind_of(node).tail_loop(node) : nullptr;
        if (loop == nullptr) continue;
        entry.loop = loop;
        for (int k = 0; k < 2; ++k) {
            const Node* input = entry.node->inputs[k];
            entry.factors[k] = {&input->output, false};
            for (uint32_t i = 0; i < entry.input_count; ++i) {
                const TailInput& in = plan.inputs[entry.first_input + i];
                if (in.node == input) entry.factors[k] = {in.values, true};
            }
        }
    }
    tail_ = std::move(plan);
    return true;
}

void Engine::lay_out_tail() {
    tail_ = TailPlan{};
    if (!options_.tail_blocks || root_program_.empty() || root_program_.back().node != root_) return;
    auto is_step = [](const ProgramStep& step) { return step.how == StepHow::Step || step.how == StepHow::StepEnd; };
    auto begin = static_cast<uint32_t>(root_program_.size());
    while (begin > 0 && is_step(root_program_[begin - 1]) && runs_in_tail(root_program_[begin - 1].node->kind)) --begin;
    // The longest tail that nothing before it reads. A tail that is valid
    // stays valid with its first entries moved to the head, so the first
    // entry it can start from is found by halving.
    auto valid_from = static_cast<uint32_t>(root_program_.size());  // the empty tail
    while (begin < valid_from) {
        const uint32_t mid = begin + (valid_from - begin) / 2;
        if (tail_from(mid))
            valid_from = mid;
        else
            begin = mid + 1;
    }
    // Started at its first node that gains from running a block.
    while (valid_from < root_program_.size() && !gains_from_block(root_program_[valid_from].node->kind)) ++valid_from;
    tail_ = TailPlan{};
    if (valid_from < root_program_.size()) tail_from(valid_from);
}

}  // namespace auralith
