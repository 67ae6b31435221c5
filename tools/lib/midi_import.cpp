// Standard MIDI files (format 0 and 1) as songs: the song made around the file's events with the instruments of a set.
#include "midi_import.h"

#include <yaml-cpp/yaml.h>

#include "general_midi_source.h"
#include "source_values.h"

namespace auralith::authoring {

MidiImport import_midi(const std::vector<uint8_t>& midi, const std::string& midi_name, const InstrumentSet& set,
                       uint32_t samples_per_tick, const std::array<int, 16>& channel_map) {
    MidiImport out;
    // A General MIDI set places its instruments per (MIDI channel, program) pair.
    CompiledSet compiled;
    bool general_midi = false;
    if (const std::string error = compile_general_midi_set(set, compiled, general_midi); !error.empty()) {
        out.result.error = error;
        return out;
    }
    if (general_midi) return import_general_midi(midi, midi_name, compiled, samples_per_tick, channel_map);

    // An ordinary source keeps its channels: MIDI channel n plays song channel channel_map[n].
    SourceOptions source;
    source.file_name = set.file_name;
    source.base_dir = set.base_dir;
    source.read_file = set.read_file;
    YAML::Node top;
    if (set.parsed) top.reset(*set.parsed);
    else top = YAML::Load(set.text);  // it loaded once already, above
    // The set's tick length, unless one is given; a bad one fails the compile below.
    uint32_t set_samples_per_tick = 64;
    if (top["samples_per_tick"] && top["samples_per_tick"].IsScalar())
        if (const auto n = parse_unsigned(top["samples_per_tick"].Scalar()); n && *n > 0 && *n <= 0xFFFFFFFFu)
            set_samples_per_tick = static_cast<uint32_t>(*n);

    MidiOptions options;
    options.samples_per_tick = samples_per_tick != 0 ? samples_per_tick : set_samples_per_tick;
    options.channel_map = channel_map;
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
    // The file's own name for itself, unless the source gives one.
    if (!song.title.empty() && !top["title"]) overrides.title = song.title;
    if (!song.copyright.empty() && !top["author"]) overrides.author = song.copyright;
    overrides.events = std::move(song.events);
    out.result = compile_song_source(set.text, source);
    return out;
}

}  // namespace auralith::authoring
