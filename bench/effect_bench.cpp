// Per-sample cost of each filter and effect kind, ticked alone in a small graph.
#include <benchmark/benchmark.h>

#include <vector>

#include "support/rig.h"

namespace auralith {
namespace {

using testing::Rig;

// One benchmark case: the node kind, the mono constants wired after the stereo signal input, and a
// parameter word, where 0xFFFF means the node gets no word at all.
struct KindSetup {
    NodeKind kind;
    std::vector<float> inputs;  // after the signal input
    uint16_t word;
};

// Builds a graph of one probed node fed by a stereo constant (0.25, -0.5) and the setup's mono
// constants, then ticks that node once per iteration. Items processed equal iterations, so the
// reported rate is samples per second.
void run_kind(benchmark::State& state, const KindSetup& setup) {
    Rig rig;
    std::vector<Ref> inputs = {rig.b.stereo(0.25f, -0.5f)};
    for (float v : setup.inputs) inputs.push_back(rig.b.mono(v));
    std::vector<uint16_t> params;
    // 0xFFFF is kept out of the parameter list, so a kind can never be measured with that word
    // value.
    if (setup.word != 0xFFFF) params.push_back(setup.word);
    const Ref ref = rig.b.probe(rig.b.node(setup.kind, inputs, params));
    rig.start();
    Engine& e = *rig.engine;
    Node& node = rig.node(ref);
    RenderFpEnv env;
    for (auto _ : state) {
        tick_node(node, e);
        // Advanced by hand as the render loop would, so each tick sees a new sample time, not the
        // same one over and over.
        ++e.sample_clock;
        benchmark::DoNotOptimize(node.output);
    }
    state.SetItemsProcessed(state.iterations());
}

// The 0xFFFF that run_kind tests for; cases given it build their node with an empty parameter
// list.
constexpr uint16_t kNoWord = 0xFFFF;

// Each case passes its word to the node as it stands; run_kind reads nothing in it.
void BM_BiquadFourSections(benchmark::State& s) { run_kind(s, {NodeKind::BiquadFilter, {0.7f, 0.1f, 0.8f}, 0x0207}); }
void BM_StateVariableSixFilters(benchmark::State& s) {
    run_kind(s, {NodeKind::StateVariableFilter, {0.7f, 0.3f}, 0x0307});
}
void BM_Delay(benchmark::State& s) { run_kind(s, {NodeKind::Delay, {0.3f}, 1}); }
void BM_FeedbackDelay(benchmark::State& s) {
    run_kind(s, {NodeKind::FeedbackDelay, {0.5f, 0.6f, 0.3f, 0.5f}, 0x80});
}
void BM_Reverb(benchmark::State& s) { run_kind(s, {NodeKind::Reverb, {1.0f, 0.9f, 0.3f, 0.4f, 1.0f}, kNoWord}); }
void BM_Compressor(benchmark::State& s) {
    run_kind(s, {NodeKind::Compressor, {0.25f, 0.65f, -0.14f, 0.17f, 0.17f}, kNoWord});
}

BENCHMARK(BM_BiquadFourSections);
BENCHMARK(BM_StateVariableSixFilters);
BENCHMARK(BM_Delay);
BENCHMARK(BM_FeedbackDelay);
BENCHMARK(BM_Reverb);
BENCHMARK(BM_Compressor);

}  // namespace
}  // namespace auralith
