// Live play at the host's rate: the engine's 44100 Hz frames resampled, MIDI timed by the host's frames.
#pragma once

#include <soxr.h>

#include <cstdint>
#include <memory>
#include <string>

#include "live/live_synth.h"

namespace auralith {

inline constexpr double kEngineRate = 44100.0;

// At 44100 Hz the synth's frames as they are; at any other rate, resampled
// (high quality), with a constant latency the host is told of. A message at
// host frame h takes effect at engine frame h scaled to 44100 Hz plus a fixed
// lead (more than the resampler ever reads ahead), so the spacing of a
// performance is kept within one engine frame and every message is heard
// `latency()` host frames after its own.
class HostRateSynth {
public:
    // Made off the audio thread; `error` says why the resampler could not be made.
    HostRateSynth(LiveSynth& synth, double host_rate);
    ~HostRateSynth();
    HostRateSynth(const HostRateSynth&) = delete;
    HostRateSynth& operator=(const HostRateSynth&) = delete;

    const std::string& error() const { return error_; }
    bool exact() const { return soxr_ == nullptr; }
    // Host frames between a message and its sound: 0 at 44100 Hz.
    uint32_t latency() const { return latency_; }

    void render(float* left, float* right, uint32_t frames, const MidiAt* messages, size_t count);
    uint64_t messages_dropped() const { return dropped_; }
    // Messages whose engine frame the resampler had already read when they
    // came: played at once, out of their spacing. None while the lead holds.
    uint64_t messages_late() const { return late_; }

private:
    static constexpr uint32_t kChunk = 64;      // engine frames a pull renders at most
    static constexpr uint32_t kOutChunk = 256;  // host frames a resampler call gives at most
    static constexpr size_t kPending = 4096;    // messages waiting for their engine frame
    static size_t pull(void* self, soxr_in_t* data, size_t requested);

    LiveSynth& synth_;
    double host_rate_;
    soxr_t soxr_ = nullptr;
    std::string error_;
    uint32_t latency_ = 0;
    uint64_t pulled_ = 0;  // engine frames rendered through the resampler
    uint64_t host_frame_ = 0;   // host frames given out
    uint64_t lead_ = 0;         // engine frames the resampler reads ahead of its output
    uint64_t last_target_ = 0;  // the latest engine frame a message was given, so none overtakes another
    // The resampler reads and writes interleaved frames: given split ones, its
    // input callback path steps through the channel pointers as if they were
    // samples once an output call needs more than one pull.
    float in_left_[kChunk], in_right_[kChunk];
    float in_[2 * kChunk];
    float out_[2 * kOutChunk];
    struct Pending {
        uint64_t frame;  // engine frame
        MidiAt message;
    };
    std::unique_ptr<Pending[]> pending_{new Pending[kPending]};
    size_t pending_count_ = 0;
    MidiAt call_[kPending];
    uint64_t dropped_ = 0;
    uint64_t late_ = 0;
};

}  // namespace auralith
