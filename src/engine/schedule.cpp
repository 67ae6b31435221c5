// The schedule: the graph's order run sample by sample or with its tail a
// block at a time, the channels asleep left out, frames on request.
#include <algorithm>

#include "engine/engine.h"
#include "engine/program.h"
#include "engine/tail_block.h"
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

// `count` samples, at most kTailBlock: the head sample by sample, then each
// tail node over all of them. Each node is left as its last sample's step
// leaves it, its inputs as that step read them.
void Engine::run_tail_block(StereoPair* out, uint32_t count) {
    TailPlan& tail = tail_;
    StereoPair* lanes = tail.lanes.data();
    const uint32_t first_clock = sample_clock;
    const auto boundary = static_cast<uint32_t>(tail.boundary.size());
    for (uint32_t i = 0; i < count; ++i) {
        run_awake_head();
        for (uint32_t b = 0; b < boundary; ++b) lanes[b * kTailBlock + i] = tail.boundary[b]->output;
        ++sample_clock;
    }
    const TailInput* inputs = tail.inputs.data();
    for (const TailEntry& entry : tail.entries) {
        Node& node = *entry.node;
        StereoPair* lane = lanes + entry.lane * kTailBlock;
        const TailInput* first = inputs + entry.first_input;
        const TailInput* last = first + entry.input_count;
        if (entry.loop != nullptr) {
            const TailFactor& a = entry.factors[0];
            const TailFactor& b = entry.factors[1];
            entry.loop(node, a.values, a.lane, b.values, b.lane, lane, first_clock, count);
            for (const TailInput* in = first; in != last; ++in) in->node->output = in->values[count - 1];
            node.stamp = first_clock + count - 1;
            node.output = lane[count - 1];
            continue;
        }
        for (uint32_t i = 0; i < count; ++i) {
            for (const TailInput* in = first; in != last; ++in) in->node->output = in->values[i];
            node.stamp = first_clock + i;
            entry.step(node, *this);
            lane[i] = node.output;
        }
    }
    std::copy_n(lanes + tail.root_lane * kTailBlock, count, out);
}

void Engine::next_samples(StereoPair* out, uint32_t count) {
    if (root_program_.empty()) {
        for (uint32_t i = 0; i < count; ++i) out[i] = next_sample();
        return;
    }
    follow_sleeping_channels();
    if (tail_.entries.empty()) {
        for (uint32_t i = 0; i < count; ++i) {
            run_awake_head();
            out[i] = root_->output;
            ++sample_clock;
        }
        return;
    }
    for (uint32_t done = 0; done < count;) {
        const uint32_t n = std::min(kTailBlock, count - done);
        run_tail_block(out + done, n);
        done += n;
    }
}

StereoPair Engine::next_sample() {
    if (root_program_.empty())
        tick_node(*root_, *this);
    else
        run_program(root_program_.data(), static_cast<uint32_t>(root_program_.size()), *this);
    StereoPair out = root_->output;
    ++sample_clock;
    return out;
}

// Cut at each tick of the song before its end, where its events fire, and
// into blocks of the tail.
void Engine::render(StereoPair* out, uint32_t frames) {
    if (!started_) start_sequence();
    const uint32_t samples_per_tick = song_.sequence.samples_per_tick;
    const bool tracks = options_.play_tracks && samples_per_tick != 0;
    while (frames > 0) {
        uint32_t n = std::min(frames, kTailBlock);
        if (tracks && position_ < song_.sequence.song_length) {
            const auto into_tick = static_cast<uint32_t>(position_ % samples_per_tick);
            if (into_tick == 0) fire_due_events(static_cast<uint32_t>(position_));
            n = std::min(n, samples_per_tick - into_tick);
        }
        next_samples(out, n);
        out += n;
        frames -= n;
        position_ += n;
    }
}

}  // namespace auralith
