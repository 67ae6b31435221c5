// Oscillators, envelope, noise and shapers: their entries in the kind table.
#include "nodes/source/source_kinds.h"

#include "engine/kind_table.h"

namespace auralith {

void register_source_kinds(KindTable& table) {
    auto set = [&](NodeKind kind, TickFn tick) { table[static_cast<int>(kind)].tick = tick; };
    set(NodeKind::Envelope, tick_envelope);
    set(NodeKind::Lfo, tick_lfo);
    set(NodeKind::UnisonOscillator, tick_unison_oscillator);
    set(NodeKind::Noise, tick_noise);
    set(NodeKind::Distortion, tick_distortion);
    set(NodeKind::Shaper, tick_shaper);
}

}  // namespace auralith
