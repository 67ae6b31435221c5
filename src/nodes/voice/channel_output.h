// The output stage of one event channel, which sleeps while the channel is silent.
#pragma once

#include "engine/math_kernel.h"
#include "engine/node.h"

namespace auralith {

class Engine;

struct ChannelOutputState {
    StereoPair awake;          // lane mask: all ones while the lane is awake
    StereoPair channel_level;  // smoothed |output| per lane
};

// Every note event of the channel wakes it with a level that takes about four
// seconds of silence to decay below the sleep threshold.
inline void wake_channel(Node& channel) {
    auto& s = state_of<ChannelOutputState>(channel);
    s.awake = all_ones_mask();
    s.channel_level = splat(k::eighth);
}

// A sleeping channel pulls nothing and holds the last value it computed.
inline bool channel_asleep(Node& channel) { return all_bits_zero(state_of<ChannelOutputState>(channel).awake); }

// The chain times the volume, once both are current, and the level followed.
void finish_channel_output(Node& channel);

void tick_channel_output(Node& channel, Engine& engine);

}  // namespace auralith
