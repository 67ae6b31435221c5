// Standard MIDI files (format 0 and 1) as songs: the song made around the file's events with the instruments of a set.
#include "midi_import.h"

#include <filesystem>

#include "general_midi_source.h"
#include "source_values.h"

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
    // The set as it stands: a mistake in it is reported with its own lines, not those of the song made from it.
    auto set_error = [&]() {
        const CompileResult plain = compile_song_source(set.text, source);
        return plain.ok() ? set.file_name + ": cannot be used as an instrument set" : plain.error;
    };
    YAML::Node loaded;
    try {
        if (set.parsed) loaded.reset(*set.parsed);
        else loaded = YAML::Load(set.text);
    } catch (const YAML::Exception&) {
    }
    if (!loaded.IsMap()) {
        out.result.error = set_error();
        return out;
    }
    const YAML::Node& top = loaded;
    GeneralMidiMap map;
    bool general_midi = false;
    if (const std::string error = read_general_midi_map(top, map, general_midi); !error.empty()) {
        out.result.error = set.file_name + ":" + error;
        return out;
    }
    // The set's tick length, unless one is given; a bad one fails the compile below.
    uint32_t set_samples_per_tick = 64;
    if (top["samples_per_tick"] && top["samples_per_tick"].IsScalar())
        if (const auto n = parse_unsigned(top["samples_per_tick"].Scalar()); n && *n > 0 && *n <= 0xFFFFFFFFu)
            set_samples_per_tick = static_cast<uint32_t>(*n);

    MidiOptions options;
    options.samples_per_tick = samples_per_tick != 0 ? samples_per_tick : set_samples_per_tick;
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
    if (!song.title.empty() && (general_midi || !top["title"])) overrides.title = song.title;
    else if (general_midi) overrides.title = std::filesystem::path(midi_name).stem().string();
    if (!song.copyright.empty() && (general_midi || !top["author"])) overrides.author = song.copyright;
    else if (general_midi) overrides.author = "";
    overrides.events = std::move(song.events);
    std::string text = set.text;
    if (general_midi) {
        try {
            text = general_midi_song_source(top, map, song.placements);
        } catch (const YAML::Exception&) {
            // An instrument that is not a map with its name: the set's compile says where.
            out.result.error = set_error();
            return out;
        }
    }
    out.result = compile_song_source(text, source);
    if (!out.result.ok() && general_midi) {
        // Said in terms of the set when the set is at fault.
        const std::string error = set_error();
        if (error.rfind(set.file_name + ":", 0) == 0 && error.find("cannot be used") == std::string::npos)
            out.result.error = error;
    }
    return out;
}

}  // namespace auralith::authoring
