// Where the instruments of a MIDI import come from: a song source on disk, or the General MIDI set built into the tools.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace auralith::authoring {

// A song source as text, with the way to read the files it names.
struct InstrumentSet {
    std::string text;
    std::string file_name;  // how messages name it
    std::string base_dir;   // where its bank and wave paths are found
    std::function<std::optional<std::vector<uint8_t>>(const std::string& path)> read_file;  // empty: from disk
    std::string error;      // "<file>: cannot be read: why", empty when it was read
    bool ok() const { return error.empty(); }
};

InstrumentSet instrument_set_file(const std::string& path);

// songs/gm/general_midi.yaml and the waves it names, as the build embedded them.
InstrumentSet general_midi_set();

}  // namespace auralith::authoring
