// The song's own sound bank, packed from the WAV files a song source lists.
#pragma once

#include <yaml-cpp/yaml.h>

#include <cstdint>
#include <string>
#include <vector>

namespace auralith::authoring {

struct NamedWave {
    std::string name;  // as the source names the file
    std::vector<uint8_t> bytes;
    YAML::Mark mark;
};

// The bank chunk for the waves in order (wave i of the song is waves[i]).
// On failure `error` says what is wrong and `failed` is the index of the wave
// at fault, or -1.
std::vector<uint8_t> pack_song_bank(const std::vector<NamedWave>& waves, std::string& error, int& failed);

}  // namespace auralith::authoring
