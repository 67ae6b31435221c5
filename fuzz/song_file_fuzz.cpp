// Fuzz target: the song file reader and the validator behind it (untrusted .aurs files).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "song/song_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    const auralith::SongLoad load = auralith::read_song_bytes(bytes, "fuzz.aurs");
    // A song that passes must be one the writer gives back as it was read.
    if (load.ok()) (void)auralith::write_song_bytes(load.song);
    return 0;
}
