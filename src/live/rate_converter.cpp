// Live play at the host's rate: the engine's 44100 Hz frames resampled, MIDI timed by the host's frames.
#include "live/rate_converter.h"

#include <algorithm>
#include <cmath>

namespace auralith {

HostRateSynth::HostRateSynth(LiveSynth& synth, double host_rate) : synth_(synth), host_rate_(host_rate) {
    if (host_rate == kEngineRate) return;
    if (!(host_rate >= 8000 && host_rate <= 768000)) {
        error_ = "cannot play at " + std::to_string(static_cast<long long>(host_rate)) + " Hz";
        return;
    }
    soxr_error_t error = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    // High quality with a minimum-phase filter: no ringing before a note's
    // attack, and about half the read-ahead (so the latency) of a linear-phase one.
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ | SOXR_MINIMUM_PHASE, 0);
    soxr_ = soxr_create(kEngineRate, host_rate, 2, &error, &io, &quality, nullptr);
    if (error == nullptr) error = soxr_set_input_fn(soxr_, &HostRateSynth::pull, this, kChunk);
    if (error != nullptr) {
        error_ = std::string("cannot resample to the host's rate: ") + error;
        if (soxr_ != nullptr) soxr_delete(soxr_);
        soxr_ = nullptr;
        return;
    }
    // A first block makes the resampler take its memory now, off the audio
    // thread; the silence it gives is not heard. The resampler's output is
    // aligned with its input (engine frame e sounds at output frame
    // e * rate / 44100), and it never reads more than a pull past what its
    // output needs: messages are placed that far ahead, which is the latency.
    constexpr uint32_t kPrime = 64;
    soxr_output(soxr_, out_, kPrime);
    lead_ = pulled_ + kChunk;
    const long latency = std::lround(static_cast<double>(lead_) * host_rate / kEngineRate) - long{kPrime};
    latency_ = static_cast<uint32_t>(std::max(0L, latency));
}

HostRateSynth::~HostRateSynth() {
    if (soxr_ != nullptr) soxr_delete(soxr_);
}

size_t HostRateSynth::pull(void* self_pointer, soxr_in_t* data, size_t requested) {
    auto& self = *static_cast<HostRateSynth*>(self_pointer);
    const auto n = static_cast<uint32_t>(std::clamp<size_t>(requested, 1, kChunk));
    size_t count = 0, kept = 0;
    for (size_t i = 0; i < self.pending_count_; ++i) {
        const Pending& p = self.pending_[i];
        if (p.frame < self.pulled_ + n) {
            MidiAt m = p.message;
            if (p.frame < self.pulled_) ++self.late_;
            m.frame = static_cast<uint32_t>(p.frame > self.pulled_ ? p.frame - self.pulled_ : 0);
            self.call_[count++] = m;
        } else {
            self.pending_[kept++] = p;
        }
    }
    self.pending_count_ = kept;
    self.synth_.render(self.in_left_, self.in_right_, n, self.call_, count);
    for (uint32_t i = 0; i < n; ++i) {
        self.in_[2 * i] = self.in_left_[i];
        self.in_[2 * i + 1] = self.in_right_[i];
    }
    self.pulled_ += n;
    *data = self.in_;
    return n;
}

void HostRateSynth::render(float* left, float* right, uint32_t frames, const MidiAt* messages, size_t count) {
    if (soxr_ == nullptr) {
        synth_.render(left, right, frames, messages, count);
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        if (pending_count_ == kPending) {
            ++dropped_;
            continue;
        }
        const auto host_frame = static_cast<double>(host_frame_ + std::min(messages[i].frame, frames));
        const uint64_t at = lead_ + static_cast<uint64_t>(std::floor(host_frame * kEngineRate / host_rate_));
        last_target_ = std::max(last_target_, at);
        pending_[pending_count_++] = {last_target_, messages[i]};
    }
    host_frame_ += frames;
    for (uint32_t done = 0; done < frames;) {
        const size_t n = soxr_output(soxr_, out_, std::min(kOutChunk, frames - done));
        for (size_t i = 0; i < n; ++i) {
            left[done + i] = out_[2 * i];
            right[done + i] = out_[2 * i + 1];
        }
        if (n == 0) {
            std::fill(left + done, left + frames, 0.0f);
            std::fill(right + done, right + frames, 0.0f);
            break;
        }
        done += static_cast<uint32_t>(n);
    }
}

}  // namespace auralith
