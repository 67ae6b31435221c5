// The output stage of one event channel, which sleeps while the channel is silent.
#include "nodes/voice/channel_output.h"

#include "engine/engine.h"
#include "engine/evaluation.h"

namespace auralith {

// The channel's chain times its volume, evaluated only while awake. A
// sleeping channel costs one test and holds the last value it computed.
void tick_channel_output(Node& channel, Engine& engine) {
    auto& s = state_of<ChannelOutputState>(channel);
    if (all_bits_zero(s.awake)) return;
    if (begin_evaluation(channel, engine)) {
        tick_inputs(channel, 2, engine);
        channel.output = channel.in(1) * channel.in(0);
    }
    // Followed on every call, a second one in the same sample included. The
    // level moves by about 1/19000 of the way to |output| per sample; a lane
    // drops out at 1e-5 (-100 dB), and the channel sleeps once both have.
    const StereoPair a = vabs(channel.output);
    s.channel_level = (s.channel_level - a) * splat(k::level_decay) + a;
    s.awake = lt(splat(k::small), s.channel_level);
}

}  // namespace auralith
