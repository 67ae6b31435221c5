// Tick and init routines of the filter and effect kinds, for the kind table.
#pragma once

#include "engine/node.h"

namespace auralith {

void tick_biquad(Node& node, Engine& engine);
void tick_state_variable_filter(Node& node, Engine& engine);
void init_delay(Node& node, Engine& engine);
void tick_delay(Node& node, Engine& engine);
void tick_feedback_delay(Node& node, Engine& engine);
void init_reverb(Node& node, Engine& engine);
void tick_reverb(Node& node, Engine& engine);
void tick_compressor(Node& node, Engine& engine);

}  // namespace auralith
