// Rendering speed: frames per second and the multiple of real time.
#include <benchmark/benchmark.h>

#include "engine/engine.h"
#include "song/embedded_song.h"
#include "song/render.h"

namespace auralith {
namespace {

void BM_RenderEmbeddedSong(benchmark::State& state) {
    const SongImage song = embedded_song();
    const double frames = song.sequence.song_length;
    for (auto _ : state) {
        Engine engine(song);
        RenderBuffer buffer(song.sequence.song_length);
        render_song(engine, buffer);
        benchmark::DoNotOptimize(buffer.frames()[0]);
    }
    state.counters["frames_per_s"] = benchmark::Counter(frames, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["x_realtime"] = benchmark::Counter(frames / 44100.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_RenderEmbeddedSong)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace auralith

BENCHMARK_MAIN();
