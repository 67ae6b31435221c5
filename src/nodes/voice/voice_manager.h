// The instrument layer that turns queued notes into sounding voice graphs.
#pragma once

#include "engine/node.h"

namespace auralith {

class Engine;

void init_voice_manager(Node& manager, Engine& engine);
void tick_voice_manager(Node& manager, Engine& engine);

}  // namespace auralith
