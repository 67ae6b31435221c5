// Per-sample cost of the sound sources: the unison oscillator at one and
// eight voices, the envelope and pink noise.
#include <benchmark/benchmark.h>

#include "engine/fp_env.h"
#include "nodes/source/oscillator.h"
#include "nodes/source/source_kinds.h"
#include "support/rig.h"

namespace auralith {
namespace {

using testing::Rig;

// Ticks one node per sample, advancing the clock as the render loop does.
void run_node(benchmark::State& state, Rig& rig, Ref ref) {
    // The rig is started before the engine and node are taken from it.
    rig.start();
    Engine& engine = *rig.engine;
    Node& node = rig.node(ref);
    // A voice at 440 Hz (an increment of 440/44100, about 0.00998 per sample) with its gate open
    // is made current. It lives on this stack frame, so it lasts through every tick below.
    VoiceRecord voice{};
    voice.increment = splat(440.0 / 44100);
    voice.gate = splat(1.0);
    engine.current_voice = &voice;
    RenderFpEnv env;
    for (auto _ : state) {
        // 4096 ticks per iteration, with the output kept once per batch; items processed count
        // each tick, so the rate is samples per second.
        for (int n = 0; n < 4096; ++n) {
            tick_node(node, engine);
            ++engine.sample_clock;
        }
        benchmark::DoNotOptimize(node.output);
    }
    state.SetItemsProcessed(state.iterations() * 4096);
}

void BM_UnisonOscillator(benchmark::State& state) {
    // The first argument is the unison voice count (1 or 8), the second the waveform; both come
    // from the ArgsProduct below.
    const int voices = static_cast<int>(state.range(0));
    const auto waveform = static_cast<uint16_t>(state.range(1));
    Rig rig;
    SongBuilder& b = rig.b;
    // The waveform, the follow-note flag and the voice count field are ORed into the node's one
    // word.
    const uint16_t word = waveform | kOscFollowNote | unison_voices_field(voices);
    // Six mono inputs: all 0 except the third at 0.3 and the last at 1.0.
    const Ref osc = b.probe(b.node(NodeKind::UnisonOscillator,
                                   {b.mono(0.0f), b.mono(0.0f), b.mono(0.3f), b.mono(0.0f), b.mono(0.0f), b.mono(1.0f)},
                                   {word}));
    run_node(state, rig, osc);
}
// The product of two voice counts and four waveforms registers eight runs.
BENCHMARK(BM_UnisonOscillator)
    ->ArgsProduct({{1, 8},
                   {static_cast<int>(Waveform::Sine), static_cast<int>(Waveform::Saw),
                    static_cast<int>(Waveform::DoubleRampPulse), static_cast<int>(Waveform::SmoothRandom)}});

void BM_Envelope(benchmark::State& state) {
    Rig rig;
    SongBuilder& b = rig.b;
    // Five mono inputs, with exponential shape and decibel level flags in the word.
    const Ref env = b.probe(b.node(NodeKind::Envelope,
                                   {b.mono(0.1f), b.mono(0.2f), b.mono(0.5f), b.mono(0.3f), b.mono(0.75f)},
                                   {kEnvExponential | kEnvDecibelLevel}));
    run_node(state, rig, env);
}
BENCHMARK(BM_Envelope);

void BM_PinkNoise(benchmark::State& state) {
    Rig rig;
    SongBuilder& b = rig.b;
    // Two mono inputs, both 1.0, and no parameter word.
    const Ref noise = b.probe(b.node(NodeKind::Noise, {b.mono(1.0f), b.mono(1.0f)}));
    run_node(state, rig, noise);
}
BENCHMARK(BM_PinkNoise);

}  // namespace
}  // namespace auralith
