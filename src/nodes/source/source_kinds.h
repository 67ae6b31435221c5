// Tick routines of the sound sources and shapers, for the kind table.
#pragma once

#include "engine/node.h"

namespace auralith {

void step_lfo(Node& node, Engine& engine);
// A shared LFO whose inputs are constants and whose waveform draws no noise
// may compute its samples a block ahead, the same bits: run_lfo_ahead gives
// it the tick that does, and an order's entry for it calls step_lfo_ahead.
bool lfo_may_run_ahead(const Node& node);
void run_lfo_ahead(Node& node, Engine& engine);
void step_lfo_ahead(Node& node, Engine& engine);
void tick_lfo_ahead(Node& node, Engine& engine);
// run_lfo_ahead when lfo_may_run_ahead.
void lfo_run_ahead_if_it_may(Node& node, Engine& engine);
// An order's entry for an LFO running ahead calls step_lfo_ahead.
TickFn specialize_lfo(const Node& node, bool constant_inputs);
// An LFO or unison oscillator whose waveform glides at random, drawing at every wrap.
bool oscillator_glides_at_random(const Node& node);
void step_unison_oscillator(Node& node, Engine& engine);
void step_envelope(Node& node, Engine& engine);
// The envelope's stage machine for any sample, without the shortcuts
// step_envelope takes in the common ones; those must match it bit for bit.
void step_envelope_general(Node& node, Engine& engine);
void step_noise(Node& node, Engine& engine);
void step_distortion(Node& node, Engine& engine);
void step_shaper(Node& node, Engine& engine);

// Envelope flags.
inline constexpr uint16_t kEnvExponential = 0x40;
inline constexpr uint16_t kEnvDecibelLevel = 0x80;

// Shaper modes: the whole parameter word.
inline constexpr uint16_t kShaperSaturate = 0;
inline constexpr uint16_t kShaperSineFold = 4;

}  // namespace auralith
