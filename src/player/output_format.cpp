// The sample formats the rendered song can be saved in.
#include "player/output_format.h"

#if AURALITH_SOUND_LIBRARIES
#include <sndfile.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/safe_output.h"
#include "player/wav_file.h"

namespace auralith {

namespace {

// The rate written into the header: the frames are taken as 44100 per second.
constexpr int kRate = 44100;

#if AURALITH_SOUND_LIBRARIES
// libsndfile writes through these into a growing byte vector.
struct MemoryFile {
    // The encoded file so far; position is the cursor that seek, read, write and tell share.
    std::vector<uint8_t> bytes;
    sf_count_t position = 0;
};

sf_count_t memory_length(void* user) { return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->bytes.size()); }

// SEEK_SET leaves base at 0. With 100 bytes held, SEEK_END with offset -44 moves to 56. A target
// before the start returns -1 and leaves position as it was.
sf_count_t memory_seek(sf_count_t offset, int whence, void* user) {
    auto* file = static_cast<MemoryFile*>(user);
    sf_count_t base = 0;
    if (whence == SEEK_CUR) base = file->position;
    if (whence == SEEK_END) base = static_cast<sf_count_t>(file->bytes.size());
    if (base + offset < 0) return -1;
    file->position = base + offset;
    return file->position;
}

// Copies from position up to the end of the bytes: 30 asked for at 90 of 100 gives 10, and at or
// past the end it gives 0.
sf_count_t memory_read(void* to, sf_count_t count, void* user) {
    auto* file = static_cast<MemoryFile*>(user);
    const sf_count_t size = static_cast<sf_count_t>(file->bytes.size());
    if (file->position >= size) return 0;
    const sf_count_t n = std::min(count, size - file->position);
    std::memcpy(to, file->bytes.data() + file->position, static_cast<size_t>(n));
    file->position += n;
    return n;
}

// A write that runs past the end grows the vector first, with zeros filling any gap; a write at an
// earlier position overwrites in place and keeps the size.
sf_count_t memory_write(const void* from, sf_count_t count, void* user) {
    auto* file = static_cast<MemoryFile*>(user);
    const size_t end = static_cast<size_t>(file->position + count);
    if (end > file->bytes.size()) file->bytes.resize(end);
    std::memcpy(file->bytes.data() + file->position, from, static_cast<size_t>(count));
    file->position += count;
    return count;
}

sf_count_t memory_tell(void* user) { return static_cast<MemoryFile*>(user)->position; }
#endif

// A 32-bit xorshift generator: integer steps only, so its numbers are the
// same on every machine and in every floating-point mode.
class DitherNoise {
public:
    // Uniform in [0, 1), in steps of 2^-24.
    double next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        // The top 24 of the 32 state bits divided by 2^24.
        return static_cast<double>(state_ >> 8) / 16777216.0;
    }

private:
    // Each DitherNoise starts from this seed, so the same frames always get the same dither.
    uint32_t state_ = 0x2545F491u;
};

}  // namespace

// Exact, case-sensitive match; any other name gives nullopt.
std::optional<OutputFormat> parse_output_format(std::string_view name) {
    if (name == "f32") return OutputFormat::Float32;
    if (name == "s16") return OutputFormat::Pcm16;
    if (name == "s24") return OutputFormat::Pcm24;
    if (name == "flac") return OutputFormat::Flac;
    return std::nullopt;
}

std::vector<int16_t> dither_to_16_bits(const float* samples, size_t count) {
    std::vector<int16_t> out(count);
    // A new generator on each call, so the dither sequence starts again for every file.
    DitherNoise noise;
    for (size_t i = 0; i < count; ++i) {
        // The difference of two uniform numbers: triangular, -1 to 1 step.
        const double dither = noise.next() - noise.next();
        // Adding 0.5 before floor rounds to nearest. A sample of 0.5 gives 16384.5 plus dither in
        // (-1, 1), which floors to 16383, 16384 or 16385.
        const double scaled = std::floor(static_cast<double>(samples[i]) * 32768.0 + dither + 0.5);
        // Clamped before the cast: 1.0 gives 32768 plus dither and becomes 32767.
        out[i] = static_cast<int16_t>(std::fmin(32767.0, std::fmax(-32768.0, scaled)));
    }
    return out;
}

// Opens a libsndfile writer over a MemoryFile, writes every sample, closes it, and hands back the
// bytes. Pcm16 gets this file's own dither first; the other formats pass the floats to libsndfile
// to convert.
std::vector<uint8_t> encode_frames(OutputFormat format, const float* frames, uint32_t frame_count, std::string& error) {
#if !AURALITH_SOUND_LIBRARIES
    error = "this build writes 32-bit float WAV files only (no libsndfile)";
    return {};
#else
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 2;
    switch (format) {
        case OutputFormat::Pcm16: info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16; break;
        case OutputFormat::Pcm24: info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24; break;
        case OutputFormat::Flac: info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_24; break;
        case OutputFormat::Float32: info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT; break;
    }
    // In the order of the SF_VIRTUAL_IO fields: length, seek, read, write, tell.
    SF_VIRTUAL_IO io{memory_length, memory_seek, memory_read, memory_write, memory_tell};
    MemoryFile file;
    SNDFILE* sf = sf_open_virtual(&io, SFM_WRITE, &info, &file);
    if (sf == nullptr) {
        // With no handle, sf_strerror reports why the last open failed.
        error = sf_strerror(nullptr);
        return {};
    }
    // Past full scale is clipped, not wrapped round to the other sign.
    sf_command(sf, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    // Widened before doubling so large frame counts do not overflow uint32_t: 44100 frames make
    // 88200 samples.
    const sf_count_t samples = static_cast<sf_count_t>(frame_count) * 2;
    sf_count_t written = 0;
    if (format == OutputFormat::Pcm16) {
        const std::vector<int16_t> pcm = dither_to_16_bits(frames, static_cast<size_t>(samples));
        written = sf_write_short(sf, pcm.data(), samples);
    } else {
        written = sf_write_float(sf, frames, samples);
    }
    // The handle is closed even after a short write; a close failure is reported only when nothing
    // failed earlier.
    if (written != samples) error = sf_strerror(sf);
    if (sf_close(sf) != 0 && error.empty()) error = "the encoder could not finish the file";
    if (!error.empty()) return {};
    return std::move(file.bytes);
#endif
}

std::string save_frames(const std::string& path, OutputFormat format, const float* frames, uint32_t frame_count) {
    // Float32 goes to the WAV writer, not libsndfile, so it works in builds without libsndfile.
    if (format == OutputFormat::Float32) return write_wav_file(path, frames, frame_count);
    std::string error;
    // Encoded in full before anything is written, so a failed encoding leaves no partial file.
    const std::vector<uint8_t> bytes = encode_frames(format, frames, frame_count, error);
    // Names standard output in the message when the path is the "-" stream.
    if (!error.empty()) return (path == kStandardStream ? std::string("standard output") : path) + ": cannot be encoded (" + error + ")";
    return write_output_file(path, bytes);
}

}  // namespace auralith
