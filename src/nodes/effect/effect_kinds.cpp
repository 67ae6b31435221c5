// Filters, delays, reverb and compressor: their entries in the kind table.
#include "engine/kind_table.h"
#include "nodes/effect/effect_routines.h"

namespace auralith {

void register_effect_kinds(KindTable& table) {
    // All four inputs every time, so noise drawn among them keeps its order.
    set_stepped<step_biquad, 4>(table, NodeKind::BiquadFilter);
    set_stepped<step_state_variable_filter, 3>(table, NodeKind::StateVariableFilter);
    set_stepped<step_delay, 2>(table, NodeKind::Delay, init_delay);
    set_stepped<step_feedback_delay, 5>(table, NodeKind::FeedbackDelay, init_delay);
    for (NodeKind kind : {NodeKind::Delay, NodeKind::FeedbackDelay})
        table[static_cast<int>(kind)].buffer_written = delay_buffer_written;
    set_stepped<step_reverb, 6>(table, NodeKind::Reverb, init_reverb);
    set_stepped<step_compressor, 6>(table, NodeKind::Compressor);
}

}  // namespace auralith
