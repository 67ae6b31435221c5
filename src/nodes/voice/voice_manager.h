// The instrument layer that turns queued notes into sounding voice graphs.
#pragma once

#include "engine/node.h"
#include "nodes/voice/voice_table.h"

namespace auralith {

class Engine;

void init_voice_manager(Node& manager, Engine& engine);
void tick_voice_manager(Node& manager, Engine& engine);
// The same tick for a layer that layer_can_idle accepts, which leaves out the
// pulls of its constant inputs and the arpeggiator.
void tick_fixed_layer(Node& manager, Engine& engine);

// Whether a layer may be ticked in the graph's order by setting its stamp and
// zeroing its output: its inputs after the template are constants and it has
// no arpeggio. Known when the order is laid out.
bool layer_can_idle(const Node& manager);
// Such a layer with no voice sounding, no note queued and no event to count.
// Its tick would pull nothing, start and release nothing, leave its held keys
// and `alive` as they are and sum no voice: it would set its stamp and zero its
// output, and move its block and pitch factor on, which it works out afresh
// before a voice next reads them.
inline bool layer_idle(Node& manager) {
    const VoiceTable& table = voice_table(manager);
    const VoiceManagerState& state = manager_state(manager);
    return (table.active_count | table.events_pending | state.note_on_count | state.note_off_count) == 0;
}

}  // namespace auralith
