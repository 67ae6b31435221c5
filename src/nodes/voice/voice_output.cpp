// The root of every voice graph, and the flag that tells whether a node still sounds.
#include "engine/engine.h"
#include "engine/evaluation.h"
#include "nodes/voice/voice_kinds.h"

namespace auralith {

void step_voice_output(Node& node, Engine& engine) { voice_output(node); }

void step_active_flag(Node& node, Engine& engine) { active_flag(node); }

}  // namespace auralith
