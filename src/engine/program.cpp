// Flat evaluation orders, found by walking a graph as one sample's pulls would.
#include "engine/program.h"

#include <algorithm>

#include "engine/engine.h"
#include "engine/kind_table.h"
#include "engine/voice_block.h"
#include "nodes/voice/channel_output.h"
#include "nodes/voice/voice_manager.h"

namespace auralith {

namespace {

// Marks a node as walked while an order is laid out. The link is free while
// a node lives: only a release walk and the pool's free list use it.
Node* walked_mark() {
    static Node mark{};
    return &mark;
}
// The same for a node found to give the same output on every sample of the
// voice: a stateless kind whose inputs all do.
Node* unchanging_mark() {
    static Node mark{};
    return &mark;
}

bool is_channel_output(const Node& node) { return node.kind == static_cast<int32_t>(NodeKind::ChannelOutput); }

// What a stepped node's entry calls: the kind's step, or one its kind made
// for the node (engine/kind_table.h). In a voice's order constants stay as
// they are, so there the inputs past the first may count as constant.
TickFn entry_step(const Node& node, const KindRoutines& kind, bool in_voice) {
    if (kind.specialize == nullptr) return kind.step;
    bool constant_inputs = in_voice;
    for (int i = 1; constant_inputs && i < node.input_count; ++i)
        constant_inputs = node.inputs[i] != nullptr && node.inputs[i]->tick == &tick_nothing;
    const TickFn made = kind.specialize(node, constant_inputs);
    return made != nullptr ? made : kind.step;
}

}  // namespace

bool is_stateless_kind(int32_t kind) { return kind_table()[kind].stateless; }

void reach(Node* from, std::unordered_set<Node*>& seen, bool voice_only) {
    std::vector<Node*> stack{from};
    while (!stack.empty()) {
        Node* node = stack.back();
        stack.pop_back();
        if (node == nullptr || (voice_only && node->shared != 0) || !seen.insert(node).second) continue;
        for (int i = 0; i < node->input_count; ++i) stack.push_back(node->inputs[i]);
    }
}

bool tick_pulls(const Node& node) { return kind_of(node).pulls_when_ticked; }

namespace {

// The last entry of a sleeping channel's range, or of the sleeping channels
// that follow it. Most channels sleep on most samples, and a graph's channels
// follow one another: a run of sleeping ones is passed in one go, out of the
// order's loop, which keeps its registers.
[[gnu::noinline]] const ProgramStep* end_of_sleeping_channels(const ProgramStep* step, const ProgramStep* end) {
    step += step->skip;
    while (step + 1 != end && step[1].how == StepHow::ChannelBegin && channel_asleep(*step[1].node))
        step += step[1].skip + 1;
    return step;
}

}  // namespace

void run_program(const ProgramStep* step, uint32_t length, Engine& engine) {
    const uint32_t clock = engine.sample_clock;
    for (const ProgramStep* const end = step + length; step != end; ++step) {
        Node& node = *step->node;
        // Tested in the order of how common they are: a table of jumps
        // measured costlier than these few tests.
        const StepHow how = step->how;
        if (how == StepHow::Step) {
            if (node.stamp == clock) continue;
            node.stamp = clock;
            step->routine(node, engine);
        } else if (how == StepHow::Tick || how == StepHow::StepEnd) {
            step->routine(node, engine);
        } else if (how == StepHow::Layer) {
            if (node.stamp == clock) continue;
            if (layer_idle(node)) {
                node.stamp = clock;
                node.output = zero_pair();
            } else {
                step->routine(node, engine);
            }
        } else if (how == StepHow::ChannelBegin) {
            if (channel_asleep(node)) {
                step = end_of_sleeping_channels(step, end);
            } else if (node.stamp == clock) {
                step->routine(node, engine);
                step += step->skip;
            } else {
                node.stamp = clock;
            }
        } else if (how == StepHow::ChannelEnd) {
            finish_channel_output(node);
        } else if (how == StepHow::StepBegin) {
            if (node.stamp == clock)
                step += step->skip;
            else
                node.stamp = clock;
        }
        // BlockLane entries are only in a voice's block order.
    }
}

// Whether a node's output stays what it was on the voice's first sample: a
// constant's, a node whose kind says so, or a stateless node whose inputs all
// do (marked as it is walked).
bool Engine::unchanging_in_voice(const Node* node) const {
    if (node->tick == &tick_nothing) return true;
    if (node->shared != 0) return false;
    const KindRoutines& kind = kind_of(*node);
    if (kind.unchanging_in_voice != nullptr) return kind.unchanging_in_voice(*node, transpose_constant_);
    return node->release_next == unchanging_mark();
}

// Mirrors the pulls one sample makes. A stepped node is evaluated at the first
// pull that reaches it: marked before its inputs (so a loop back to it reads
// its previous output), listed after them. A constant is never ticked; any
// other node is ticked at every pull. In the whole graph's order a channel
// output's inputs are pulled only while it is awake: what they evaluate is not
// certain to have run once the channel's entries end, so their marks go, and
// a later pull lists them again (the stamp test skips them when they ran).
// A ticked node pulls its inputs itself, out of sight of this walk: a node it
// may reach is marked at runtime where the walk marks it (StepBegin).
void Engine::walk_program(Node* node, bool whole_graph) {
    if (node == nullptr || node->tick == &tick_nothing) return;
    if (whole_graph && is_channel_output(*node) && node->release_next != walked_mark()) {
        node->release_next = walked_mark();
        const size_t begin = program_scratch_.size();
        const size_t marks = walked_scratch_.size();
        program_scratch_.push_back({node, node->tick, StepHow::ChannelBegin, 0});
        unchanging_scratch_.push_back(false);
        walk_program(node->inputs[0], true);
        walk_program(node->inputs[1], true);
        program_scratch_.push_back({node, nullptr, StepHow::ChannelEnd, 0});
        unchanging_scratch_.push_back(false);
        program_scratch_[begin].skip = static_cast<uint32_t>(program_scratch_.size() - begin - 1);
        for (size_t i = marks; i < walked_scratch_.size(); ++i) walked_scratch_[i]->release_next = nullptr;
        walked_scratch_.resize(marks);
        node->release_next = nullptr;
        return;
    }
    const KindRoutines& routines = kind_table()[node->kind];
    if (routines.step == nullptr || (!whole_graph && node->shared != 0)) {
        // In a voice's order a shared node's pulls reach no node of the voice.
        program_scratch_.push_back({node, node->tick, StepHow::Tick, 0});
        unchanging_scratch_.push_back(!whole_graph && unchanging_in_voice(node));
        return;
    }
    if (node->release_next == walked_mark() || node->release_next == unchanging_mark()) return;
    node->release_next = walked_mark();
    walked_scratch_.push_back(node);
    // A node that a ticked node may pull is marked first, as a pull marks it.
    const bool marked_first = pulled_by_ticks_.count(node) != 0;
    const size_t begin = program_scratch_.size();
    if (marked_first) {
        program_scratch_.push_back({node, nullptr, StepHow::StepBegin, 0});
        unchanging_scratch_.push_back(false);
    }
    if (routines.pulls == kPullAllDownward) {
        for (int i = node->input_count - 1; i >= 0; --i) walk_program(node->inputs[i], whole_graph);
    } else {
        for (int i = 0; i < routines.pulls; ++i) walk_program(node->inputs[i], whole_graph);
    }
    if (marked_first) {
        program_scratch_[begin].skip = static_cast<uint32_t>(program_scratch_.size() - begin);
        program_scratch_.push_back({node, entry_step(*node, routines, !whole_graph), StepHow::StepEnd, 0});
        unchanging_scratch_.push_back(false);
        return;
    }
    bool unchanging = !whole_graph && is_stateless_kind(node->kind);
    for (int i = 0; unchanging && i < node->input_count; ++i) unchanging = unchanging_in_voice(node->inputs[i]);
    if (unchanging) node->release_next = unchanging_mark();
    program_scratch_.push_back({node, entry_step(*node, routines, !whole_graph), StepHow::Step, 0});
    unchanging_scratch_.push_back(unchanging);
}

void Engine::walk_from(Node* root, bool whole_graph) {
    program_scratch_.clear();
    unchanging_scratch_.clear();
    walked_scratch_.clear();
    walk_program(root, whole_graph);
    for (Node* node : walked_scratch_) node->release_next = nullptr;
}

// A voice's order is walked again when it lists a node of its own that
// pulls (a random value, a nested layer): then what those may reach through
// the voice's own nodes is known, and marked first. Most voices have none.
void Engine::lay_out(Node* root, bool whole_graph) {
    if (!whole_graph) pulled_by_ticks_.clear();
    walk_from(root, whole_graph);
    if (whole_graph) return;
    for (const ProgramStep& step : program_scratch_) {
        const Node& node = *step.node;
        if (step.how != StepHow::Tick || node.shared != 0 || !tick_pulls(node)) continue;
        for (int i = 0; i < node.input_count; ++i) reach(node.inputs[i], pulled_by_ticks_, true);
    }
    if (!pulled_by_ticks_.empty()) {
        walk_from(root, whole_graph);
        pulled_by_ticks_.clear();
    }
    // A layer evaluated from inside a voice leaves its own last voice
    // current: after an entry that may evaluate one, what reads the current
    // voice may read another voice's fields on any sample, so nothing there
    // keeps its first value.
    const size_t changes_at = first_layer_tick();
    if (changes_at == program_scratch_.size()) return;
    std::fill(unchanging_scratch_.begin() + static_cast<std::ptrdiff_t>(changes_at), unchanging_scratch_.end(), false);
    // A node has one output: one ticked there on every sample overwrites it,
    // so none of its entries before is left out either.
    std::vector<const Node*>& ticked_after = ticked_scratch_;
    ticked_after.clear();
    for (size_t i = changes_at; i < program_scratch_.size(); ++i)
        if (program_scratch_[i].how == StepHow::Tick) ticked_after.push_back(program_scratch_[i].node);
    std::sort(ticked_after.begin(), ticked_after.end());
    for (size_t i = 0; i < changes_at; ++i)
        if (std::binary_search(ticked_after.begin(), ticked_after.end(), program_scratch_[i].node))
            unchanging_scratch_[i] = false;
}

// The first entry of the order just laid out that may evaluate a layer (and
// leave another voice current); the order's length when none may.
size_t Engine::first_layer_tick() {
    for (size_t i = 0; i < program_scratch_.size(); ++i)
        if (program_scratch_[i].how == StepHow::Tick && may_tick_layer(program_scratch_[i].node)) return i;
    return program_scratch_.size();
}

// Whether ticking `node` may evaluate a layer: it is one, or one is among
// what it may pull. Kept for shared nodes, which many voices list.
bool Engine::may_tick_layer(Node* node) {
    if (node->kind == static_cast<int32_t>(NodeKind::VoiceManager)) return true;
    if (node->shared == 0 && !tick_pulls(*node)) return false;
    if (node->shared != 0) {
        const auto known = ticks_layer_.find(node);
        if (known != ticks_layer_.end()) return known->second;
    }
    std::unordered_set<Node*> reached;
    for (int i = 0; i < node->input_count; ++i) reach(node->inputs[i], reached);
    const bool found = std::any_of(reached.begin(), reached.end(), [](const Node* n) {
        return n->kind == static_cast<int32_t>(NodeKind::VoiceManager);
    });
    if (node->shared != 0) ticks_layer_.emplace(node, found);
    return found;
}

// The shared nodes that some voice template names as an input: a voice may
// pull or read any of them at any sample of the head. A shared node that only
// voices reach is made by the first voice that does: until then its word is
// walked like a template's, for the made nodes it names.
std::vector<Node*> Engine::shared_nodes_in_voices() const {
    std::vector<Node*> found;
    std::vector<bool> walked(song_.first_constant_word, false);
    std::vector<uint32_t> stack;
    // The inputs of the node at word w: templates to walk, and, when w is
    // itself a template's, the shared nodes it names.
    auto visit_inputs = [&](uint32_t w, bool in_template) {
        const int count = node_input_count(song_.words[w]);
        for (int i = 0; i < count; ++i) {
            const uint32_t input = song_.words[w + 1 + i];
            if (input >= song_.first_constant_word) continue;
            const bool made = word_nodes_[input] != nullptr;
            if (node_shared(song_.words[input]) && made) {
                if (in_template) found.push_back(word_nodes_[input]);
            } else if (!walked[input] && (in_template || !node_shared(song_.words[input]))) {
                walked[input] = true;
                stack.push_back(input);
            }
        }
    };
    for (uint32_t w = 0; w < song_.first_constant_word; ++w) {
        const Node* node = word_nodes_[w];
        if (node != nullptr && node->shared != 0 && node->word_index == static_cast<int32_t>(w)) visit_inputs(w, false);
    }
    while (!stack.empty()) {
        const uint32_t w = stack.back();
        stack.pop_back();
        visit_inputs(w, true);
    }
    return found;
}

// The shared nodes that a node without a step of its own (a layer, a
// controller) may pull or read when it is ticked, the voices' reads included.
void Engine::find_pulled_by_ticks() {
    pulled_by_ticks_.clear();
    for (uint32_t w = 0; w < song_.first_constant_word; ++w) {
        Node* node = word_nodes_[w];
        if (node == nullptr || node->shared == 0 || node->word_index != static_cast<int32_t>(w)) continue;
        // A channel output of the graph's order is ticked only once its
        // entries ran, to follow its level; what else pulls it is counted here.
        if (!tick_pulls(*node) || is_channel_output(*node)) continue;
        for (int i = 0; i < node->input_count; ++i) reach(node->inputs[i], pulled_by_ticks_);
    }
    for (Node* node : shared_nodes_in_voices()) reach(node, pulled_by_ticks_);
}

void Engine::lay_out_graph() {
    root_program_.clear();
    if (!options_.flat_programs) return;
    // Shared LFOs that can run a block ahead do, for every pull and entry;
    // those made later, with a voice, too (instantiate).
    lfos_run_ahead_ = true;
    for (uint32_t w = 0; w < song_.first_constant_word; ++w) {
        Node* node = word_nodes_[w];
        if (node != nullptr && node->word_index == static_cast<int32_t>(w) && kind_of(*node).run_ahead != nullptr)
            kind_of(*node).run_ahead(*node, *this);
    }
    find_pulled_by_ticks();
    lay_out(root_, true);
    root_program_ = program_scratch_;
    // Most of a song's layers, in its awake channels, sound no voice on most
    // samples.
    for (ProgramStep& step : root_program_)
        if (step.how == StepHow::Tick && layer_can_idle(*step.node)) step = {step.node, tick_fixed_layer, StepHow::Layer, 0};
    lay_out_tail();
    find_channel_ranges();
}

// How the order just laid out for a voice ends: with the root, a VoiceOutput,
// evaluated once per sample (a Step entry, which a later pull never finds
// unevaluated), and before it the ActiveFlag that is the root's input 2. Two
// Step entries at the very end close no StepBegin's range: its StepEnd comes
// after them. Neither kind is ever left out as unchanging.
VoiceEnding Engine::voice_ending(const Node* root) const {
    const size_t n = program_scratch_.size();
    auto is_step = [&](size_t i, const Node* node, NodeKind kind) {
        const ProgramStep& step = program_scratch_[i];
        return step.how == StepHow::Step && step.node == node && node->kind == static_cast<int32_t>(kind);
    };
    if (n == 0 || !is_step(n - 1, root, NodeKind::VoiceOutput) || root->input_count < 3) return VoiceEnding::None;
    if (n >= 2 && is_step(n - 2, root->inputs[2], NodeKind::ActiveFlag)) return VoiceEnding::FlagAndOutput;
    return VoiceEnding::Output;
}

// The first sample runs the whole order; the later ones leave out the nodes
// whose outputs cannot change in the voice, which keep their first values.
void Engine::build_program(VoiceRecord& voice, bool transpose_constant) {
    voice.forget_program();
    voice.block = nullptr;
    voice.in_block = 0;
    if (!options_.flat_programs || voice.root == nullptr) return;
    transpose_constant_ = transpose_constant;
    lay_out(voice.root, false);
    voice.ending = voice_ending(voice.root);
    const size_t first = program_scratch_.size() - static_cast<size_t>(voice.ending);
    size_t later = 0;
    for (size_t i = 0; i < first; ++i) later += unchanging_scratch_[i] ? 0 : 1;
    auto* steps = static_cast<ProgramStep*>(pool_.alloc_buffer((later + first) * sizeof(ProgramStep)));
    ProgramStep* out = steps;
    // A StepBegin's skip counts the entries up to its StepEnd that are left.
    std::vector<ProgramStep*>& open = open_scratch_;
    open.clear();
    for (size_t i = 0; i < first; ++i) {
        if (unchanging_scratch_[i]) continue;
        const ProgramStep& step = program_scratch_[i];
        if (step.how == StepHow::StepBegin) open.push_back(out);
        if (step.how == StepHow::StepEnd) {
            open.back()->skip = static_cast<uint32_t>(out - open.back());
            open.pop_back();
        }
        *out++ = step;
    }
    std::copy(program_scratch_.begin(), program_scratch_.begin() + static_cast<std::ptrdiff_t>(first), out);
    voice.program = steps;
    voice.program_length = static_cast<uint32_t>(later);
    voice.first_length = static_cast<uint32_t>(first);
    voice.program_entries = static_cast<uint32_t>(later + first);
    voice.program_in_turn = entries_run_in_turn(steps, voice.program_length) ? 1 : 0;
    voice.program_shape = voice.program_in_turn != 0 ? order_shape(steps, voice.program_length) : 0;
    build_block_plan(voice);
}

void Engine::release_voice(VoiceRecord& voice) {
    if (voice.root != nullptr) {
        const auto word = static_cast<size_t>(voice.root->word_index);
        if (word < voice_costs_.size() && voice_costs_[word].sounding > 0) --voice_costs_[word].sounding;
    }
    release_graph(voice.root);
    voice.root = nullptr;
    release_block_plan(voice);
    if (voice.program != nullptr) pool_.free_buffer(voice.program, voice.program_entries * sizeof(ProgramStep));
    voice.forget_program();
}

}  // namespace auralith
