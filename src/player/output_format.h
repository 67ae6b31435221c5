// The sample formats the rendered song can be saved in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace auralith {

enum class OutputFormat {
    Float32,  // the 44-byte-header float WAV, byte for byte as always
    Pcm16,    // 16-bit WAV with TPDF dither from a fixed seed: same song, same bytes
    Pcm24,    // 24-bit WAV, rounded
    Flac,     // 24-bit FLAC, rounded
};

// "f32", "s16", "s24" or "flac".
std::optional<OutputFormat> parse_output_format(std::string_view name);

// The whole file for `frame_count` interleaved stereo frames at 44100 Hz, in
// a format other than Float32, encoded by libsndfile in memory. Samples past
// full scale are clipped. Empty with `error` set on failure.
std::vector<uint8_t> encode_frames(OutputFormat format, const float* frames, uint32_t frame_count, std::string& error);

// The 16-bit samples for the frames: scaled by 32768, TPDF dither of one
// step peak to peak added, rounded and clipped. The dither comes from an
// integer generator that starts from the same seed for every file.
std::vector<int16_t> dither_to_16_bits(const float* samples, size_t count);

// Saves the frames to `path` in `format` (whole or not at all, "-" for
// standard output). Empty on success, otherwise one line that says what failed.
std::string save_frames(const std::string& path, OutputFormat format, const float* frames, uint32_t frame_count);

}  // namespace auralith
