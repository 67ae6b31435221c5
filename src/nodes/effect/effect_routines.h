// Tick and init routines of the filter and effect kinds, for the kind table.
#pragma once

#include "engine/node.h"

namespace auralith {

void step_biquad(Node& node, Engine& engine);
void step_state_variable_filter(Node& node, Engine& engine);
// The step for one node in an evaluation order: the kind's step with the
// node's parameter word built in (the word never changes). With
// `constant_inputs` (inputs past the signal are constants, which nothing
// changes while a voice plays) the coefficients are worked out once.
TickFn biquad_step(const Node& node, bool constant_inputs);
TickFn state_variable_filter_step(const Node& node, bool constant_inputs);
void init_delay(Node& node, Engine& engine);
void step_delay(Node& node, Engine& engine);
void step_feedback_delay(Node& node, Engine& engine);
// The leading bytes of a delay's line that it has written.
size_t delay_buffer_written(const Node& node);
void init_reverb(Node& node, Engine& engine);
void step_reverb(Node& node, Engine& engine);
void step_compressor(Node& node, Engine& engine);
void block_compressor(Node& node, const StereoPair* signal, bool signal_lane, const StereoPair* detector,
                      bool detector_lane, StereoPair* out, uint32_t first_clock, uint32_t count);

}  // namespace auralith
