// Plays timed events and MIDI messages into live instruments in calls of chosen sizes, collecting interleaved frames.
#pragma once

#include <algorithm>
#include <cstring>
#include <cstdint>
#include <functional>
#include <vector>

#include "live/live_engine.h"
#include "live/live_synth.h"
#include "live/song_events.h"

namespace auralith::testing {

// The size of each render call in turn.
using CallSizes = std::function<uint32_t()>;

inline CallSizes fixed_calls(uint32_t n) {
    return [n] { return n; };
}

// Renders `frames` frames in calls of `sizes`, each event in the call that
// holds its frame.
inline std::vector<float> play_events(LiveEngine& engine, const std::vector<TimedLiveEvent>& events, uint64_t frames,
                                      const CallSizes& sizes) {
    std::vector<float> out(2 * frames), left, right;
    std::vector<LiveEvent> call;
    size_t next = 0;
    for (uint64_t done = 0; done < frames;) {
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(std::max<uint32_t>(sizes(), 1), frames - done));
        call.clear();
        for (; next < events.size() && events[next].frame < done + n; ++next) {
            LiveEvent e = events[next].event;
            e.frame = static_cast<uint32_t>(events[next].frame - done);
            call.push_back(e);
        }
        left.resize(n);
        right.resize(n);
        engine.render(left.data(), right.data(), n, call.data(), call.size());
        for (uint32_t i = 0; i < n; ++i) {
            out[2 * (done + i)] = left[i];
            out[2 * (done + i) + 1] = right[i];
        }
        done += n;
    }
    return out;
}

// A MIDI message at a frame from the start.
struct TimedMidi {
    uint64_t frame;
    std::vector<uint8_t> bytes;
};

// `Synth`: anything that renders calls of MIDI messages (LiveSynth, HostRateSynth).
template <class Synth>
std::vector<float> play_midi(Synth& synth, const std::vector<TimedMidi>& messages, uint64_t frames,
                                    const CallSizes& sizes, const std::function<void()>& between_calls = {}) {
    std::vector<float> out(2 * frames), left, right;
    std::vector<MidiAt> call;
    size_t next = 0;
    for (uint64_t done = 0; done < frames;) {
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(std::max<uint32_t>(sizes(), 1), frames - done));
        call.clear();
        for (; next < messages.size() && messages[next].frame < done + n; ++next) {
            MidiAt m{static_cast<uint32_t>(messages[next].frame - done), 0, {0, 0, 0}};
            m.size = static_cast<uint8_t>(std::min<size_t>(3, messages[next].bytes.size()));
            std::copy_n(messages[next].bytes.begin(), m.size, m.bytes);
            call.push_back(m);
        }
        left.resize(n);
        right.resize(n);
        synth.render(left.data(), right.data(), n, call.data(), call.size());
        for (uint32_t i = 0; i < n; ++i) {
            out[2 * (done + i)] = left[i];
            out[2 * (done + i) + 1] = right[i];
        }
        done += n;
        if (between_calls) between_calls();
    }
    return out;
}

// The first frame where two interleaved renders differ in any bit; the
// length when none does.
inline size_t first_difference(const std::vector<float>& a, const std::vector<float>& b) {
    const size_t n = std::min(a.size(), b.size()) / 2;
    for (size_t f = 0; f < n; ++f)
        if (std::memcmp(&a[2 * f], &b[2 * f], 2 * sizeof(float)) != 0) return f;
    return n;
}

}  // namespace auralith::testing
