// Wave source and sample player: their entries in the kind table.
#include "engine/kind_table.h"

namespace auralith {

void register_sample_kinds(KindTable& table) {}

}  // namespace auralith
