// Recorded waves from a sound bank: the scan for "data" tags and the bank file reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/stereo_pair.h"
#include "engine/wave_directory.h"

namespace auralith {

// At most this many bytes of a bank are read (one less than the 10 MB bank
// buffer); waves past this point are not found.
inline constexpr size_t kBankReadLimit = 10485759;

// Finds every wave in the first n bytes (at most kBankReadLimit of them): each
// "data" tag is followed by a u32 byte count b and b / 2 signed 16-bit
// samples, and wave k (in file order) gets b frames, every sample becoming two
// equal frames of sample / 32768 in both lanes. After a wave the scan resumes
// one byte past its last converted sample. Only the first kMaxWaves waves are
// kept. Bytes past n count as zero and are never read.
WaveDirectory scan_sound_bank(const uint8_t* bytes, size_t n);

struct BankFile {
    std::vector<uint8_t> bytes;  // at most kBankReadLimit
    std::string error;           // empty when the file was read
    bool ok() const { return error.empty(); }
};

// Reads the first kBankReadLimit bytes of a bank. The error names the file and
// what went wrong (it does not exist, it is a directory, a read failed).
BankFile read_bank_file(const std::string& path);

// Puts a wave into entry k of a directory, for banks built in code: `length`
// frames of which `frames` holds the first ones (the rest read as zero).
void set_wave(WaveDirectory& waves, int k, std::vector<StereoPair> frames, uint32_t length);
inline void set_wave(WaveDirectory& waves, int k, std::vector<StereoPair> frames) {
    const uint32_t length = static_cast<uint32_t>(frames.size());
    set_wave(waves, k, std::move(frames), length);
}

}  // namespace auralith
