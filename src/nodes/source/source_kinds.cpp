// Oscillators, envelope, noise and shapers: their entries in the kind table.
#include "nodes/source/source_kinds.h"

#include "engine/kind_table.h"
#include "engine/voice_block.h"

namespace auralith {

void register_source_kinds(KindTable& table) {
    set_stepped<step_envelope, 5>(table, NodeKind::Envelope).in_turn = true;
    KindRoutines& lfo = set_stepped<step_lfo, 4>(table, NodeKind::Lfo);
    lfo.in_turn = true;
    lfo.draws_off_control_rate = oscillator_glides_at_random;
    lfo.block_source = &kLfoSource;
    lfo.specialize = specialize_lfo;
    lfo.run_ahead = lfo_run_ahead_if_it_may;
    lfo.ahead_tick = tick_lfo_ahead;
    KindRoutines& unison = set_stepped<step_unison_oscillator, 6>(table, NodeKind::UnisonOscillator);
    unison.in_turn = true;
    unison.draws_off_control_rate = oscillator_glides_at_random;
    unison.block_source = &kUnisonSource;
    // Noise draws on every sample: it neither runs in turn nor in the tail.
    set_stepped<step_noise, 2>(table, NodeKind::Noise);
    for (KindRoutines* shaper : {&set_stepped<step_distortion, 2>(table, NodeKind::Distortion),
                                 &set_stepped<step_shaper, 2>(table, NodeKind::Shaper)}) {
        shaper->in_turn = true;
        shaper->in_tail = true;
        shaper->gains_from_block = true;
    }
}

}  // namespace auralith
