// Recorded waves from a sound bank: the scan for "data" tags and the bank file reader.
#include "engine/sound_bank.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "engine/math_kernel.h"
#include "platform/file_access.h"

namespace auralith {

namespace {

// The byte at i, or zero past the end of the data read.
uint8_t byte_at(const uint8_t* bytes, size_t n, size_t i) { return i < n ? bytes[i] : 0; }

uint32_t u32_at(const uint8_t* bytes, size_t n, size_t i) {
    return static_cast<uint32_t>(byte_at(bytes, n, i)) | static_cast<uint32_t>(byte_at(bytes, n, i + 1)) << 8 |
           static_cast<uint32_t>(byte_at(bytes, n, i + 2)) << 16 |
           static_cast<uint32_t>(byte_at(bytes, n, i + 3)) << 24;
}

bool data_tag_at(const uint8_t* bytes, size_t n, size_t j) {
    return n - j >= 4 && bytes[j] == 'd' && bytes[j + 1] == 'a' && bytes[j + 2] == 't' && bytes[j + 3] == 'a';
}

}  // namespace

void set_wave(WaveDirectory& waves, int k, std::vector<StereoPair> frames, uint32_t length) {
    if (frames.size() > length) frames.resize(length);
    auto owned = std::make_shared<const std::vector<StereoPair>>(std::move(frames));
    waves.wave_length[k] = length;
    waves.wave_missing[k] = length - static_cast<uint32_t>(owned->size());
    waves.wave_data[k] = owned->empty() ? nullptr : owned->data();
    waves.storage.push_back(std::move(owned));
}

WaveDirectory scan_sound_bank(const uint8_t* bytes, size_t n) {
    WaveDirectory waves;
    if (n > kBankReadLimit) n = kBankReadLimit;
    int k = 0;
    size_t j = 0;
    // Waves past the last directory entry could never be played: the scan
    // stops at the 513th tag instead of converting them.
    while (j < n && k < kMaxWaves) {
        if (data_tag_at(bytes, n, j)) {
            const uint32_t b = u32_at(bytes, n, j + 4);
            j += 8;
            const size_t samples = b / 2;
            // A byte count that runs past the data read would claim up to
            // 4 GiB of frames: only the samples that start inside the data
            // are converted and stored (a last sample cut in half keeps its
            // low byte, as bytes past the end count as zero); the rest of the
            // wave stays zero without storage, and the scan ends there.
            const size_t available = j < n ? (n - j + 1) / 2 : 0;
            const size_t converted = samples < available ? samples : available;
            const size_t stored = converted == samples ? b : 2 * converted;
            std::vector<StereoPair> frames(stored, zero_pair());
            for (size_t i = 0; i < converted; ++i) {
                const auto s = static_cast<int16_t>(byte_at(bytes, n, j) | byte_at(bytes, n, j + 1) << 8);
                j += 2;
                // Every 16-bit value divided by 32768 is exact.
                const StereoPair value = splat(static_cast<double>(s) / k::sample_scale);
                frames[2 * i] = value;
                frames[2 * i + 1] = value;
            }
            if (converted < samples) j = n;
            set_wave(waves, k, std::move(frames), b);
            ++k;
        }
        ++j;
    }
    return waves;
}

BankFile read_bank_file(const std::string& path) {
    BankFile result;
    const FileStatus info = file_status(path);
    if (info.error != 0) {
        result.error = path + ": cannot read sound bank: " + std::strerror(info.error);
        return result;
    }
    if (info.directory) {
        result.error = path + ": cannot read sound bank: it is a directory";
        return result;
    }
    // Opening a FIFO with no writer would wait for ever.
    if (!info.regular) {
        result.error = path + ": cannot read sound bank: not a regular file";
        return result;
    }
    std::FILE* file = open_file(path, "rb");
    if (file == nullptr) {
        result.error = path + ": cannot read sound bank: " + std::strerror(errno);
        return result;
    }
    result.bytes.resize(kBankReadLimit);
    const size_t n = std::fread(result.bytes.data(), 1, kBankReadLimit, file);
    const bool failed = std::ferror(file) != 0;
    const int read_errno = errno;
    std::fclose(file);
    if (failed) {
        result.bytes.clear();
        result.error = path + ": cannot read sound bank: " + std::strerror(read_errno);
        return result;
    }
    result.bytes.resize(n);
    result.bytes.shrink_to_fit();
    return result;
}

}  // namespace auralith
