// Wave source and sample player: their entries in the kind table.
#include "engine/kind_table.h"
#include "nodes/source/sample_player.h"

namespace auralith {

void register_sample_kinds(KindTable& table) {
    table[static_cast<int>(NodeKind::WaveSource)].tick = tick_wave_source;
    table[static_cast<int>(NodeKind::SamplePlayer)].tick = tick_sample_player;
}

}  // namespace auralith
