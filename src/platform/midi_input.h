// MIDI from outside: messages placed at frames of the audio cycle that takes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace auralith {

// A MIDI message at a frame of a render call or audio cycle.
struct MidiAt {
    uint32_t frame;
    uint8_t size;  // 1-3
    uint8_t bytes[3];
};

// A source of MIDI beside the audio connection's own input (a sequencer
// port): read on the audio thread once a cycle, never waiting.
class MidiInput {
public:
    virtual ~MidiInput() = default;
    // The messages that arrived since the last call, in order, at frames of
    // a cycle of `frames` frames that keep their spacing (a cycle late).
    // At most `room`; the rest wait for the next cycle.
    virtual size_t take(MidiAt* out, size_t room, uint32_t frames) = 0;
    // What the source is, for the console: "ALSA sequencer port 128:0".
    virtual std::string describe() const = 0;
};

struct MidiInputOpen {
    std::unique_ptr<MidiInput> input;
    std::string error;  // one line: why there is none
};

}  // namespace auralith
