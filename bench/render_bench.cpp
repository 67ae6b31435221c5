// Rendering speed of a whole song: frames per second and the multiple of real time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "engine/engine.h"
#include "engine/render.h"
#include "song/embedded_song.h"
#include "song/song_builder.h"
#include "support/generated_song.h"
#include "support/reference_song.h"
#include "support/voice_heavy_song.h"

namespace auralith {
namespace {

// How the voices evaluate: in their flat orders with blocks where they can
// (the renderer's way), in their flat orders sample by sample, or pulled node
// by node from the root as the renderer did before the flat orders. The same
// bits.
enum class Evaluation { Blocks, SampleBySample, Pulled };

// Frames per second and the multiple of real time, `frames` rendered per iteration.
void report_rate(benchmark::State& state, double frames) {
    state.counters["frames_per_s"] = benchmark::Counter(frames, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["x_realtime"] =
        benchmark::Counter(frames / 44100.0, benchmark::Counter::kIsIterationInvariantRate);
}

void render_benchmark(benchmark::State& state, const SongImage& song, Evaluation how = Evaluation::Blocks) {
    for (auto _ : state) {
        Engine engine(song, {}, {.flat_programs = how != Evaluation::Pulled, .voice_blocks = how == Evaluation::Blocks});
        RenderBuffer buffer(song.sequence.song_length);
        render_song(engine, buffer);
        benchmark::DoNotOptimize(buffer.frames()[0]);
    }
    report_rate(state, song.sequence.song_length);
}

// Argument: seconds to render from the start, 0 for the whole song. The short
// renders are the ones to run under an instruction counter.
SongImage opening(SongImage song, int64_t seconds) {
    if (seconds > 0) song.sequence.song_length = std::min<uint32_t>(song.sequence.song_length, seconds * 44100);
    return song;
}

void BM_RenderReferenceSong(benchmark::State& state) { render_benchmark(state, testing::reference_song(20)); }
BENCHMARK(BM_RenderReferenceSong)->Unit(benchmark::kMillisecond);

// Many voices at once: where per-voice evaluation dominates.
void BM_RenderVoiceHeavySong(benchmark::State& state) {
    render_benchmark(state, opening(testing::voice_heavy_song(20), state.range(0)));
}
BENCHMARK(BM_RenderVoiceHeavySong)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_RenderEmbeddedSong(benchmark::State& state) { render_benchmark(state, opening(embedded_song(), state.range(0))); }
BENCHMARK(BM_RenderEmbeddedSong)->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(1);

// Songs of every kind: the generated songs the tests check (seeds 0 to 63,
// every node kind, shared and per voice, wired the odd ways), rendered one
// after another. A figure for the many small songs, where the three above are
// each one kind of song.
void BM_RenderGeneratedSongs(benchmark::State& state) {
    std::vector<testing::GeneratedSong> songs;
    double frames = 0;
    for (uint32_t seed = 0; seed < 64; ++seed) {
        songs.push_back(testing::generated_song(seed));
        frames += songs.back().image.sequence.song_length;
    }
    for (auto _ : state) {
        for (const testing::GeneratedSong& song : songs) {
            Engine engine(song.image, song.waves);
            RenderBuffer buffer(song.image.sequence.song_length);
            render_song(engine, buffer);
            benchmark::DoNotOptimize(buffer.frames()[0]);
        }
    }
    report_rate(state, frames);
}
BENCHMARK(BM_RenderGeneratedSongs)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same songs without voice blocks, and pulled node by node, to set against them.
void BM_RenderVoiceHeavySongSampleBySample(benchmark::State& state) {
    render_benchmark(state, opening(testing::voice_heavy_song(20), state.range(0)), Evaluation::SampleBySample);
}
BENCHMARK(BM_RenderVoiceHeavySongSampleBySample)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_RenderEmbeddedSongSampleBySample(benchmark::State& state) {
    render_benchmark(state, opening(embedded_song(), state.range(0)), Evaluation::SampleBySample);
}
BENCHMARK(BM_RenderEmbeddedSongSampleBySample)->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_RenderVoiceHeavySongPulled(benchmark::State& state) {
    render_benchmark(state, opening(testing::voice_heavy_song(20), state.range(0)), Evaluation::Pulled);
}
BENCHMARK(BM_RenderVoiceHeavySongPulled)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_RenderEmbeddedSongPulled(benchmark::State& state) {
    render_benchmark(state, opening(embedded_song(), state.range(0)), Evaluation::Pulled);
}
BENCHMARK(BM_RenderEmbeddedSongPulled)->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(1);

// One note of a voice that is a chain of `nodes` additions after a random
// value, in a song of two ticks: what it measures is laying out the voice's
// order when the note starts (and the graph's once), which must grow with
// the size of the song, not its square.
SongImage long_voice_song(int nodes) {
    SongBuilder b;
    b.set_timing(120.0f, 128, 64);
    Ref chain = b.voice_node(NodeKind::RandomValue, {b.mono(0.5f)});
    for (int i = 0; i < nodes; ++i) chain = b.voice_node(NodeKind::Add, {chain, b.mono(0.0f)});
    Layer layer;
    layer.voice = b.voice_node(NodeKind::VoiceOutput, {chain, b.mono(1.0f), b.mono(1.0f)});
    b.add_layer(0, layer);
    b.note(0, 0, 1, 60, 100);
    return b.build();
}

void BM_StartLongVoice(benchmark::State& state) {
    render_benchmark(state, long_voice_song(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_StartLongVoice)->Arg(2000)->Arg(16000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace auralith

BENCHMARK_MAIN();
