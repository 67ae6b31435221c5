// MIDI from an ALSA sequencer port: events decoded to MIDI bytes by ALSA's own decoder, handed to the audio thread without a lock.
#pragma once

#include <alsa/asoundlib.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "platform/midi_input.h"

namespace auralith {

// One sequencer event as MIDI bytes (channel messages only; running status
// off), or 0 when the event is none of them.
size_t decode_sequencer_event(snd_midi_event_t* decoder, const snd_seq_event_t& event, uint8_t* out, size_t room);

// Where sequencer events come from: a port, or a stand-in in tests.
class SequencerEvents {
public:
    virtual ~SequencerEvents() = default;
    // The next event, waiting at most `timeout_ms`; false when none came.
    virtual bool next(snd_seq_event_t& event, int timeout_ms) = 0;
    virtual std::string describe() const = 0;
};

// Reads events on a thread of its own and passes their bytes, with the time
// they arrived, through a ring the audio thread empties.
class SequencerInput final : public MidiInput {
public:
    explicit SequencerInput(std::unique_ptr<SequencerEvents> events);
    ~SequencerInput() override;
    size_t take(MidiAt* out, size_t room, uint32_t frames) override;
    std::string describe() const override { return events_->describe(); }

private:
    struct Arrived {
        int64_t time_ns;
        uint8_t size;
        uint8_t bytes[3];
    };
    static constexpr size_t kRing = 4096;  // a power of two
    void read();

    std::unique_ptr<SequencerEvents> events_;
    std::unique_ptr<Arrived[]> ring_{new Arrived[kRing]};
    std::atomic<size_t> written_{0}, read_{0};
    int64_t last_take_ns_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A port named `name` on the system's sequencer that anything may connect
// to; fails with one line where there is no sequencer.
MidiInputOpen open_alsa_sequencer(const std::string& name);

}  // namespace auralith
