// Oscillators, envelope, noise and shapers: their entries in the kind table.
#include "engine/kind_table.h"

namespace auralith {

void register_source_kinds(KindTable& table) {}

}  // namespace auralith
