// Small test files for the tools' end-to-end tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace auralith::test {

inline std::vector<uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

// A mono 16-bit PCM WAV file of `samples` samples, as auralith-bankpack takes.
inline std::vector<uint8_t> small_wav(uint32_t samples) {
    const uint32_t data_bytes = 2 * samples;
    std::vector<uint8_t> w = bytes_of(std::string("RIFF\0\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x44\xac\0\0\x88\x58\x01\0\x02\0\x10\0data", 40));
    for (int shift = 0; shift < 32; shift += 8) w.push_back(static_cast<uint8_t>(data_bytes >> shift));
    for (uint32_t i = 0; i < data_bytes; ++i) w.push_back(static_cast<uint8_t>(i * 7));
    const uint32_t riff = static_cast<uint32_t>(w.size() - 8);
    for (int b = 0; b < 4; ++b) w[4 + b] = static_cast<uint8_t>(riff >> (8 * b));
    return w;
}

}  // namespace auralith::test
