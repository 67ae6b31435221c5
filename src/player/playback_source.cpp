// The render buffer as the audio device sees it while it is being filled.
#include "player/playback_source.h"

#include <algorithm>
#include <cstring>

namespace auralith {

uint32_t PlaybackSource::read(uint64_t first, float* out, uint32_t count) noexcept {
    const uint64_t length = buffer_.song_length();
    // The render thread also writes a few frames past the end; they are not played.
    const uint64_t rendered = std::min<uint64_t>(buffer_.frames_rendered(), length);
    const uint32_t in_song = first >= length ? 0 : static_cast<uint32_t>(std::min<uint64_t>(count, length - first));
    const uint32_t ready = first >= rendered ? 0 : static_cast<uint32_t>(std::min<uint64_t>(in_song, rendered - first));
    if (ready > 0) std::memcpy(out, buffer_.frames() + 2 * first, 2 * sizeof(float) * ready);
    std::memset(out + 2 * static_cast<size_t>(ready), 0, 2 * sizeof(float) * (count - ready));
    return in_song;
}

}  // namespace auralith
