// Pitch, velocity, trigger and gate of the voice being played, for its graph.
#include "engine/engine.h"
#include "nodes/voice/voice_kinds.h"

namespace auralith {

namespace {
// By kind, from VoiceIncrement (65) to VoiceReserved (70).
constexpr StereoPair VoiceRecord::*kVoiceFields[6] = {
    &VoiceRecord::increment, &VoiceRecord::pitch, &VoiceRecord::velocity,
    &VoiceRecord::trigger,   &VoiceRecord::gate,  &VoiceRecord::reserved,
};
constexpr int kFirstVoiceKind = static_cast<int>(NodeKind::VoiceIncrement);
}  // namespace

// One field of the current voice times the scale, on every call: no stamp
// test, and the scale is read, not evaluated. Outside any voice graph the
// current voice is the engine's idle voice, so these read zeros there.
void tick_voice_parameter(Node& node, Engine& engine) {
    const StereoPair field = engine.current_voice->*kVoiceFields[node.kind - kFirstVoiceKind];
    node.output = field * node.in(0);
}

}  // namespace auralith
