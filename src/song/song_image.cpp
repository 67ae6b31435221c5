// Delta code of the event tracks.
#include "song/song_image.h"

#include "song/little_endian.h"

namespace auralith {

// The header packs the event count into bits 0-15, the controller into 16-23, the kind into 24-27
// and the channel into 28-31, as split_track_header expects. The ticks then go out as three
// planes: all low bytes, then all middle bytes, then all high bytes, so only 24 tick bits are
// kept.
void append_track(std::vector<uint8_t>& decoded, uint32_t kind, uint32_t channel, uint32_t controller,
                  const std::vector<TrackEvent>& events) {
    append_u32(decoded, static_cast<uint32_t>(events.size() & 0xFFFF) | ((controller & 0xFF) << 16) |
                            ((kind & 0xF) << 24) | ((channel & 0xF) << 28));
    for (int plane = 0; plane < 3; ++plane)
        for (const TrackEvent& e : events) decoded.push_back(static_cast<uint8_t>(e.tick >> (8 * plane)));
    for (const TrackEvent& e : events) decoded.push_back(e.value);
    if (kind == 1)
        for (const TrackEvent& e : events) decoded.push_back(e.velocity);
}

// Keeps a running sum modulo 256, so the coded bytes 5, 3, 250 decode to 5, 8, 2.
std::vector<uint8_t> decode_events(const std::vector<uint8_t>& coded) {
    std::vector<uint8_t> out(coded.size());
    uint8_t previous = 0;
    for (size_t i = 0; i < coded.size(); ++i) {
        previous = static_cast<uint8_t>(coded[i] + previous);
        out[i] = previous;
    }
    return out;
}

// Each byte becomes its difference from the previous decoded byte, so 5, 8, 2 encode to 5, 3, 250
// (2 - 8 wraps to 250).
std::vector<uint8_t> encode_events(const std::vector<uint8_t>& decoded) {
    std::vector<uint8_t> out(decoded.size());
    uint8_t previous = 0;
    for (size_t i = 0; i < decoded.size(); ++i) {
        out[i] = static_cast<uint8_t>(decoded[i] - previous);
        previous = decoded[i];
    }
    return out;
}

}  // namespace auralith
