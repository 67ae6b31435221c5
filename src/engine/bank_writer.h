// Packing mono 16-bit PCM WAV files into a sound bank, for songs that carry their own waves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace auralith {

// One recorded wave as a WAV file holds it. The player does not read the
// sample rate: every sample lasts two frames (22050 samples a second at the
// stored speed); it is kept only to describe the wave in the bank.
struct PcmWave {
    std::vector<int16_t> samples;
    uint32_t sample_rate = 22050;
};

struct WaveLoad {
    PcmWave wave;
    std::string error;  // "<name>: <problem>" when the file cannot be packed
    bool ok() const { return error.empty(); }
};

// Reads a RIFF/WAVE file of mono 16-bit PCM (plain or in the extensible
// format); anything else, or a malformed file, gives an error naming `name`.
WaveLoad parse_wav(const uint8_t* bytes, size_t n, const std::string& name);
WaveLoad read_wav_file(const std::string& path);

enum class BankForm {
    DlsFile,    // a RIFF "DLS " form: collection header, empty instrument list, pool table, wave pool
    SongChunk,  // the wave pool list alone ("LIST" "wvpl"), as a song's bank chunk carries it
};

struct BankBytes {
    std::vector<uint8_t> bytes;
    std::string error;
    bool ok() const { return error.empty(); }
};

// A bank whose waves the scan finds in the order given: wave i of the bank is
// waves[i], 2 × samples frames long. At most 512 waves, and the whole bank
// must lie within the bytes a bank is read up to.
BankBytes pack_waves(const std::vector<PcmWave>& waves, BankForm form);
// Reads each WAV file and packs them; the first file that cannot be read or
// packed gives the error.
BankBytes pack_wav_files(const std::vector<std::string>& paths, BankForm form);

// Writes the bytes whole or not at all (see write_output_file); empty on
// success, otherwise the error.
std::string write_bank_file(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace auralith
