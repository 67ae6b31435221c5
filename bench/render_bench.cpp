// Rendering speed of a whole song: frames per second and the multiple of real time.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "engine/engine.h"
#include "engine/render.h"
#include "song/embedded_song.h"
#include "support/reference_song.h"
#include "support/voice_heavy_song.h"

namespace auralith {
namespace {

// How the voices evaluate: in their flat orders sample by sample (the
// renderer's way), also in blocks where they can, or pulled node by node from
// the root as the renderer did before the flat orders. The same bits.
enum class Evaluation { Flat, Blocks, Pulled };

void render_benchmark(benchmark::State& state, const SongImage& song, Evaluation how = Evaluation::Flat) {
    const double frames = song.sequence.song_length;
    for (auto _ : state) {
        Engine engine(song);
        engine.flat_programs = how != Evaluation::Pulled;
        engine.voice_blocks = how == Evaluation::Blocks;
        RenderBuffer buffer(song.sequence.song_length);
        render_song(engine, buffer);
        benchmark::DoNotOptimize(buffer.frames()[0]);
    }
    state.counters["frames_per_s"] = benchmark::Counter(frames, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["x_realtime"] =
        benchmark::Counter(frames / 44100.0, benchmark::Counter::kIsIterationInvariantRate);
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

// The same songs with voice blocks, and pulled node by node, to set against them.
void BM_RenderVoiceHeavySongBlocks(benchmark::State& state) {
    render_benchmark(state, opening(testing::voice_heavy_song(20), state.range(0)), Evaluation::Blocks);
}
BENCHMARK(BM_RenderVoiceHeavySongBlocks)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_RenderEmbeddedSongBlocks(benchmark::State& state) {
    render_benchmark(state, opening(embedded_song(), state.range(0)), Evaluation::Blocks);
}
BENCHMARK(BM_RenderEmbeddedSongBlocks)->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_RenderVoiceHeavySongPulled(benchmark::State& state) {
    render_benchmark(state, opening(testing::voice_heavy_song(20), state.range(0)), Evaluation::Pulled);
}
BENCHMARK(BM_RenderVoiceHeavySongPulled)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_RenderEmbeddedSongPulled(benchmark::State& state) {
    render_benchmark(state, opening(embedded_song(), state.range(0)), Evaluation::Pulled);
}
BENCHMARK(BM_RenderEmbeddedSongPulled)->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace auralith

BENCHMARK_MAIN();
