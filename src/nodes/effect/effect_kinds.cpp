// Filters, delays, reverb and compressor: their entries in the kind table.
#include "engine/kind_table.h"
#include "nodes/effect/effect_routines.h"

#include <algorithm>

namespace auralith {

namespace {

// Each effect has a long chain of dependent operations per sample: it gains
// from a block of the tail, and its voice entries may run in turn.
KindRoutines& effect(KindRoutines& entry) {
    entry.in_turn = true;
    entry.in_tail = true;
    entry.gains_from_block = true;
    return entry;
}

// A compressor whose settings (inputs 2 to 5) are constants runs as one loop
// over a block of the tail.
TailLoopFn compressor_tail_loop(const Node& node) {
    const bool settings_fixed =
        std::all_of(node.inputs + 2, node.inputs + 6, [](const Node* in) { return in->tick == &tick_nothing; });
    return settings_fixed ? block_compressor : nullptr;
}

}  // namespace

void register_effect_kinds(KindTable& table) {
    // All four inputs every time, so noise drawn among them keeps its order.
    effect(set_stepped<step_biquad, 4>(table, NodeKind::BiquadFilter)).specialize = biquad_step;
    effect(set_stepped<step_state_variable_filter, 3>(table, NodeKind::StateVariableFilter)).specialize =
        state_variable_filter_step;
    effect(set_stepped<step_delay, 2>(table, NodeKind::Delay, init_delay)).buffer_written = delay_buffer_written;
    effect(set_stepped<step_feedback_delay, 5>(table, NodeKind::FeedbackDelay, init_delay)).buffer_written =
        delay_buffer_written;
    effect(set_stepped<step_reverb, 6>(table, NodeKind::Reverb, init_reverb));
    effect(set_stepped<step_compressor, 6>(table, NodeKind::Compressor)).tail_loop = compressor_tail_loop;
}

}  // namespace auralith
