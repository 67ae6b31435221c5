// The render loop: events tick by tick, samples into a float frame buffer.
#include "engine/render.h"

#include <cstdlib>
#include <new>

#include "engine/fp_env.h"

namespace auralith {

RenderBuffer::RenderBuffer(uint32_t song_length)
    : song_length_(song_length),
      capacity_frames_(static_cast<uint64_t>(song_length) + kHeadroomFrames),
      samples_(static_cast<float*>(std::calloc(capacity_frames_ * 2, sizeof(float)))) {
    if (samples_ == nullptr) throw std::bad_alloc();
}

void RenderBuffer::FreeSamples::operator()(float* p) const { std::free(p); }

void render_song(Engine& engine, RenderBuffer& buffer) {
    RenderFpEnv fp_env;
    engine.start_sequence();
    const uint32_t song_length = engine.song().sequence.song_length;
    const uint32_t samples_per_tick = engine.song().sequence.samples_per_tick;
    float* out = buffer.frames();
    uint64_t frame = 0;
    for (uint64_t position = 0; position < song_length; position += samples_per_tick) {
        engine.fire_due_events(static_cast<uint32_t>(position));
        for (uint32_t i = 0; i < samples_per_tick && frame < buffer.capacity_frames(); ++i, ++frame) {
            const StereoPair sample = engine.next_sample();
            // Converted under the render rounding mode: toward zero.
            const __m128 as_float = _mm_cvtpd_ps(sample.v);
            _mm_storel_pi(reinterpret_cast<__m64*>(out + 2 * frame), as_float);
        }
        buffer.publish(frame);
    }
    buffer.finish();
}

std::vector<float> render_song_frames(const SongImage& song, WaveDirectory waves) {
    Engine engine(song, std::move(waves));
    RenderBuffer buffer(song.sequence.song_length);
    render_song(engine, buffer);
    const float* begin = buffer.frames();
    return std::vector<float>(begin, begin + 2 * static_cast<size_t>(song.sequence.song_length));
}

}  // namespace auralith
