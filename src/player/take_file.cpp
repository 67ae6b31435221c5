// A live take as a standard MIDI file, ready for the importer: format 0, one tick a frame where the tempo allows.
#include "player/take_file.h"

#include <algorithm>
#include <cmath>

namespace auralith {

namespace {

// Writes the low `bytes` bytes of v, most significant first, as MIDI chunk headers require.
void big_endian(std::vector<uint8_t>& out, uint32_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A MIDI variable-length number holds 7 bits per byte, most significant group first, with the high
// bit set on every byte but the last. For example, 200 splits into groups 0x48 and 0x01 and is
// written as 0x81 0x48. Five groups hold all 32 bits.
void variable_length(std::vector<uint8_t>& out, uint32_t v) {
    uint8_t groups[5];
    int n = 0;
    do {
        groups[n++] = static_cast<uint8_t>(v & 0x7F);
        v >>= 7;
    } while (v != 0);
    while (n-- > 0) out.push_back(static_cast<uint8_t>(groups[n] | (n > 0 ? 0x80 : 0)));
}

}  // namespace

std::vector<uint8_t> take_file_bytes(const std::vector<TakeMessage>& messages, float tempo) {
    // A tempo that is not finite or not positive becomes 120 BPM; any other tempo is clamped to
    // 4..1000.
    const double bpm = std::isfinite(tempo) && tempo > 0 ? std::clamp<double>(tempo, 4.0, 1000.0) : 120.0;
    const auto us_per_quarter = static_cast<uint32_t>(std::lround(60e6 / bpm));
    const double frames_per_quarter = us_per_quarter * 44100.0 / 1e6;
    // At 120 BPM a quarter is 500000 µs, or 22050 frames, so division is 22050 and ticks_per_frame
    // is exactly 1. At 4 BPM a quarter is 661500 frames, so division clamps to 32767 and one tick
    // spans about 20 frames.
    const auto division = static_cast<uint16_t>(std::clamp<long>(std::lround(frames_per_quarter), 1, 32767));
    const double ticks_per_frame = division / frames_per_quarter;

    std::vector<uint8_t> track;
    variable_length(track, 0);
    track.insert(track.end(), {0xFF, 0x51, 3});
    big_endian(track, us_per_quarter, 3);
    // Pitch bend bytes 0x00 0x40 give value 8192, the centre.
    for (uint8_t c = 0; c < 16; ++c) {
        variable_length(track, 0);
        track.insert(track.end(), {static_cast<uint8_t>(0xE0 | c), 0x00, 0x40});
    }
    uint64_t last_tick = 0;
    for (const TakeMessage& m : messages) {
        // Only channel messages are kept. Empty messages, messages starting with a data byte and
        // system messages (status 0xF0 and up) are skipped.
        if (m.size == 0 || m.bytes[0] < 0x80 || m.bytes[0] >= 0xF0) continue;
        // Taking the max with last_tick keeps every delta non-negative, even when frames go
        // backwards.
        const uint64_t tick = std::max<uint64_t>(last_tick, std::llround(m.frame * ticks_per_frame));
        // The delta is capped at 0x0FFFFFFF, the largest four-byte quantity. last_tick still takes
        // the full tick, so a longer gap is shortened.
        variable_length(track, static_cast<uint32_t>(std::min<uint64_t>(tick - last_tick, 0x0FFFFFFF)));
        last_tick = tick;
        // Every message with its status byte: no running status.
        const int type = m.bytes[0] & 0xF0;
        // Program change and channel pressure carry one data byte, the rest two. Missing bytes are
        // written as 0, and data bytes are masked to 7 bits.
        const size_t size = (type == 0xC0 || type == 0xD0) ? 2 : 3;
        for (size_t i = 0; i < size; ++i) track.push_back(i < m.size ? static_cast<uint8_t>(m.bytes[i] & (i ? 0x7F : 0xFF)) : 0);
    }
    variable_length(track, 0);
    track.insert(track.end(), {0xFF, 0x2F, 0});

    // The header chunk holds 6 bytes: format, track count and ticks per quarter note.
    std::vector<uint8_t> out = {'M', 'T', 'h', 'd'};
    big_endian(out, 6, 4);
    big_endian(out, 0, 2);  // format 0
    big_endian(out, 1, 2);
    big_endian(out, division, 2);
    out.insert(out.end(), {'M', 'T', 'r', 'k'});
    big_endian(out, static_cast<uint32_t>(track.size()), 4);
    out.insert(out.end(), track.begin(), track.end());
    return out;
}

}  // namespace auralith
