// Filters, delays, reverb and compressor: their entries in the kind table.
#include "engine/kind_table.h"
#include "nodes/effect/effect_routines.h"

namespace auralith {

void register_effect_kinds(KindTable& table) {
    auto set = [&](NodeKind kind, TickFn tick, InitFn init = nullptr) {
        table[static_cast<int>(kind)] = {tick, init};
    };
    set(NodeKind::BiquadFilter, tick_biquad);
    set(NodeKind::StateVariableFilter, tick_state_variable_filter);
    set(NodeKind::Delay, tick_delay, init_delay);
    set(NodeKind::FeedbackDelay, tick_feedback_delay, init_delay);
    set(NodeKind::Reverb, tick_reverb, init_reverb);
    set(NodeKind::Compressor, tick_compressor);
}

}  // namespace auralith
