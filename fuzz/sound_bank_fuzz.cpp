// Fuzz target: the sound bank scan for "data" tags (untrusted bank files).
#include <cstddef>
#include <cstdint>

#include "engine/sound_bank.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auralith::WaveDirectory waves = auralith::scan_sound_bank(data, size);
    (void)waves;
    return 0;
}
