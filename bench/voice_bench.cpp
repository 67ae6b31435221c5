// What voices cost, and what a channel that has fallen asleep no longer costs.
#include <benchmark/benchmark.h>

#include <memory>

#include "engine/engine.h"
#include "engine/fp_env.h"
#include "nodes/voice/note_event.h"
#include "song/song_builder.h"

namespace auralith {
namespace {

constexpr int kHeldVoices = 16;
constexpr int kEffectNodes = 100;

// Channel 0: a layer with 16 held voices of a few nodes each, then a chain of
// 100 effect nodes. With volume 0 the channel's output is silent and it falls
// asleep; with volume 1 it stays awake for ever.
std::unique_ptr<Engine> held_chord_engine(float volume) {
    SongBuilder b;
    b.set_timing(120.0f, 44100, 64);
    Ref note = b.voice_node(NodeKind::VoiceNote, {b.mono(1.0f)});
    Ref pan = b.voice_node(NodeKind::Panner, {b.voice_node(NodeKind::VoiceVelocity, {b.mono(1.0f)}), note});
    Ref voice = b.voice_node(NodeKind::VoiceOutput, {pan, note, b.mono(1.0f)});
    Layer layer;
    layer.voice = voice;
    b.add_layer(0, layer);
    Ref chain = b.instrument(0);
    for (int i = 0; i < kEffectNodes; ++i) chain = b.node(NodeKind::Multiply, {chain, b.mono(1.0f)});
    b.set_channel_chain(0, chain);
    b.set_channel_volume(0, b.mono(volume));
    auto engine = std::make_unique<Engine>(b.build());
    RenderFpEnv env;
    engine->start_sequence();
    for (int n = 0; n < kHeldVoices; ++n) note_event(*engine, 0, 40 + n, 100, true);
    // Long enough for a silent channel to fall asleep (179845 samples).
    for (int i = 0; i < 180000; ++i) engine->next_sample();
    return engine;
}

void render_block(benchmark::State& state, Engine& engine) {
    RenderFpEnv env;
    for (auto _ : state) {
        for (int i = 0; i < 1024; ++i) benchmark::DoNotOptimize(engine.next_sample());
    }
    state.SetItemsProcessed(state.iterations() * 1024);
    state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * 1024 / 44100.0,
                                                      benchmark::Counter::kIsRate);
}

// Per sample: 16 voices and 100 effect nodes, evaluated.
void BM_AwakeChannel(benchmark::State& state) {
    auto engine = held_chord_engine(1.0f);
    render_block(state, *engine);
}
BENCHMARK(BM_AwakeChannel);

// The same channel gone quiet: one test per sample, whatever it holds.
void BM_SleepingChannel(benchmark::State& state) {
    auto engine = held_chord_engine(0.0f);
    render_block(state, *engine);
}
BENCHMARK(BM_SleepingChannel);

// Starting and retiring voices: a note-on and a note-off at every control-rate
// sample, voices that end at release.
void BM_VoiceStartAndRetire(benchmark::State& state) {
    SongBuilder b;
    b.set_timing(120.0f, 44100, 64);
    Ref gate = b.voice_node(NodeKind::VoiceGate, {b.mono(1.0f)});
    Ref note = b.voice_node(NodeKind::VoiceNote, {b.mono(1.0f)});
    Layer layer;
    layer.voice = b.voice_node(NodeKind::VoiceOutput, {note, gate, gate});
    b.add_layer(0, layer);
    Engine engine(b.build());
    RenderFpEnv env;
    engine.start_sequence();
    int key = 0;
    for (auto _ : state) {
        note_event(engine, 0, key, 100, false);
        key = (key + 7) % 128;
        note_event(engine, 0, key, 100, true);
        for (int i = 0; i < 16; ++i) benchmark::DoNotOptimize(engine.next_sample());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VoiceStartAndRetire);

}  // namespace
}  // namespace auralith
