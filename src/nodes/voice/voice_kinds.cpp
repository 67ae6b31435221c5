// Voice manager, channel, voice and control kinds: their entries in the kind table.
#include "engine/kind_table.h"

namespace auralith {

void register_voice_kinds(KindTable& table) {}

}  // namespace auralith
