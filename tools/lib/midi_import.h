// Standard MIDI files (format 0 and 1) as the note and controller events of a song.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "song_source.h"

namespace auralith::authoring {

struct MidiOptions {
    uint32_t samples_per_tick = 64;
    // Song channel for each MIDI channel; -1 drops the channel's events.
    std::array<int, 16> channel_map = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
};

struct MidiSong {
    float tempo = 120.0f;       // beats per minute, from the first tempo event
    EventList events;           // in song ticks
    uint32_t last_tick = 0;     // of any event
    std::string title;          // the first track's name, if it has one
    std::vector<std::string> notes;  // what was ignored or changed, one line each
    std::string error;          // "<name>: what is wrong", empty on success
    bool ok() const { return error.empty(); }
};

// Reads the file's events and quantises their times to ticks of
// samples_per_tick frames at the file's first tempo. A note-off that would
// fall on the tick of its note-on moves one tick later, and notes left
// sounding at the end of the file end on the last tick.
MidiSong read_midi(const std::vector<uint8_t>& bytes, const std::string& name, const MidiOptions& options);

struct MidiImport {
    CompileResult result;
    std::vector<std::string> notes;
};

// The song: the instruments, effects and settings of the source file, with
// the events, tempo and length of the MIDI file. samples_per_tick 0 takes the
// source's own.
MidiImport import_midi(const std::vector<uint8_t>& midi, const std::string& midi_name, const std::string& source_path,
                       uint32_t samples_per_tick, const std::array<int, 16>& channel_map);

}  // namespace auralith::authoring
