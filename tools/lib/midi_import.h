// Standard MIDI files (format 0 and 1) as songs: the performance read into song events, and the song made around them.
#pragma once

#include <array>
#include <map>
#include <cstdint>
#include <string>
#include <vector>

#include "general_midi_placement.h"
#include "instrument_set.h"
#include "midi_performer.h"
#include "song_source.h"

namespace auralith::authoring {

struct MidiOptions {
    uint32_t samples_per_tick = 64;
    // Song channel for each MIDI channel; -1 drops the channel's events. With
    // a General MIDI set only the dropping counts: the set places the channels.
    std::array<int, 16> channel_map = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    // Song channels by (MIDI channel, program) pair, as a General MIDI set
    // plays them; otherwise MIDI channel n plays song channel channel_map[n].
    bool general_midi = false;
};

// Song channels for (MIDI channel, program) pairs, from the notes each plays:
// one channel each in the order of MIDI channel, then program. Past 16 pairs,
// the pair with the fewest notes on a MIDI channel that has several is played
// by that channel's pair with the most notes, until 16 remain; each MIDI
// channel keeps one.
struct ChannelPlan {
    std::vector<MidiPlacement> placements;         // by song channel
    std::map<std::pair<int, int>, int> channels;  // every pair, merged ones too
    std::vector<std::string> merges;               // "channel 2 program 5 (3 notes) as program 7"
};
ChannelPlan plan_channels(std::map<std::pair<int, int>, uint32_t> counts);

struct MidiSong {
    float tempo = 120.0f;       // beats per minute: the tempo that holds longest
    EventList events;           // in song ticks
    uint32_t last_tick = 0;     // of any event, the file's end of track included
    uint64_t length_frames = 0; // the last event, or the last note's end plus the release tail if later
    std::string title;          // the first track's name, if it has one
    std::string copyright;      // the file's copyright text, if any
    std::vector<MidiPlacement> placements;  // by song channel, general_midi only
    std::vector<std::string> notes;  // what was ignored or changed, one line each
    std::string error;          // "<name>: what is wrong", empty on success
    bool ok() const { return error.empty(); }
};

// Frames the song runs on after its last note is released: room for release
// and reverb tails, short enough that a file ending in a held chord does not
// trail silence for long.
inline constexpr uint32_t kReleaseTailFrames = 3 * 44100;

// Reads the file's performance as song events: every event at its time in
// seconds through the tempo map, rounded to ticks of samples_per_tick frames.
// The sustain pedal moves note-offs to the pedal's release, pitch bend (with
// its range from RPN 0) becomes controllers 101 and 100, and a note-off that
// would fall on the tick of its note-on moves one tick later.
MidiSong read_midi(const std::vector<uint8_t>& bytes, const std::string& name, const MidiOptions& options);

// The song: the instruments, effects and settings of the instrument set with
// the events, tempo and length of the MIDI file. A General MIDI set (one with
// `general_midi:`) places one copy of each instrument in use per song
// channel; an ordinary source keeps its channels. samples_per_tick 0 takes the
// set's own.
MidiImport import_midi(const std::vector<uint8_t>& midi, const std::string& midi_name, const InstrumentSet& set,
                       uint32_t samples_per_tick, const std::array<int, 16>& channel_map);

}  // namespace auralith::authoring
