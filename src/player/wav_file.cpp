// The rendered song saved as a 32-bit float stereo WAV file.
#include "player/wav_file.h"

#include <cstring>

#include "platform/safe_output.h"
#include "song/little_endian.h"

namespace auralith {

std::array<uint8_t, 44> wav_header(uint32_t frames) {
    std::array<uint8_t, 44> h{};
    const uint32_t data_bytes = frames * 8u;
    std::memcpy(&h[0], "RIFF", 4);
    store_u32(&h[4], data_bytes + 36u);
    std::memcpy(&h[8], "WAVE", 4);
    std::memcpy(&h[12], "fmt ", 4);
    store_u32(&h[16], 16);
    store_u16(&h[20], 3);  // IEEE float
    store_u16(&h[22], 2);
    store_u32(&h[24], 44100);
    store_u32(&h[28], 352800);
    store_u16(&h[32], 8);
    store_u16(&h[34], 32);
    std::memcpy(&h[36], "data", 4);
    store_u32(&h[40], data_bytes);
    return h;
}

std::string write_wav_file(const std::string& path, const float* frames, uint32_t frame_count) {
    const auto header = wav_header(frame_count);
    return write_output_file(path, {{header.data(), header.size()},
                                    {frames, static_cast<size_t>(frame_count) * 2 * sizeof(float)}});
}

}  // namespace auralith
