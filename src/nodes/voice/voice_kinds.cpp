// Voice manager, channel, voice and control kinds: their entries in the kind table.
#include <cmath>

#include "engine/kind_table.h"
#include "nodes/voice/channel_output.h"
#include "nodes/voice/voice_kinds.h"
#include "nodes/voice/voice_manager.h"

namespace auralith {

namespace {

bool constant_scale(const Node& node) { return node.input_count >= 1 && node.inputs[0]->tick == &tick_nothing; }

// A random value draws at every pull while its output is all zero bits, so
// it keeps its first draw when a constant scale leaves some lane other than
// +0 whatever the draw: every draw is at least 2^-31 in size (the generator's
// states are odd and stay odd), so a NaN, infinite, or not vanishingly small
// scale does (its product stays a normal number); a scale of 0 does not.
bool random_value_unchanging(const Node& node, bool) {
    if (!constant_scale(node)) return false;
    const StereoPair scale = node.inputs[0]->output;
    auto lane_holds = [](double c) { return !(std::fabs(c) < 0x1p-990); };
    return lane_holds(left(scale)) || lane_holds(right(scale));
}
// A voice parameter reads a field of the voice times its input 0, read as it
// stands: the velocity never changes, the pitch and increment only with the
// layer's transpose; the trigger and gate do change.
bool fixed_field_unchanging(const Node& node, bool) { return constant_scale(node); }
bool pitch_field_unchanging(const Node& node, bool transpose_constant) {
    return constant_scale(node) && transpose_constant;
}

}  // namespace

void register_voice_kinds(KindTable& table) {
    // The channel pulls its chain and volume while awake; the layer its
    // transpose and the inputs after it.
    set_routines(table, NodeKind::ChannelOutput, tick_channel_output).pulls_when_ticked = true;
    set_routines(table, NodeKind::VoiceManager, tick_voice_manager, init_voice_manager).pulls_when_ticked = true;
    set_stepped<step_voice_output, 3>(table, NodeKind::VoiceOutput).in_turn = true;
    set_stepped<step_active_flag, 1>(table, NodeKind::ActiveFlag).in_turn = true;
    set_routines(table, NodeKind::Controller, tick_controller);
    // It pulls its scale while it holds zero.
    KindRoutines& random = set_routines(table, NodeKind::RandomValue, tick_random_value);
    random.pulls_when_ticked = true;
    random.unchanging_in_voice = random_value_unchanging;
    for (int kind = static_cast<int>(NodeKind::VoiceIncrement); kind <= static_cast<int>(NodeKind::VoiceReserved); ++kind) {
        KindRoutines& parameter = set_routines(table, static_cast<NodeKind>(kind), tick_voice_parameter);
        // Its tick pulls nothing and writes its node alone.
        parameter.in_turn = true;
    }
    table[static_cast<int>(NodeKind::VoiceVelocity)].unchanging_in_voice = fixed_field_unchanging;
    table[static_cast<int>(NodeKind::VoiceReserved)].unchanging_in_voice = fixed_field_unchanging;
    table[static_cast<int>(NodeKind::VoiceNote)].unchanging_in_voice = pitch_field_unchanging;
    table[static_cast<int>(NodeKind::VoiceIncrement)].unchanging_in_voice = pitch_field_unchanging;
}

}  // namespace auralith
