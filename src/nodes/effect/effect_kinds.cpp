// Filters, delays, reverb and compressor: their entries in the kind table.
#include "engine/kind_table.h"

namespace auralith {

void register_effect_kinds(KindTable& table) {}

}  // namespace auralith
