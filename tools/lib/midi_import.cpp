// Standard MIDI files (format 0 and 1) as songs: the song made around the file's events with the instruments of a set.
#include "midi_import.h"

#include <filesystem>

#include "general_midi_source.h"

namespace auralith::authoring {

MidiImport import_midi(const std::vector<uint8_t>& midi, const std::string& midi_name, const InstrumentSet& set,
                       uint32_t samples_per_tick, const std::array<int, 16>& channel_map) {
    MidiImport out;
    if (!set.ok()) {
        out.result.error = set.error;
        return out;
    }
    SourceOptions source;
    source.file_name = set.file_name;
    source.base_dir = set.base_dir;
    source.read_file = set.read_file;
    // The set on its own first: its errors point into it, and it gives the tick length.
    const CompileResult plain = compile_song_source(set.text, source);
    if (!plain.ok()) {
        out.result = plain;
        return out;
    }
    const YAML::Node top = YAML::Load(set.text);
    GeneralMidiMap map;
    bool general_midi = false;
    if (const std::string error = read_general_midi_map(top, map, general_midi); !error.empty()) {
        out.result.error = set.file_name + ":" + error;
        return out;
    }

    MidiOptions options;
    options.samples_per_tick = samples_per_tick != 0 ? samples_per_tick : plain.song.sequence.samples_per_tick;
    options.channel_map = channel_map;
    options.general_midi = general_midi;
    MidiSong song = read_midi(midi, midi_name, options);
    if (!song.ok()) {
        out.result.error = song.error;
        return out;
    }
    out.notes = song.notes;
    SourceOverrides& overrides = source.overrides;
    overrides.tempo = song.tempo;
    overrides.samples_per_tick = options.samples_per_tick;
    overrides.song_length = static_cast<uint32_t>(song.length_frames);
    // The file's own name for itself; a General MIDI set's title is not the song's.
    if (!song.title.empty() && (general_midi || plain.song.title.empty())) overrides.title = song.title;
    else if (general_midi) overrides.title = std::filesystem::path(midi_name).stem().string();
    if (!song.copyright.empty() && (general_midi || plain.song.author.empty())) overrides.author = song.copyright;
    else if (general_midi) overrides.author = "";
    overrides.events = std::move(song.events);
    const std::string text = general_midi ? general_midi_song_source(top, map, song.placements) : set.text;
    out.result = compile_song_source(text, source);
    return out;
}

}  // namespace auralith::authoring
