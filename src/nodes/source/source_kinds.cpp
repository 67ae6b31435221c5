// Oscillators, envelope, noise and shapers: their entries in the kind table.
#include "nodes/source/source_kinds.h"

#include "engine/kind_table.h"

namespace auralith {

void register_source_kinds(KindTable& table) {
    set_stepped<step_envelope, 5>(table, NodeKind::Envelope);
    set_stepped<step_lfo, 4>(table, NodeKind::Lfo);
    set_stepped<step_unison_oscillator, 6>(table, NodeKind::UnisonOscillator);
    set_stepped<step_noise, 2>(table, NodeKind::Noise);
    set_stepped<step_distortion, 2>(table, NodeKind::Distortion);
    set_stepped<step_shaper, 2>(table, NodeKind::Shaper);
}

}  // namespace auralith
