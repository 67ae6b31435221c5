// Fuzz target: the standard MIDI file reader of the importer (untrusted .mid files).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "midi_import.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    const auto song = auralith::authoring::read_midi(bytes, "fuzz.mid", {});
    (void)song;
    return 0;
}
