// The render buffer as the audio device sees it while it is being filled.
#pragma once

#include "engine/render.h"
#include "platform/audio_output.h"

namespace auralith {

// Plays the song's frames, song_length of them, from the render buffer: the
// frames rendered so far as they are, silence for the frames the render
// thread has not reached. How far it has got is read with acquire order, so
// every frame copied is complete.
class PlaybackSource final : public FrameSource {
public:
    explicit PlaybackSource(const RenderBuffer& buffer) : buffer_(buffer) {}
    uint32_t read(uint64_t first, float* out, uint32_t count) noexcept override;

private:
    const RenderBuffer& buffer_;
};

}  // namespace auralith
