// Live play: the slowest 64-frame block over 20 s, as a share of the block's real-time length (1.45 ms at 44.1 kHz).
#include <benchmark/benchmark.h>

#include <chrono>

#include "live/live_engine.h"
#include "live/live_instruments.h"
#include "live/live_synth.h"
#include "live/song_events.h"
#include "platform/bank_locator.h"
#include "song/embedded_song.h"
#include "support/live_feed.h"
#include "support/live_performance.h"
#include "tools/midi_builder.h"

namespace auralith {
namespace {

constexpr uint32_t kBlock = 64;
constexpr uint64_t kFrames = 20 * 44100;
constexpr double kBlockSeconds = kBlock / 44100.0;

// Fifteen melodic channels of four-note chords on every eighth note, with
// bends and expression moving, and the drums on every sixteenth: 20 s.
std::vector<uint8_t> dense_file() {
    constexpr int kBeats = 40;
    Midi m;
    m.tempo(0, 0, 500000);
    for (uint8_t c = 0; c < 16; ++c) {
        if (c == 9) continue;
        const size_t t = c + 1u;
        m.ev(t, 0, {static_cast<uint8_t>(0xC0 | c), static_cast<uint8_t>(c * 8 + 1)});
        for (int step = 0; step < kBeats * 2; ++step) {
            const auto root = static_cast<uint8_t>(36 + (c % 4) * 12 + step % 7);
            for (uint8_t k : {0, 4, 7, 11}) m.ev(t, 0, {static_cast<uint8_t>(0x90 | c), static_cast<uint8_t>(root + k), 90});
            m.ev(t, 24, {static_cast<uint8_t>(0xE0 | c), 0, static_cast<uint8_t>(64 + step % 8)});
            m.ev(t, 0, {static_cast<uint8_t>(0xB0 | c), 11, static_cast<uint8_t>(90 + step % 30)});
            for (uint8_t k : {0, 4, 7, 11}) m.ev(t, k == 0 ? 24 : 0, {static_cast<uint8_t>(0x80 | c), static_cast<uint8_t>(root + k), 0});
        }
    }
    for (int step = 0; step < kBeats * 4; ++step) {
        const uint8_t key = static_cast<uint8_t>(step % 4 == 0 ? 36 : step % 4 == 2 ? 38 : 42);
        m.ev(10, 0, {0x99, key, 110}).ev(10, 24, {0x89, key, 0});  // the track channel 10 would have
    }
    return m.bytes();
}

// Times every block; reports the slowest as a share of its real-time length.
template <typename RenderBlock>
void time_blocks(benchmark::State& state, RenderBlock render_block) {
    double slowest = 0, total = 0;
    uint64_t slowest_at = 0;
    for (uint64_t done = 0; done < kFrames; done += kBlock) {
        const auto begin = std::chrono::steady_clock::now();
        render_block(done);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        if (seconds > slowest) slowest_at = done;
        slowest = std::max(slowest, seconds);
        total += seconds;
    }
    state.counters["slowest_block_ms"] = slowest * 1e3;
    state.counters["slowest_block_s"] = static_cast<double>(slowest_at) / 44100.0;  // where in the 20 s
    state.counters["slowest_share_pct"] = 100 * slowest / kBlockSeconds;
    state.counters["mean_share_pct"] = 100 * total / (kFrames / kBlock) / kBlockSeconds;
}

// The General MIDI set placing each program as its first note comes (in step,
// as when freewheeling), then playing the dense file.
void BM_LiveSlowestBlockDenseGeneralMidi(benchmark::State& state) {
    const auto messages = testing::messages_on_ticks(dense_file(), 1);
    for (auto _ : state) {
        state.PauseTiming();
        const InstrumentsLoad load = load_instruments("", 120.0f);
        auto engine = std::make_unique<LiveEngine>(load.instruments);
        engine->set_blocking(true);
        LiveSynth synth(std::move(engine));
        // The first notes place the programs; the blocks timed are those of
        // play with every program in place.
        float left[kBlock], right[kBlock];
        std::vector<MidiAt> programs;
        for (const auto& m : messages)
            if (m.frame == 0) programs.push_back({0, static_cast<uint8_t>(m.bytes.size()), {m.bytes[0], m.bytes[1], m.bytes[2]}});
        synth.render(left, right, kBlock, programs.data(), programs.size());
        state.ResumeTiming();
        size_t next = 0;
        while (next < messages.size() && messages[next].frame < kBlock) ++next;
        std::vector<MidiAt> block;
        time_blocks(state, [&](uint64_t done) {
            const uint64_t from = done + kBlock;
            block.clear();
            for (; next < messages.size() && messages[next].frame < from + kBlock; ++next) {
                const auto& m = messages[next];
                block.push_back({static_cast<uint32_t>(m.frame - from), static_cast<uint8_t>(m.bytes.size()),
                                 {m.bytes[0], m.bytes[1], m.bytes[2]}});
            }
            synth.render(left, right, kBlock, block.data(), block.size());
        });
    }
}
BENCHMARK(BM_LiveSlowestBlockDenseGeneralMidi)->Unit(benchmark::kMillisecond)->Iterations(1);

// The built-in song's own events, played live.
void BM_LiveSlowestBlockBuiltInSong(benchmark::State& state) {
    auto instruments = std::make_shared<LiveInstruments>();
    instruments->name = "the built-in song";
    instruments->song = embedded_song();
    instruments->waves = find_sound_bank("", instruments->song).waves;
    const std::vector<TimedLiveEvent> events = song_events(instruments->song);
    for (auto _ : state) {
        LiveEngine engine(instruments);
        float left[kBlock], right[kBlock];
        std::vector<LiveEvent> block;
        size_t next = 0;
        time_blocks(state, [&](uint64_t done) {
            block.clear();
            for (; next < events.size() && events[next].frame < done + kBlock; ++next) {
                LiveEvent e = events[next].event;
                e.frame = static_cast<uint32_t>(events[next].frame - done);
                block.push_back(e);
            }
            engine.render(left, right, kBlock, block.data(), block.size());
        });
    }
}
BENCHMARK(BM_LiveSlowestBlockBuiltInSong)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace auralith
