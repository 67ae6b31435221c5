// The tick and init routine of every node kind, by kind number.
#pragma once

#include <array>
#include <cstddef>

#include "engine/evaluation.h"
#include "engine/node.h"

namespace auralith {

// Inputs a stepped kind pulls before its step: a count from input 0 upwards,
// or every input from the last down to the first.
inline constexpr int kPullAllDownward = -1;

// `step` is set for kinds that evaluate once per sample and first pull a fixed
// set of inputs, always the same: what such a kind computes once its inputs
// are current. Its tick is then the stamp test, the pulls and the step, and a
// voice's flat evaluation order (engine/program.h) calls the step alone.
//
// `buffer_written`, for a kind whose init attaches a work buffer: how many of
// its leading bytes may hold anything but zero (the rest was never written).
// When the node is released only those are cleared before the buffer goes to
// the next node; without it the whole buffer is.
struct KindRoutines {
    TickFn tick = nullptr;
    InitFn init = nullptr;
    TickFn step = nullptr;
    int pulls = 0;
    size_t (*buffer_written)(const Node&) = nullptr;
};
using KindTable = std::array<KindRoutines, kKindCount>;

const KindTable& kind_table();

// Puts a kind's routines in the table (families call it when registering).
inline void set_routines(KindTable& table, NodeKind kind, TickFn tick, InitFn init = nullptr) {
    table[static_cast<int>(kind)] = {tick, init};
}
// A stepped kind: its tick evaluates once per sample, pulls its inputs, steps.
template <TickFn Step, int Pulls>
void tick_pulled(Node& node, Engine& engine) {
    if (!begin_evaluation(node, engine)) return;
    if constexpr (Pulls == kPullAllDownward)
        tick_inputs_downward(node, node.input_count, engine);
    else
        tick_inputs(node, Pulls, engine);
    Step(node, engine);
}
template <TickFn Step, int Pulls>
void set_stepped(KindTable& table, NodeKind kind, InitFn init = nullptr) {
    table[static_cast<int>(kind)] = {tick_pulled<Step, Pulls>, init, Step, Pulls};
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
