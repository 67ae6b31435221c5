// Tick routines of the voice, channel and control kinds, for the kind table.
#pragma once

#include "engine/node.h"

namespace auralith {

class Engine;

void step_voice_output(Node& node, Engine& engine);
void step_active_flag(Node& node, Engine& engine);
void tick_controller(Node& node, Engine& engine);
void tick_random_value(Node& node, Engine& engine);
void tick_voice_parameter(Node& node, Engine& engine);

}  // namespace auralith
