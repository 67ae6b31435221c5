// The tick and init routine of every node kind, by kind number.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/evaluation.h"
#include "engine/node.h"

namespace auralith {

// Inputs a stepped kind pulls before its step: a count from input 0 upwards,
// or every input from the last down to the first.
inline constexpr int kPullAllDownward = -1;

struct SourceRoutines;  // engine/voice_block.h

// What the engine knows of a kind: its routines, and the facts its plans go
// by. A kind states them where it registers; the engine never asks a node
// for its kind number.
//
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

    // Its output is a function of its inputs alone, every one pulled.
    bool stateless = false;
    // Its tick pulls inputs (the others read them as they stand): what such
    // a node may reach can be pulled at its entry, out of an order's sight.
    bool pulls_when_ticked = false;
    // A voice's entry for it reads its node, its inputs as they stand and the
    // current voice, and writes its node alone, off control rate: two voices'
    // entries may run in turn (engine/voice_block.h).
    bool in_turn = false;
    // Its step reads only its inputs, its own state, and engine values that
    // hold for a tick, and draws no noise: it may run in the graph's tail
    // (engine/tail_block.h).
    bool in_tail = false;
    // It has a chain of dependent operations per sample, which a block of the
    // tail lets the next sample's work overlap; the tail starts at one.
    bool gains_from_block = false;
    // A node of the kind that draws noise on samples off control rate (a
    // smooth random glide): it neither runs in turn nor computes a block ahead.
    bool (*draws_off_control_rate)(const Node&) = nullptr;
    // Its routines for computing a voice's block ahead, when its inputs hold
    // still (engine/voice_block.h); null when it has none.
    const SourceRoutines* block_source = nullptr;
    // Its loop over a block of the tail for this node, or null to step it
    // sample by sample there.
    TailLoopFn (*tail_loop)(const Node&) = nullptr;
    // The step an order's entry calls for this node: one made for it that
    // runs the same operations (its parameter word built in; with
    // `constant_inputs`, which holds in a voice's order when every input past
    // the first is a constant, its coefficients kept once set), or null for
    // the kind's step.
    TickFn (*specialize)(const Node& node, bool constant_inputs) = nullptr;
    // For a kind ticked at every pull, whether a voice's node keeps its first
    // sample's output for the voice's life; `transpose_constant`: its layer's
    // transpose input is a constant. Null: only as the stateless kinds do.
    bool (*unchanging_in_voice)(const Node& node, bool transpose_constant) = nullptr;
    // A shared node of the kind may compute its samples ahead: this gives it
    // the tick that does, when it may (`ahead_tick`, which still evaluates
    // once per sample, pulls and steps).
    void (*run_ahead)(Node& node, Engine& engine) = nullptr;
    TickFn ahead_tick = nullptr;
};
using KindTable = std::array<KindRoutines, kKindCount>;

const KindTable& kind_table();

// Puts a kind's routines in the table (families call it when registering).
inline KindRoutines& set_routines(KindTable& table, NodeKind kind, TickFn tick, InitFn init = nullptr) {
    KindRoutines& entry = table[static_cast<int>(kind)];
    entry = {};
    entry.tick = tick;
    entry.init = init;
    return entry;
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
KindRoutines& set_stepped(KindTable& table, NodeKind kind, InitFn init = nullptr) {
    KindRoutines& entry = set_routines(table, kind, tick_pulled<Step, Pulls>, init);
    entry.step = Step;
    entry.pulls = Pulls;
    return entry;
}
inline const KindRoutines& kind_of(const Node& node) { return kind_table()[node.kind]; }
// Whether a voice's entry for the node may run in turn with another voice's.
inline bool runs_in_turn(const Node& node) {
    const KindRoutines& kind = kind_of(node);
    return kind.in_turn && (kind.draws_off_control_rate == nullptr || !kind.draws_off_control_rate(node));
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
