// Any song input the player takes: a song file (.aurs), a MIDI file or a song source, told apart by their bytes.
#include "player/song_input.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "file_bytes.h"
#include "general_midi_placement.h"
#include "midi_import.h"
#include "platform/file_access.h"
#include "platform/safe_output.h"
#include "platform/standard_input.h"
#include "song/song_file.h"
#include "song/validate.h"
#include "song_source.h"

namespace auralith {

namespace {

bool starts_with(const std::vector<uint8_t>& bytes, const char* tag) {
    const std::string t(tag);
    return bytes.size() >= t.size() && std::equal(t.begin(), t.end(), bytes.begin());
}

// YAML is text: no zero bytes, or a name that says it is a source.
bool looks_like_source(const std::vector<uint8_t>& bytes, const std::string& path) {
    const std::string extension = std::filesystem::path(path).extension().string();
    if (extension == ".yaml" || extension == ".yml") return true;
    return !bytes.empty() && std::find(bytes.begin(), bytes.end(), uint8_t{0}) == bytes.end();
}

SongInput compiled(const authoring::CompileResult& result, const std::string& path) {
    SongInput input;
    input.warnings = result.warnings;
    if (!result.ok()) {
        input.error = result.error;
        return input;
    }
    if (const std::string invalid = validate_song(result.song); !invalid.empty()) {
        input.error = path + ": the song it describes cannot be played: " + invalid;
        return input;
    }
    input.song = result.song;
    return input;
}

// A MIDI file or song source, read whole; `name` is how messages call it.
SongInput translated(const std::vector<uint8_t>& bytes, bool midi, const std::string& path, const std::string& name) {
    if (midi) {
        const authoring::MidiImport imported = authoring::import_general_midi(
            bytes, name, authoring::builtin_general_midi(), 0, authoring::MidiOptions{}.channel_map);
        SongInput input = compiled(imported.result, name);
        std::vector<std::string> notes;
        for (const std::string& note : imported.notes) notes.push_back(name + ": " + note);
        input.warnings.insert(input.warnings.begin(), notes.begin(), notes.end());
        return input;
    }
#if AURALITH_SONG_SOURCES
    authoring::SourceOptions options;
    options.file_name = name;
    options.base_dir = path == kStandardStream ? "." : std::filesystem::path(path).parent_path().string();
    if (options.base_dir.empty()) options.base_dir = ".";
    std::string text;
    text.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return compiled(authoring::compile_song_source(text, options), name);
#else
    return {{}, {}, name + ": a song source, which this build cannot compile: compile it to a song file with auralith-song"};
#endif
}

}  // namespace

SongInput load_song_input(const std::string& path) {
    const std::string name = input_name(path);
    if (path == kStandardStream) {
        // Standard input can be read once: all of it, then told apart.
        std::string why;
        const auto bytes = authoring::read_file_bytes(path, &why);
        if (!bytes) return {{}, {}, name + ": cannot be read: " + why};
        const bool midi = starts_with(*bytes, "MThd");
        if (midi || (!starts_with(*bytes, "RIFF") && looks_like_source(*bytes, path)))
            return translated(*bytes, midi, path, name);
        SongLoad load = read_song_bytes(*bytes, name);
        return {std::move(load.song), {}, load.error};
    }
    // A FIFO or a device is refused before it is opened: opening a FIFO with
    // no writer waits for ever, and a device may never end.
    const FileStatus info = file_status(path);
    if (info.error == 0 && !info.regular) return {{}, {}, name + ": not a regular file"};
    // The kind from the first bytes; a song file (or what cannot be read) is
    // left to the song file reader and its messages.
    std::vector<uint8_t> head(4096);
    {
        std::ifstream file(path, std::ios::binary);
        file.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
        head.resize(file ? head.size() : static_cast<size_t>(std::max<std::streamsize>(file.gcount(), 0)));
    }
    const bool midi = starts_with(head, "MThd");
    const bool source = !midi && !starts_with(head, "RIFF") && looks_like_source(head, path);
    if (!midi && !source) {
        SongLoad load = read_song_file(path);
        return {std::move(load.song), {}, load.error};
    }
    std::string why;
    const auto bytes = authoring::read_file_bytes(path, &why);
    if (!bytes) return {{}, {}, path + ": cannot be read: " + why};
    return translated(*bytes, midi, path, name);
}

}  // namespace auralith
