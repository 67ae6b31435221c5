// The graph's order without the channels that sleep through a whole call for samples.
#include "engine/engine.h"
#include "nodes/voice/channel_output.h"

namespace auralith {

// The channels whose ranges no other range holds (a channel inside another
// channel's range, or inside a stepped node's that a pull may skip, is left
// to the order's own test). Only note events wake a channel, and none fall
// within one call of next_samples: a channel asleep when the call starts
// sleeps to its end, and its range can be left out for all of it.
void Engine::find_channel_ranges() {
    channel_ranges_.clear();
    awake_spans_.clear();
    head_length_ = static_cast<uint32_t>(tail_.entries.empty() ? root_program_.size() : tail_.head_length);
    for (uint32_t i = 0; i < head_length_; ++i) {
        const ProgramStep& step = root_program_[i];
        if (step.how != StepHow::ChannelBegin && step.how != StepHow::StepBegin) continue;
        const uint32_t end = i + step.skip + 1;
        if (end > head_length_) break;  // not expected: the tail holds no range's end
        if (step.how == StepHow::ChannelBegin) channel_ranges_.push_back({step.node, i, end, false});
        i = end - 1;  // what the range holds is not top level
    }
    awake_spans_.push_back({0, head_length_});
}

// At the start of a call: the spans of the head between the ranges of the
// channels asleep now, laid out again only when a channel woke or fell asleep.
void Engine::follow_sleeping_channels() {
    bool changed = false;
    for (ChannelRange& range : channel_ranges_) {
        const bool asleep = channel_asleep(*range.channel);
        changed |= asleep != range.asleep;
        range.asleep = asleep;
    }
    if (!changed) return;
    awake_spans_.clear();
    uint32_t at = 0;
    for (const ChannelRange& range : channel_ranges_) {
        if (!range.asleep) continue;
        if (range.begin > at) awake_spans_.push_back({at, range.begin});
        at = range.end;
    }
    if (head_length_ > at) awake_spans_.push_back({at, head_length_});
}

// One sample of the head: what run_program over all of it would run.
void Engine::run_awake_head() {
    for (const ProgramSpan& span : awake_spans_) run_program(root_program_.data() + span.begin, span.end - span.begin, *this);
}

}  // namespace auralith
