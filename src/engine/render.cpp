// The render loop: events tick by tick, samples into a float frame buffer.
#include "engine/render.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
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

namespace {

// One tick: its events, then its frames into `out`, at most `room` of them.
// Returns how many it wrote.
uint64_t render_tick(Engine& engine, float* out, uint64_t room) {
    const uint64_t count = std::min<uint64_t>(engine.song().sequence.samples_per_tick, room);
    StereoPair samples[kTailBlock];
    for (uint64_t done = 0; done < count;) {
        const auto n = static_cast<uint32_t>(std::min<uint64_t>(kTailBlock, count - done));
        engine.render(samples, n);
        for (uint32_t i = 0; i < n; ++i) {
            // Converted under the render rounding mode: toward zero.
            const __m128 as_float = _mm_cvtpd_ps(samples[i].v);
            _mm_storel_pi(reinterpret_cast<__m64*>(out + 2 * (done + i)), as_float);
        }
        done += n;
    }
    return count;
}

// The first of `count` frames where a and b hold different bits, NaN
// payloads included; `count` when none does.
EngineOptions pulled_options() {
    EngineOptions options;
    options.flat_programs = false;
    return options;
}

uint64_t first_differing_frame(const float* a, const float* b, uint64_t count) {
    uint64_t f = 0;
    while (f < count && std::memcmp(a + 2 * f, b + 2 * f, 2 * sizeof(float)) == 0) ++f;
    return f;
}

#ifdef AURALITH_CHECK_EVALUATION
// A build for checking the renderer renders every song both ways in step and
// stops at the first frame where they differ.
class EvaluationCheck {
public:
    explicit EvaluationCheck(const Engine& engine)
        : shadow_(engine.song(), engine.waves, pulled_options()),
          frames_(2 * static_cast<size_t>(engine.song().sequence.samples_per_tick)) {
        shadow_.start_sequence();
    }
    // The tick just rendered: `count` frames from `first`, at `out`.
    void after_tick(const float* out, uint64_t first, uint64_t count) {
        render_tick(shadow_, frames_.data(), count);
        const uint64_t f = first_differing_frame(out, frames_.data(), count);
        if (f == count) return;
        throw std::runtime_error("evaluation check: the flat and the pulled order differ at frame " +
                                 std::to_string(first + f));
    }

private:
    Engine shadow_;
    std::vector<float> frames_;
};
#endif

}  // namespace

void render_song(Engine& engine, RenderBuffer& buffer) {
    RenderFpEnv fp_env;
    engine.start_sequence();
#ifdef AURALITH_CHECK_EVALUATION
    EvaluationCheck check(engine);
#endif
    const uint32_t song_length = engine.song().sequence.song_length;
    const uint32_t samples_per_tick = engine.song().sequence.samples_per_tick;
    float* out = buffer.frames();
    uint64_t frame = 0;
    for (uint64_t position = 0; position < song_length; position += samples_per_tick) {
        const uint64_t count = render_tick(engine, out + 2 * frame, buffer.capacity_frames() - frame);
#ifdef AURALITH_CHECK_EVALUATION
        check.after_tick(out + 2 * frame, frame, count);
#endif
        frame += count;
        buffer.publish(frame);
    }
    buffer.finish();
}

std::optional<EvaluationMismatch> compare_evaluation_paths(const SongImage& song, const WaveDirectory& waves,
                                                          bool voice_blocks, size_t memory_limit) {
    RenderFpEnv fp_env;
    EngineOptions flat_options;
    flat_options.voice_blocks = voice_blocks;
    flat_options.memory_limit = memory_limit;
    EngineOptions every_node_pulled = pulled_options();
    every_node_pulled.memory_limit = memory_limit;
    Engine flat(song, waves, flat_options);
    Engine pulled(song, waves, every_node_pulled);
    flat.start_sequence();
    pulled.start_sequence();
    const uint32_t samples_per_tick = song.sequence.samples_per_tick;
    std::vector<float> a(2 * static_cast<size_t>(samples_per_tick)), b(a.size());
    uint64_t frame = 0;
    for (uint64_t position = 0; position < song.sequence.song_length; position += samples_per_tick) {
        render_tick(flat, a.data(), samples_per_tick);
        render_tick(pulled, b.data(), samples_per_tick);
        const uint64_t f = first_differing_frame(a.data(), b.data(), samples_per_tick);
        if (f != samples_per_tick) return EvaluationMismatch{frame + f, {a[2 * f], a[2 * f + 1]}, {b[2 * f], b[2 * f + 1]}};
        frame += samples_per_tick;
    }
    return std::nullopt;
}

std::vector<float> render_song_frames(const SongImage& song, WaveDirectory waves) {
    Engine engine(song, std::move(waves));
    RenderBuffer buffer(song.sequence.song_length);
    render_song(engine, buffer);
    const float* begin = buffer.frames();
    return std::vector<float>(begin, begin + 2 * static_cast<size_t>(song.sequence.song_length));
}

}  // namespace auralith
