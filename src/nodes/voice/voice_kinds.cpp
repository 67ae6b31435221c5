// Voice manager, channel, voice and control kinds: their entries in the kind table.
#include "engine/kind_table.h"
#include "nodes/voice/channel_output.h"
#include "nodes/voice/voice_kinds.h"
#include "nodes/voice/voice_manager.h"

namespace auralith {

void register_voice_kinds(KindTable& table) {
    auto set = [&](NodeKind kind, TickFn tick) { table[static_cast<int>(kind)].tick = tick; };
    set(NodeKind::ChannelOutput, tick_channel_output);
    set(NodeKind::VoiceManager, tick_voice_manager);
    table[static_cast<int>(NodeKind::VoiceManager)].init = init_voice_manager;
    set(NodeKind::VoiceOutput, tick_voice_output);
    set(NodeKind::ActiveFlag, tick_active_flag);
    set(NodeKind::Controller, tick_controller);
    set(NodeKind::RandomValue, tick_random_value);
    for (int kind = static_cast<int>(NodeKind::VoiceIncrement); kind <= static_cast<int>(NodeKind::VoiceReserved); ++kind)
        table[kind].tick = tick_voice_parameter;
}

}  // namespace auralith
