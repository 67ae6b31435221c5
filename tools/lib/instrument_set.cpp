// Where the instruments of a MIDI import come from: a song source on disk, or the General MIDI set built into the tools.
#include "instrument_set.h"

#include <filesystem>

#include "embedded_files.h"
#include "file_bytes.h"

namespace auralith::authoring {

namespace {
// The built-in set's path among the embedded files. It is also used to derive the set's base
// directory.
constexpr const char* kGeneralMidiPath = "songs/gm/general_midi.yaml";
}

InstrumentSet instrument_set_file(const std::string& path) {
    InstrumentSet set;
    set.file_name = path;
    // A bare file name has no parent, so "set.yaml" gives ".".
    set.base_dir = std::filesystem::path(path).parent_path().string();
    if (set.base_dir.empty()) set.base_dir = ".";
    std::string why;
    const auto bytes = read_file_bytes(path, &why);
    // On failure the text stays empty and `error` holds the reason for callers to report.
    if (!bytes) set.error = path + ": cannot be read: " + why;
    else set.text.assign(bytes->begin(), bytes->end());
    return set;
}

InstrumentSet general_midi_set() {
    auto find = [](const std::string& path) -> std::optional<std::vector<uint8_t>> {
        // The path is normalized lexically with forward slashes, so "songs/gm/./x.yaml" matches
        // "songs/gm/x.yaml". It is then compared with each embedded path in turn.
        const std::string wanted = std::filesystem::path(path).lexically_normal().generic_string();
        for (size_t i = 0; i < kEmbeddedFileCount; ++i)
            if (wanted == kEmbeddedFiles[i].path)
                return std::vector<uint8_t>(kEmbeddedFiles[i].bytes, kEmbeddedFiles[i].bytes + kEmbeddedFiles[i].size);
        return std::nullopt;
    };
    InstrumentSet set;
    set.file_name = "the General MIDI set (" + std::string(kGeneralMidiPath) + ")";
    set.base_dir = std::filesystem::path(kGeneralMidiPath).parent_path().generic_string();
    // Files that the set refers to are looked up among the embedded files, relative to "songs/gm",
    // never on disk.
    set.read_file = find;
    const auto bytes = find(kGeneralMidiPath);
    if (!bytes) set.error = set.file_name + ": not built into this program";
    else set.text.assign(bytes->begin(), bytes->end());
    return set;
}

}  // namespace auralith::authoring
