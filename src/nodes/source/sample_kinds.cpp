// Wave source and sample player: their entries in the kind table.
#include "engine/kind_table.h"
#include "nodes/source/sample_player.h"

namespace auralith {

void register_sample_kinds(KindTable& table) {
    set_routines(table, NodeKind::WaveSource, tick_wave_source);
    set_routines(table, NodeKind::SamplePlayer, tick_sample_player);
}

}  // namespace auralith
