// The tick and init routine of every node kind, by kind number.
#pragma once

#include <array>

#include "engine/node.h"

namespace auralith {

struct KindRoutines {
    TickFn tick = nullptr;
    InitFn init = nullptr;
};
using KindTable = std::array<KindRoutines, kKindCount>;

const KindTable& kind_table();

// Puts a kind's routines in the table (families call it when registering).
inline void set_routines(KindTable& table, NodeKind kind, TickFn tick, InitFn init = nullptr) {
    table[static_cast<int>(kind)] = {tick, init};
}
bool kind_has_routine(int kind);

// Each family of kinds fills in its own entries.
void register_engine_kinds(KindTable& table);      // Constant
void register_arithmetic_kinds(KindTable& table);  // products, sums, mixing, stereo
void register_voice_kinds(KindTable& table);       // voice manager, channel, control
void register_source_kinds(KindTable& table);      // oscillators, envelope, noise, shapers
void register_sample_kinds(KindTable& table);      // wave source, sample player
void register_effect_kinds(KindTable& table);      // filters, delays, reverb, compressor

}  // namespace auralith
