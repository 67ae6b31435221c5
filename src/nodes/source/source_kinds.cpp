// Oscillators, envelope, noise and shapers: their entries in the kind table.
#include "nodes/source/source_kinds.h"

#include "engine/kind_table.h"

namespace auralith {

void register_source_kinds(KindTable& table) {
    set_routines(table, NodeKind::Envelope, tick_envelope);
    set_routines(table, NodeKind::Lfo, tick_lfo);
    set_routines(table, NodeKind::UnisonOscillator, tick_unison_oscillator);
    set_routines(table, NodeKind::Noise, tick_noise);
    set_routines(table, NodeKind::Distortion, tick_distortion);
    set_routines(table, NodeKind::Shaper, tick_shaper);
}

}  // namespace auralith
