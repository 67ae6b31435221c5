// Fuzz target: the standard MIDI file reader of the importer (untrusted .mid
// files), and the import behind it: channels and programs placed in the
// General MIDI set, the song compiled and checked as the player would.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "instrument_set.h"
#include "midi_import.h"
#include "song/validate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    const auto song = auralith::authoring::read_midi(bytes, "fuzz.mid", {});
    if (!song.error.empty()) return 0;
    // Compiled once, for the first input that reads.
    static const auralith::authoring::InstrumentSet set = auralith::authoring::general_midi_set();
    // Every other input drops a channel, as --map 9:- would.
    std::array<int, 16> map = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    if (size % 2 == 1) map[size / 2 % 16] = -1;
    const auralith::authoring::MidiImport imported = auralith::authoring::import_midi(bytes, "fuzz.mid", set, 0, map);
    if (!imported.result.ok()) return 0;
    // An import that succeeds gives a song the player can play.
    const std::string invalid = auralith::validate_song(imported.result.song);
    if (!invalid.empty()) {
        std::fprintf(stderr, "midi: the import made an invalid song: %s\n", invalid.c_str());
        std::abort();
    }
    return 0;
}
