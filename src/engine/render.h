// The render loop: events tick by tick, samples into a float frame buffer.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/engine.h"

namespace auralith {

inline constexpr uint32_t kHeadroomFrames = 1323000;  // 30 s past the song's end

// Interleaved 32-bit float stereo frames. Zero until rendered, so a reader
// that gets ahead of the renderer hears silence. The renderer publishes its
// progress with release order; readers load it with acquire order before
// touching the frames it covers.
class RenderBuffer {
public:
    explicit RenderBuffer(uint32_t song_length);

    uint32_t song_length() const { return song_length_; }
    uint64_t capacity_frames() const { return capacity_frames_; }
    float* frames() { return samples_.get(); }
    const float* frames() const { return samples_.get(); }

    uint64_t frames_rendered() const { return frames_rendered_.load(std::memory_order_acquire); }
    bool done() const { return done_.load(std::memory_order_acquire); }

    void publish(uint64_t frames) { frames_rendered_.store(frames, std::memory_order_release); }
    void finish() { done_.store(true, std::memory_order_release); }

private:
    uint32_t song_length_;
    uint64_t capacity_frames_;
    struct FreeSamples {
        void operator()(float* p) const;
    };
    // Zero-filled by the system page by page as the render reaches it, so a
    // long song's buffer costs memory only as it is filled.
    std::unique_ptr<float[], FreeSamples> samples_;
    std::atomic<uint64_t> frames_rendered_{0};
    std::atomic<bool> done_{false};
};

// Renders the whole song, whole ticks at a time (so up to samples_per_tick - 1
// frames past the end, as far as the headroom holds them), under the render
// floating-point environment. Runs on the render thread.
void render_song(Engine& engine, RenderBuffer& buffer);

// Where the two ways of evaluating a song first give different bits.
struct EvaluationMismatch {
    uint64_t frame;
    float flat[2];    // the graph and its voices run in their flat orders
    float pulled[2];  // every root pulled node by node
};

// Renders the song twice in step, tick by tick: once with the flat
// evaluation orders and once pulling every node. Nothing but speed should
// tell the two apart; this finds the first frame where anything does.
// `voice_blocks`: the flat side runs its voices in blocks where it can.
// `memory_limit`: each side's, as Engine takes it.
std::optional<EvaluationMismatch> compare_evaluation_paths(const SongImage& song, const WaveDirectory& waves = {},
                                                          bool voice_blocks = false,
                                                          size_t memory_limit = kNoMemoryLimit);

// Sets up and renders a song into a fresh buffer: for tools and tests.
std::vector<float> render_song_frames(const SongImage& song, WaveDirectory waves = {});

}  // namespace auralith
