// Rendering speed of a whole song: frames per second and the multiple of real time.
#include <benchmark/benchmark.h>

#include "engine/engine.h"
#include "engine/render.h"
#include "song/embedded_song.h"
#include "support/reference_song.h"

namespace auralith {
namespace {

void render_benchmark(benchmark::State& state, const SongImage& song) {
    const double frames = song.sequence.song_length;
    for (auto _ : state) {
        Engine engine(song);
        RenderBuffer buffer(song.sequence.song_length);
        render_song(engine, buffer);
        benchmark::DoNotOptimize(buffer.frames()[0]);
    }
    state.counters["frames_per_s"] = benchmark::Counter(frames, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["x_realtime"] =
        benchmark::Counter(frames / 44100.0, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_RenderReferenceSong(benchmark::State& state) { render_benchmark(state, testing::reference_song(20)); }
BENCHMARK(BM_RenderReferenceSong)->Unit(benchmark::kMillisecond);

void BM_RenderEmbeddedSong(benchmark::State& state) { render_benchmark(state, embedded_song()); }
BENCHMARK(BM_RenderEmbeddedSong)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace auralith

BENCHMARK_MAIN();
