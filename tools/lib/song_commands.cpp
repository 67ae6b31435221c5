// The work behind auralith-song's subcommands: compile, decompile and import.
#include "song_commands.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "file_bytes.h"
#include "general_midi_source.h"
#include "midi_import.h"
#include "engine/sound_bank.h"
#include "platform/safe_output.h"
#include "platform/standard_input.h"
#include "player/level_follower.h"
#include "player/level_meter.h"
#include "engine/render.h"
#include "song/song_file.h"
#include "song/validate.h"
#include "song_decompile.h"
#include "song_source.h"
#include "source_values.h"

namespace auralith::authoring {

namespace {

constexpr const char* kTool = "auralith-song: ";

// Replaces the last extension, or adds one when there is none: "songs/tune.yaml" with ".aurs"
// gives "songs/tune.aurs".
std::string with_extension(const std::string& path, const char* extension) {
    return std::filesystem::path(path).replace_extension(extension).string();
}

bool ends_with(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;    // the work failed: a file could not be written
constexpr int kExitBadInput = 2;  // a file that cannot be read or used, or a mistake on the command line

// Written whole or not at all; "-" is standard output.
std::string write_text(const std::string& path, const std::string& text) {
    return write_output_file(path, std::vector<OutputBytes>{{text.data(), text.size()}});
}

std::string write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    return write_output_file(path, bytes);
}

// Refuses, before any work, an output that cannot be written or would
// overwrite one of the inputs.
bool output_usable(const std::string& output, const std::vector<std::string>& inputs, std::ostream& err) {
    // check_output_path reports the problem as text, empty when the output is usable; the message
    // is printed here and the result is only whether it was empty.
    const std::string problem = check_output_path(output, inputs);
    if (!problem.empty()) err << kTool << problem << "\n";
    return problem.empty();
}

// Renders the song in memory, with its own bank, and prints its levels.
void print_levels(const SongImage& song, const std::string& source_name, std::ostream& to, std::ostream& err) {
    // Waves come from the song's own bank alone; with no bank, the render still runs and only the
    // note below says recorded waves are silent.
    const WaveDirectory waves = scan_sound_bank(song.bank.data(), song.bank.size());
    if (song.bank.empty() && song_plays_recorded_waves(song))
        err << kTool << "note: " << source_name << " has no bank of its own: recorded waves are silent in the measurement\n";
    // Measured as the frames come, beside the render.
    RenderBuffer buffer(song.sequence.song_length);
    LevelFollower follower(buffer, song.sequence.song_length);
    Engine engine(song, waves);
    render_song(engine, buffer);
    const Levels levels = follower.levels();
    // A failed measurement prints its error in place of the levels line, and the clipping check
    // still runs.
    to << (levels.error.empty() ? levels_line(levels) : "Levels: " + levels.error) << "\n";
    const std::string clipping = clipping_warning(levels, source_name);
    if (!clipping.empty()) err << kTool << clipping << "\n";
}

// The compiled song must also be one the player accepts.
int finish_song(const CompileResult& result, const std::string& source_name, const std::string& output,
                std::ostream& err, std::ostream* levels_to = nullptr) {
    // Warnings are printed even when compiling failed, ahead of its error.
    for (const std::string& warning : result.warnings) err << kTool << "warning: " << warning << "\n";
    if (!result.ok()) {
        err << kTool << result.error << "\n";
        return kExitBadInput;
    }
    // Validation comes before measuring and writing, so a song the player would refuse is never
    // rendered or written; both it and a compile error exit 2.
    const std::string invalid = validate_song(result.song);
    if (!invalid.empty()) {
        err << kTool << source_name << ": the song it describes cannot be played: " << invalid << "\n";
        return kExitBadInput;
    }
    // When the song itself goes to standard output, the levels go to err so they do not mix into
    // the song's bytes.
    if (levels_to != nullptr) print_levels(result.song, source_name, output == kStandardStream ? err : *levels_to, err);
    // Written last, after every check passed; only a write failure gives exit 1.
    const std::string error = write_song_file(output, result.song);
    if (!error.empty()) {
        err << kTool << error << "\n";
        return kExitFailed;
    }
    return kExitOk;
}

}  // namespace

int compile_command(const std::string& source, std::string output, std::ostream& err, std::ostream* levels_to) {
    // A source from standard input has no name to give the song file.
    if (output.empty()) output = source == kStandardStream ? kStandardStream : with_extension(source, ".aurs");
    // The output is checked against the source before compiling, so no work is done for an output
    // that would overwrite it.
    if (!output_usable(output, {source}, err)) return kExitBadInput;
    return finish_song(compile_song_file(source), input_name(source), output, err, levels_to);
}

int decompile_command(const std::string& song, const std::string& output, std::ostream& out, std::ostream& err) {
    // Text goes to `out` when no output or "-" is given; then bank_path stays empty and the bank
    // goes inline, as no bank file is written.
    const bool to_out = output.empty() || output == kStandardStream;
    const std::string bank_path = to_out ? "" : with_extension(output, ".bank");
    if (!to_out && !output_usable(output, {song}, err)) return kExitBadInput;
    std::vector<uint8_t> bytes;
    // The raw bytes are kept so unkept_parts can see what the file holds beyond the parsed song.
    const SongLoad load = read_song_file(song, &bytes);
    if (!load.ok()) {
        err << kTool << load.error << "\n";
        return kExitBadInput;
    }
    // The source holds the song, not the file: what the file holds beyond
    // the song is said, as it will not come back when the source is compiled.
    const std::string unkept = unkept_parts(bytes, load.song);
    bytes = {};
    if (!unkept.empty())
        err << kTool << "warning: " << input_name(song) << ": the source does not keep its " << unkept
            << ": compiled, it gives other bytes\n";
    DecompileOptions options;
    // A bank file is made only for a song with a bank written to a file; its path must clash with
    // neither the song nor the output. The source names it by file name alone.
    if (!load.song.bank.empty() && !to_out) {
        if (!output_usable(bank_path, {song, output}, err)) return kExitBadInput;
        options.bank_file_name = std::filesystem::path(bank_path).filename().string();
    }
    const DecompileResult result = decompile_song(load.song, options);
    if (!result.ok()) {
        err << kTool << input_name(song) << ": " << result.error << "\n";
        return kExitBadInput;
    }
    if (to_out) {
        // errno is cleared first so a stale value is not reported; when the stream fails without
        // setting it, EIO is shown instead.
        errno = 0;
        out << result.text;
        out.flush();
        if (out) return kExitOk;
        // The stream keeps the reason in errno (EPIPE for a closed pipe).
        err << kTool << "standard output: cannot be written (" << std::strerror(errno != 0 ? errno : EIO) << ")\n";
        return kExitFailed;
    }
    // The source is written first and the bank only if that succeeded; a failed bank write still
    // leaves the source written, and exits 1.
    std::string error = write_text(output, result.text);
    if (error.empty() && !options.bank_file_name.empty()) error = write_bytes(bank_path, load.song.bank);
    if (!error.empty()) {
        err << kTool << error << "\n";
        return kExitFailed;
    }
    return kExitOk;
}

int import_command(const std::string& midi, const std::string& source, const std::string& output,
                   uint32_t samples_per_tick, const std::array<int, 16>& channel_map, std::ostream& err) {
    if (midi == kStandardStream && source == kStandardStream) {
        err << kTool << "the MIDI file and the instruments cannot both come from standard input\n";
        return kExitBadInput;
    }
    // Without an output, the song file is named after the MIDI file ("tune.mid" gives
    // "tune.aurs"), or goes to standard output when the MIDI file came from there.
    const std::string target =
        !output.empty() ? output : midi == kStandardStream ? kStandardStream : with_extension(midi, ".aurs");
    // The target must overwrite neither the MIDI file nor the instrument source, which is the
    // empty string for the built-in set.
    if (!output_usable(target, {midi, source}, err)) return kExitBadInput;
    std::string why;
    const auto bytes = read_file_bytes(midi, &why);
    if (!bytes) {
        err << kTool << input_name(midi) << ": cannot be read: " << why << "\n";
        return kExitBadInput;
    }
    const InstrumentSet set = source.empty() ? general_midi_set() : instrument_set_file(source);
    const MidiImport imported = import_midi(*bytes, input_name(midi), set, samples_per_tick, channel_map);
    // The import's notes are printed first, whether or not the import succeeded.
    for (const std::string& note : imported.notes) err << kTool << "note: " << input_name(midi) << ": " << note << "\n";
    // Only a target ending in .yaml or .yml gets source text; any other name gets a song file
    // through finish_song, with its validation. The source path below does not call validate_song.
    if (!ends_with(target, ".yaml") && !ends_with(target, ".yml"))
        return finish_song(imported.result, input_name(midi), target, err);

    for (const std::string& warning : imported.result.warnings) err << kTool << "warning: " << warning << "\n";
    if (!imported.result.ok()) {
        err << kTool << imported.result.error << "\n";
        return kExitBadInput;
    }
    DecompileOptions options;
    // The bank goes beside the target: "out.yaml" gives "out.bank". It is checked against all
    // three paths before anything is written.
    const std::string bank_path = with_extension(target, ".bank");
    if (!imported.result.song.bank.empty()) {
        if (!output_usable(bank_path, {midi, source, target}, err)) return kExitBadInput;
        options.bank_file_name = std::filesystem::path(bank_path).filename().string();
    }
    const DecompileResult text = decompile_song(imported.result.song, options);
    if (!text.ok()) {
        err << kTool << input_name(midi) << ": " << text.error << "\n";
        return kExitBadInput;
    }
    std::string error = write_text(target, text.text);
    if (error.empty() && !options.bank_file_name.empty()) error = write_bytes(bank_path, imported.result.song.bank);
    if (!error.empty()) {
        err << kTool << error << "\n";
        return kExitFailed;
    }
    return kExitOk;
}

bool parse_channel_mapping(const std::string& text, std::array<int, 16>& map) {
    // "9:2" splits at the colon into 9 and "2" and sets map[9] = 2; "9:-" sets -1. A missing
    // colon, a channel above 15 or a number parse_unsigned refuses returns false with the map
    // untouched.
    const size_t colon = text.find(':');
    if (colon == std::string::npos) return false;
    const auto from = parse_unsigned(text.substr(0, colon));
    if (!from || *from > 15) return false;
    const std::string to = text.substr(colon + 1);
    if (to == "-") {
        map[*from] = -1;
        return true;
    }
    const auto channel = parse_unsigned(to);
    if (!channel || *channel > 15) return false;
    map[*from] = static_cast<int>(*channel);
    return true;
}

int compile_set_command(const std::string& set_path, const std::string& output, std::ostream& err) {
    const InstrumentSet set = set_path.empty() ? general_midi_set() : instrument_set_file(set_path);
    CompiledSet compiled;
    bool present = false;
    // `present` tells whether the set has a general_midi map; compiling can succeed without one,
    // which is refused just after.
    if (const std::string error = compile_general_midi_set(set, compiled, present); !error.empty()) {
        err << kTool << error << "\n";
        return kExitBadInput;
    }
    if (!present) {
        err << kTool << set.file_name << ": has no general_midi map: there is nothing to place\n";
        return kExitBadInput;
    }
    // Every program placed once, so a set that cannot be placed fails here, not at an import.
    for (int first = 0; first < 128 + 16; first += 16) {
        // Programs go in batches of 16, program p on channel p % 16, so each batch uses every
        // channel once: 0-15, then 16-31, and so on. The ninth batch, first = 128, holds only
        // program 128, placed as the drum program on kDrumChannel.
        std::vector<MidiPlacement> trial;
        for (int p = first; p < first + 16 && p <= 128; ++p)
            trial.push_back({p == 128 ? kDrumChannel : p % 16, p == 128 ? kDrumProgram : p, 1});
        const CompileResult placed = place_general_midi(compiled, trial, {});
        if (!placed.ok()) {
            err << kTool << placed.error << "\n";
            return kExitBadInput;
        }
    }
    // The compiled set is written only after every batch placed, so nothing is written for a set
    // that fails.
    if (const std::string error = write_output_file(output, write_compiled_set(compiled)); !error.empty()) {
        err << kTool << error << "\n";
        return kExitFailed;
    }
    return kExitOk;
}

}  // namespace auralith::authoring
