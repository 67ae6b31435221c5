// Flat evaluation orders, found by walking a graph as one sample's pulls would.
#include "engine/program.h"

#include <algorithm>

#include "engine/engine.h"
#include "engine/kind_table.h"
#include "nodes/voice/channel_output.h"

namespace auralith {

namespace {

// Marks a node as walked while an order is laid out. The link is free while
// a node lives: only a release walk and the pool's free list use it.
Node* walked_mark() {
    static Node mark{};
    return &mark;
}

bool is_channel_output(const Node& node) { return node.kind == static_cast<int32_t>(NodeKind::ChannelOutput); }

}  // namespace

void run_program(const ProgramStep* steps, uint32_t length, Engine& engine) {
    const uint32_t clock = engine.sample_clock;
    for (uint32_t i = 0; i < length; ++i) {
        const ProgramStep& step = steps[i];
        Node& node = *step.node;
        switch (step.how) {
            case StepHow::Step:
                if (node.stamp == clock) continue;
                node.stamp = clock;
                step.routine(node, engine);
                break;
            case StepHow::Tick:
                step.routine(node, engine);
                break;
            case StepHow::ChannelBegin:
                if (channel_asleep(node)) {
                    i += step.skip;
                } else if (node.stamp == clock) {
                    step.routine(node, engine);
                    i += step.skip;
                } else {
                    node.stamp = clock;
                }
                break;
            case StepHow::ChannelEnd:
                finish_channel_output(node);
                break;
        }
    }
}

// Mirrors the pulls one sample makes. A stepped node is evaluated at the first
// pull that reaches it: marked before its inputs (so a loop back to it reads
// its previous output), listed after them. A constant is never ticked; any
// other node is ticked at every pull. In the whole graph's order a channel
// output's inputs are pulled only while it is awake: what they evaluate is not
// certain to have run once the channel's entries end, so their marks go, and
// a later pull lists them again (the stamp test skips them when they ran).
void Engine::walk_program(Node* node, bool whole_graph) {
    if (node == nullptr || node->tick == &tick_nothing) return;
    if (whole_graph && is_channel_output(*node) && node->release_next != walked_mark()) {
        node->release_next = walked_mark();
        const size_t begin = program_scratch_.size();
        const size_t marks = walked_scratch_.size();
        program_scratch_.push_back({node, node->tick, StepHow::ChannelBegin, 0});
        walk_program(node->inputs[0], true);
        walk_program(node->inputs[1], true);
        program_scratch_.push_back({node, nullptr, StepHow::ChannelEnd, 0});
        program_scratch_[begin].skip = static_cast<uint32_t>(program_scratch_.size() - begin - 1);
        for (size_t i = marks; i < walked_scratch_.size(); ++i) walked_scratch_[i]->release_next = nullptr;
        walked_scratch_.resize(marks);
        node->release_next = nullptr;
        return;
    }
    const KindRoutines& routines = kind_table()[node->kind];
    if (routines.step == nullptr || (!whole_graph && node->shared != 0)) {
        program_scratch_.push_back({node, node->tick, StepHow::Tick, 0});
        return;
    }
    if (node->release_next == walked_mark()) return;
    node->release_next = walked_mark();
    walked_scratch_.push_back(node);
    if (routines.pulls == kPullAllDownward) {
        for (int i = node->input_count - 1; i >= 0; --i) walk_program(node->inputs[i], whole_graph);
    } else {
        for (int i = 0; i < routines.pulls; ++i) walk_program(node->inputs[i], whole_graph);
    }
    program_scratch_.push_back({node, routines.step, StepHow::Step, 0});
}

void Engine::lay_out(Node* root, bool whole_graph) {
    program_scratch_.clear();
    walked_scratch_.clear();
    walk_program(root, whole_graph);
    for (Node* node : walked_scratch_) node->release_next = nullptr;
}

void Engine::lay_out_graph() {
    root_program_.clear();
    if (!flat_programs) return;
    lay_out(root_, true);
    root_program_ = program_scratch_;
}

void Engine::build_program(VoiceRecord& voice) {
    voice.program = nullptr;
    voice.program_length = 0;
    if (!flat_programs || voice.root == nullptr) return;
    lay_out(voice.root, false);
    const size_t bytes = program_scratch_.size() * sizeof(ProgramStep);
    auto* steps = static_cast<ProgramStep*>(pool_.alloc_buffer(bytes));
    std::copy(program_scratch_.begin(), program_scratch_.end(), steps);
    voice.program = steps;
    voice.program_length = static_cast<uint32_t>(program_scratch_.size());
}

void Engine::release_voice(VoiceRecord& voice) {
    release_graph(voice.root);
    voice.root = nullptr;
    if (voice.program != nullptr) pool_.free_buffer(voice.program, voice.program_length * sizeof(ProgramStep));
    voice.program = nullptr;
    voice.program_length = 0;
}

}  // namespace auralith
