// A voice's flat evaluation order, found by walking its graph as the pulls would.
#include "engine/voice_program.h"

#include <algorithm>

#include "engine/engine.h"
#include "engine/kind_table.h"

namespace auralith {

namespace {

// Marks a node as walked for the length of one build. The link is free while
// a node lives: only a release walk and the pool's free list use it.
Node* walked_mark() {
    static Node mark{};
    return &mark;
}

}  // namespace

// Mirrors the pulls one sample makes: a stepped node is evaluated at the
// first pull that reaches it (marked before its inputs, so a loop back to it
// reads its previous output) after its inputs in pull order; a constant is
// never ticked; any other node is ticked at every pull.
void Engine::walk_program(Node* node) {
    if (node == nullptr || node->tick == &tick_nothing) return;
    const KindRoutines& routines = kind_table()[node->kind];
    if (node->shared != 0 || routines.step == nullptr) {
        program_scratch_.push_back({node, node->tick, 1});
        return;
    }
    if (node->release_next == walked_mark()) return;
    node->release_next = walked_mark();
    walked_scratch_.push_back(node);
    if (routines.pulls == kPullAllDownward) {
        for (int i = node->input_count - 1; i >= 0; --i) walk_program(node->inputs[i]);
    } else {
        for (int i = 0; i < routines.pulls; ++i) walk_program(node->inputs[i]);
    }
    program_scratch_.push_back({node, routines.step, 0});
}

void Engine::build_program(VoiceRecord& voice) {
    voice.program = nullptr;
    voice.program_length = 0;
    if (!voice_programs || voice.root == nullptr) return;
    program_scratch_.clear();
    walked_scratch_.clear();
    walk_program(voice.root);
    for (Node* node : walked_scratch_) node->release_next = nullptr;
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
