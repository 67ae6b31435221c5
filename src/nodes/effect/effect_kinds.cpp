// Filters, delays, reverb and compressor: their entries in the kind table.
#include "engine/kind_table.h"
#include "nodes/effect/effect_routines.h"

namespace auralith {

void register_effect_kinds(KindTable& table) {
    set_routines(table, NodeKind::BiquadFilter, tick_biquad);
    set_routines(table, NodeKind::StateVariableFilter, tick_state_variable_filter);
    set_routines(table, NodeKind::Delay, tick_delay, init_delay);
    set_routines(table, NodeKind::FeedbackDelay, tick_feedback_delay, init_delay);
    set_routines(table, NodeKind::Reverb, tick_reverb, init_reverb);
    set_routines(table, NodeKind::Compressor, tick_compressor);
}

}  // namespace auralith
