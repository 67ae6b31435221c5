// The instruments live play starts from: a song's own channels, or a General MIDI set that places programs as they are played.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/wave_directory.h"
#include "general_midi_source.h"
#include "instrument_set.h"
#include "midi_import.h"
#include "song/song_image.h"
#include "song_source.h"

namespace auralith {

struct LiveInstruments {
    std::string name;  // how messages name them: the file, or the built-in set
    bool general_midi = false;
    // An ordinary song (a song file, or a source without `general_midi:`):
    // its graph and waves; its own events are not played.
    SongImage song;
    WaveDirectory waves;
    // A General MIDI set: the set, and the set compiled once for placing.
    authoring::InstrumentSet set;
    authoring::CompiledSet compiled;
    uint32_t samples_per_tick = 64;  // the grid an import of a take would use
    std::optional<float> tempo;      // in place of the set's own
    float playing_tempo = 120.0f;    // beats per minute the instruments play at
};

struct InstrumentsLoad {
    std::shared_ptr<const LiveInstruments> instruments;
    std::vector<std::string> warnings;
    std::string error;  // one line naming the file, empty on success
    bool ok() const { return error.empty(); }
};

// A song file (.aurs), a song source or a MIDI-ready instrument set (a
// source with `general_midi:`); an empty path is the built-in General MIDI
// set. `tempo` (beats per minute) replaces the song's own where given.
InstrumentsLoad load_instruments(const std::string& path, std::optional<float> tempo = std::nullopt);

// A General MIDI set's song with these (MIDI channel, program) pairs placed
// on song channels 0, 1, ..., as a MIDI import of a file playing them makes
// it; its events are none. Off the audio thread: it lays out a song.
struct LayoutSong {
    SongImage song;
    WaveDirectory waves;
    std::string error;
};
LayoutSong general_midi_layout(const LiveInstruments& instruments, const std::vector<authoring::MidiPlacement>& placements);

}  // namespace auralith
