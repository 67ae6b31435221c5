// Voice manager, channel, voice and control kinds: their entries in the kind table.
#include "engine/kind_table.h"
#include "nodes/voice/channel_output.h"
#include "nodes/voice/voice_kinds.h"
#include "nodes/voice/voice_manager.h"

namespace auralith {

void register_voice_kinds(KindTable& table) {
    set_routines(table, NodeKind::ChannelOutput, tick_channel_output);
    set_routines(table, NodeKind::VoiceManager, tick_voice_manager, init_voice_manager);
    set_stepped<step_voice_output, 3>(table, NodeKind::VoiceOutput);
    set_stepped<step_active_flag, 1>(table, NodeKind::ActiveFlag);
    set_routines(table, NodeKind::Controller, tick_controller);
    set_routines(table, NodeKind::RandomValue, tick_random_value);
    for (int kind = static_cast<int>(NodeKind::VoiceIncrement); kind <= static_cast<int>(NodeKind::VoiceReserved); ++kind)
        table[kind].tick = tick_voice_parameter;
}

}  // namespace auralith
