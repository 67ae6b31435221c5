// The tick and init routine of every node kind, by kind number.
#include "engine/kind_table.h"

namespace auralith {

namespace {
KindTable build_table() {
    KindTable table{};
    register_engine_kinds(table);
    register_arithmetic_kinds(table);
    register_voice_kinds(table);
    register_source_kinds(table);
    register_sample_kinds(table);
    register_effect_kinds(table);
    return table;
}
}  // namespace

const KindTable& kind_table() {
    static const KindTable table = build_table();
    return table;
}

bool kind_has_routine(int kind) {
    return kind >= 0 && kind < kKindCount && kind_table()[kind].tick != nullptr;
}

}  // namespace auralith
