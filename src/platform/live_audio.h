// A live audio connection: MIDI in, two channels out, a callback on the audio thread every cycle.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/midi_input.h"

namespace auralith {

struct LiveCycle {
    uint32_t frames;
    const MidiAt* messages;  // the connection's MIDI input, in frame order
    size_t count;
    float* left;
    float* right;
    bool freewheeling;       // no listener waits: work may block
};

class LiveCallback {
public:
    virtual ~LiveCallback() = default;
    // On the audio thread: fill the cycle's frames. Never waits or allocates
    // unless freewheeling.
    virtual void process(const LiveCycle& cycle) = 0;
};

class LiveAudio {
public:
    virtual ~LiveAudio() = default;
    virtual double rate() const = 0;
    // Starts calling `callback` (which must outlive the connection).
    virtual std::string start(LiveCallback& callback) = 0;
    // The server went away: play is over.
    virtual bool lost() const = 0;
    // For the console: the ports to connect.
    virtual std::string describe() const = 0;
};

struct LiveAudioOpen {
    std::unique_ptr<LiveAudio> audio;
    std::string error;  // one line
};

}  // namespace auralith
