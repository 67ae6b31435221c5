// A standard MIDI file (format 0 or 1) read into timed messages: every message at its time in seconds through the whole tempo map.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace auralith::authoring {

// A channel message (status 0x80 to 0xEF), in file order at equal times.
struct MidiMessage {
    long double seconds;  // from the start, through every tempo change before it
    uint8_t status;       // type in the high nibble, channel in the low
    uint8_t data1, data2; // data2 is 0 for program change and channel pressure
};

struct MidiFile {
    std::vector<MidiMessage> messages;
    long double end_seconds = 0;  // the last event of any track, end of track included
    float tempo = 120.0f;         // beats per minute: the tempo that holds longest
    std::string title;            // the first track's name, if it has one
    std::string copyright;        // the first copyright text, if any
    uint32_t system_exclusive = 0;
    std::string error;            // "<name>: what is wrong (byte n)", empty on success
    bool ok() const { return error.empty(); }
};

// Never throws; a broken file gives one line naming the file, byte and problem.
MidiFile read_midi_file(const std::vector<uint8_t>& bytes, const std::string& name);

}  // namespace auralith::authoring
