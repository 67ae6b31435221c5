// A live instrument: MIDI messages at frames in, stereo frames out, the messages read as the MIDI importer reads a file.
#pragma once

#include <cstdint>
#include <memory>

#include "live/live_engine.h"
#include "midi_performer.h"
#include "platform/midi_input.h"

namespace auralith {

class LiveSynth {
public:
    // Room for the events of one render call; past it, messages are dropped
    // and counted.
    static constexpr size_t kEventsPerCall = 4096;

    explicit LiveSynth(std::unique_ptr<LiveEngine> engine);
    ~LiveSynth();

    // Renders `frames` frames, each message taking effect at its frame
    // (messages in frame order; other than channel messages, 0x80-0xEF,
    // passed over). Within one frame the instruments hear the
    // events in the order a song's tracks give them: channel by channel,
    // controllers, then note-offs, then note-ons. A note-off less than a tick
    // (the instruments' samples_per_tick) after its note-on waits for the end
    // of that tick, as an import of the performance plays it.
    void render(float* left, float* right, uint32_t frames, const MidiAt* messages, size_t count);

    LiveEngine& engine() { return *engine_; }
    // Puts other instruments in place between calls and returns the old ones;
    // the channels' state (programs, pedal, bend ranges) carries over.
    std::unique_ptr<LiveEngine> swap_engine(std::unique_ptr<LiveEngine> next);

    uint64_t messages_dropped() const { return dropped_; }
    // Frames rendered, whichever instruments played them.
    uint64_t frame() const { return frame_; }

private:
    class Sink;
    void start_instruments();
    void add(const LiveEvent& e);
    void drop_note_offs(uint8_t channel, uint32_t after);

    std::unique_ptr<LiveEngine> engine_;
    std::unique_ptr<authoring::MidiPerformer> performer_;
    std::unique_ptr<Sink> sink_;
    std::unique_ptr<LiveEvent[]> events_;
    size_t event_count_ = 0;
    bool defaults_due_ = true;
    uint64_t frame_ = 0;
    uint64_t dropped_ = 0;
};

}  // namespace auralith
