// Wave source and sample player: their entries in the kind table.
#include "engine/kind_table.h"
#include "nodes/source/sample_player.h"

namespace auralith {

void register_sample_kinds(KindTable& table) {
    set_stepped<step_wave_source, 0>(table, NodeKind::WaveSource).in_turn = true;
    set_stepped<step_sample_player, 7>(table, NodeKind::SamplePlayer).in_turn = true;
}

}  // namespace auralith
