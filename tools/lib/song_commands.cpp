// The work behind auralith-song's subcommands: compile, decompile and import.
#include "song_commands.h"

#include <filesystem>
#include <fstream>

#include "file_bytes.h"
#include "midi_import.h"
#include "song/song_file.h"
#include "song/validate.h"
#include "song_decompile.h"
#include "song_source.h"
#include "source_values.h"

namespace auralith::authoring {

namespace {

constexpr const char* kTool = "auralith-song: ";

std::string with_extension(const std::string& path, const char* extension) {
    return std::filesystem::path(path).replace_extension(extension).string();
}

bool ends_with(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Writes the whole text, or removes what was written and says why.
std::string write_text(const std::string& path, const std::string& text) {
    {
        std::ofstream out(path, std::ios::binary);
        if (out && out.write(text.data(), static_cast<std::streamsize>(text.size())) && out.flush()) return {};
    }
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    return path + ": cannot be written";
}

std::string write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    return write_text(path, std::string(bytes.begin(), bytes.end()));
}

// The compiled song must also be one the player accepts.
int finish_song(const CompileResult& result, const std::string& source_name, const std::string& output,
                std::ostream& err) {
    for (const std::string& warning : result.warnings) err << kTool << "warning: " << warning << "\n";
    if (!result.ok()) {
        err << kTool << result.error << "\n";
        return 1;
    }
    const std::string invalid = validate_song(result.song);
    if (!invalid.empty()) {
        err << kTool << source_name << ": the song it describes cannot be played: " << invalid << "\n";
        return 1;
    }
    const std::string error = write_song_file(output, result.song);
    if (!error.empty()) {
        err << kTool << error << "\n";
        return 1;
    }
    return 0;
}

}  // namespace

int compile_command(const std::string& source, std::string output, std::ostream& err) {
    if (output.empty()) output = with_extension(source, ".aurs");
    return finish_song(compile_song_file(source), source, output, err);
}

int decompile_command(const std::string& song, const std::string& output, std::ostream& out, std::ostream& err) {
    const SongLoad load = read_song_file(song);
    if (!load.ok()) {
        err << kTool << load.error << "\n";
        return 1;
    }
    DecompileOptions options;
    const std::string bank_path = output.empty() ? "" : with_extension(output, ".bank");
    if (!load.song.bank.empty() && !output.empty())
        options.bank_file_name = std::filesystem::path(bank_path).filename().string();
    const DecompileResult result = decompile_song(load.song, options);
    if (!result.ok()) {
        err << kTool << song << ": " << result.error << "\n";
        return 1;
    }
    if (output.empty()) {
        out << result.text;
        return 0;
    }
    std::string error = write_text(output, result.text);
    if (error.empty() && !options.bank_file_name.empty()) error = write_bytes(bank_path, load.song.bank);
    if (!error.empty()) {
        err << kTool << error << "\n";
        return 1;
    }
    return 0;
}

int import_command(const std::string& midi, const std::string& source, const std::string& output,
                   uint32_t samples_per_tick, const std::array<int, 16>& channel_map, std::ostream& err) {
    std::string why;
    const auto bytes = read_file_bytes(midi, &why);
    if (!bytes) {
        err << kTool << midi << ": cannot be read: " << why << "\n";
        return 1;
    }
    const InstrumentSet set = source.empty() ? general_midi_set() : instrument_set_file(source);
    const MidiImport imported = import_midi(*bytes, midi, set, samples_per_tick, channel_map);
    for (const std::string& note : imported.notes) err << kTool << "note: " << midi << ": " << note << "\n";
    const std::string target = output.empty() ? with_extension(midi, ".aurs") : output;
    if (!ends_with(target, ".yaml") && !ends_with(target, ".yml")) return finish_song(imported.result, midi, target, err);

    for (const std::string& warning : imported.result.warnings) err << kTool << "warning: " << warning << "\n";
    if (!imported.result.ok()) {
        err << kTool << imported.result.error << "\n";
        return 1;
    }
    DecompileOptions options;
    const std::string bank_path = with_extension(target, ".bank");
    if (!imported.result.song.bank.empty()) options.bank_file_name = std::filesystem::path(bank_path).filename().string();
    const DecompileResult text = decompile_song(imported.result.song, options);
    if (!text.ok()) {
        err << kTool << midi << ": " << text.error << "\n";
        return 1;
    }
    std::string error = write_text(target, text.text);
    if (error.empty() && !options.bank_file_name.empty()) error = write_bytes(bank_path, imported.result.song.bank);
    if (!error.empty()) {
        err << kTool << error << "\n";
        return 1;
    }
    return 0;
}

bool parse_channel_mapping(const std::string& text, std::array<int, 16>& map) {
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

}  // namespace auralith::authoring
