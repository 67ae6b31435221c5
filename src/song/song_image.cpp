// Delta code of the event tracks.
#include "song/song_image.h"

namespace auralith {

std::vector<uint8_t> decode_events(const std::vector<uint8_t>& coded) {
    std::vector<uint8_t> out(coded.size());
    uint8_t previous = 0;
    for (size_t i = 0; i < coded.size(); ++i) {
        previous = static_cast<uint8_t>(coded[i] + previous);
        out[i] = previous;
    }
    return out;
}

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
