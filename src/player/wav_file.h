// The rendered song saved as a 32-bit float stereo WAV file.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace auralith {

// The 44-byte header for `frames` stereo float frames at 44100 Hz.
std::array<uint8_t, 44> wav_header(uint32_t frames);

// Writes the header and the frames to `path`, whole or not at all (see
// write_output_file). Returns an empty string on success, otherwise one line
// that says what failed.
std::string write_wav_file(const std::string& path, const float* frames, uint32_t frame_count);

}  // namespace auralith
