// The instruments live play starts from: a song's own channels, or a General MIDI set that places programs as they are played.
#include "live/live_instruments.h"

#include <filesystem>

#include "engine/fp_env.h"
#include "file_bytes.h"
#include "platform/bank_locator.h"
#include "song/song_file.h"
#include "song/validate.h"

namespace auralith {

namespace {

// True only when the file is at least as long as the tag and begins with it, so a file shorter
// than four bytes never matches and is read as an instrument set.
bool starts_with(const std::vector<uint8_t>& bytes, const char* tag) {
    const std::string t(tag);
    return bytes.size() >= t.size() && std::equal(t.begin(), t.end(), bytes.begin());
}

// Empty when validate_song finds nothing wrong; otherwise its complaint is prefixed with the name
// messages use, so the error is one line naming the file.
std::string check_song(const SongImage& song, const std::string& name) {
    const std::string invalid = validate_song(song);
    return invalid.empty() ? std::string() : name + ": the song it describes cannot be played: " + invalid;
}

// The waves a song plays: its own bank, else the one the environment names.
WaveDirectory waves_for(const SongImage& song) { return find_sound_bank("", song).waves; }

// Compiles the set for placing when it has a General MIDI map; an error when it is wrong.
std::string read_map(LiveInstruments& out) {
    // Compiling also sets out.general_midi, so a source without a map returns no error with
    // general_midi false and is compiled as an ordinary song by the caller.
    const std::string error = authoring::compile_general_midi_set(out.set, out.compiled, out.general_midi);
    if (!error.empty() || !out.general_midi) return error;
    // Kept at one or more: a compiled value of 0 becomes 1, so the grid and the one-tick minimum
    // length of a live note never collapse to zero.
    out.samples_per_tick = std::max(1u, out.compiled.samples_per_tick);
    return {};
}

}  // namespace

// Picks the reading by the file's first bytes: MThd is refused, RIFF is read as a song file,
// anything else as an instrument set source, and an empty path takes the built-in set. Each
// failure returns a load with an error and no instruments.
InstrumentsLoad load_instruments(const std::string& path, std::optional<float> tempo) {
    DefaultFpEnv fp_env;
    InstrumentsLoad load;
    auto out = std::make_shared<LiveInstruments>();
    out->tempo = tempo;
    if (path.empty()) {
        out->name = "the built-in General MIDI set";
        out->set = authoring::general_midi_set();
    } else {
        out->name = path;
        std::string why;
        const auto bytes = authoring::read_file_bytes(path, &why);
        if (!bytes) {
            load.error = path + ": cannot be read: " + why;
            return load;
        }
        if (starts_with(*bytes, "MThd")) {
            load.error = path + ": a MIDI file holds no instruments; name a song, a song source or an instrument set";
            return load;
        }
        if (starts_with(*bytes, "RIFF")) {
            SongLoad song = read_song_bytes(*bytes, path);
            if (!song.ok()) {
                load.error = song.error;
                return load;
            }
            out->song = std::move(song.song);
            // The grid is taken before the tempo override, which replaces only the song's tempo,
            // and playing_tempo then reports the tempo actually used.
            out->samples_per_tick = out->song.sequence.samples_per_tick;
            if (tempo) out->song.sequence.tempo = *tempo;
            out->waves = waves_for(out->song);
            out->playing_tempo = out->song.sequence.tempo;
            load.instruments = out;
            return load;
        }
        out->set = authoring::instrument_set_file(path);
    }
    if (!out->set.ok()) {
        load.error = out->set.error;
        return load;
    }
    if (std::string error = read_map(*out); !error.empty()) {
        load.error = error;
        return load;
    }
    // No General MIDI map: the set's text is compiled as a song source, carrying the set's file
    // name, base directory and reader, with the tempo override applied in the compile.
    if (!out->general_midi) {
        authoring::SourceOptions options;
        options.file_name = out->set.file_name;
        options.base_dir = out->set.base_dir;
        options.read_file = out->set.read_file;
        if (tempo) options.overrides.tempo = *tempo;
        authoring::CompileResult compiled = authoring::compile_song_source(out->set.text, options);
        // Warnings are handed back even when the compile then fails.
        load.warnings = compiled.warnings;
        if (!compiled.ok()) {
            load.error = compiled.error;
            return load;
        }
        if (std::string invalid = check_song(compiled.song, out->name); !invalid.empty()) {
            load.error = invalid;
            return load;
        }
        out->song = std::move(compiled.song);
        out->samples_per_tick = out->song.sequence.samples_per_tick;
        out->waves = waves_for(out->song);
        out->playing_tempo = out->song.sequence.tempo;
        load.instruments = out;
        return load;
    }
    // A set that cannot place its instruments says so now, not at the first note.
    std::vector<authoring::MidiPlacement> every_program;
    // Sixteen trial placements, one per MIDI channel 0 to 15, each with its own number as program
    // except the drum channel, which gets the drum program.
    for (int p = 0; p < 16; ++p) every_program.push_back({p, p == authoring::kDrumChannel ? authoring::kDrumProgram : p, 1});
    LayoutSong trial = general_midi_layout(*out, every_program);
    if (!trial.error.empty()) {
        load.error = trial.error;
        return load;
    }
    // A General MIDI set keeps no song of its own, so the tempo it plays at is read from the trial
    // layout.
    out->playing_tempo = trial.song.sequence.tempo;
    load.instruments = out;
    return load;
}

// Places the requested programs on the compiled set with the instruments' tempo override and grid,
// then validates the result. On either failure only the error is set, and song and waves stay
// empty.
LayoutSong general_midi_layout(const LiveInstruments& instruments,
                               const std::vector<authoring::MidiPlacement>& placements) {
    DefaultFpEnv fp_env;
    LayoutSong out;
    authoring::PlacedSongOptions options;
    options.tempo = instruments.tempo;
    options.samples_per_tick = instruments.samples_per_tick;
    authoring::CompileResult compiled = authoring::place_general_midi(instruments.compiled, placements, options);
    if (!compiled.ok()) {
        out.error = compiled.error;
        return out;
    }
    if (std::string invalid = check_song(compiled.song, instruments.name); !invalid.empty()) {
        out.error = invalid;
        return out;
    }
    out.song = std::move(compiled.song);
    // The waves are found for the placed song, since which bank it plays from depends on that
    // song.
    out.waves = waves_for(out.song);
    return out;
}

}  // namespace auralith
