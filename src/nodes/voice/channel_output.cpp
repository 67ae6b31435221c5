// The output stage of one event channel, which sleeps while the channel is silent.
#include "nodes/voice/channel_output.h"

#include "engine/engine.h"
#include "engine/evaluation.h"

namespace auralith {

namespace {

// Followed on every call, a second one in the same sample included. The
// level moves by about 1/19000 of the way to |output| per sample; a lane
// drops out at 1e-5 (-100 dB), and the channel sleeps once both have.
void follow_level(Node& channel) {
    auto& s = state_of<ChannelOutputState>(channel);
    const StereoPair a = vabs(channel.output);
    s.channel_level = (s.channel_level - a) * splat(k::level_decay) + a;
    s.awake = lt(splat(k::small), s.channel_level);
}

}  // namespace

// Never expanded into a caller, and the product pinned to its written order:
// the graph's order and a pull run the same instructions, so a NaN volume
// times a NaN chain gives the volume's NaN on every path.
[[gnu::noinline]] void finish_channel_output(Node& channel) {
    channel.output = mul_keep_order(channel.in(1), channel.in(0));
    follow_level(channel);
}

// The channel's chain times its volume, evaluated only while awake.
void tick_channel_output(Node& channel, Engine& engine) {
    if (channel_asleep(channel)) return;
    if (begin_evaluation(channel, engine)) {
        tick_inputs(channel, 2, engine);
        finish_channel_output(channel);
    } else {
        follow_level(channel);
    }
}

}  // namespace auralith
