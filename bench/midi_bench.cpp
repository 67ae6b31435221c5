// A dense General MIDI file imported with the built-in set and rendered: the multiple of real time.
#include <benchmark/benchmark.h>

#include "engine/sound_bank.h"
#include "midi_import.h"
#include "engine/render.h"
#include "tools/midi_builder.h"

namespace auralith {
namespace {

using namespace authoring;

constexpr int kBeats = 24;  // 12 seconds at 120 bpm

// Fifteen melodic channels of four-note chords on every eighth note, with
// bends, volume and pan moving, and the drums on every sixteenth.
std::vector<uint8_t> dense_file() {
    Midi m;
    m.tempo(0, 0, 500000);
    for (uint8_t c = 0; c < 16; ++c) {
        if (c == 9) continue;
        // Each melodic channel goes on its own track, channel c on track c + 1, so the drums take
        // track 16 alone.
        const size_t t = c + 1u;
        m.ev(t, 0, {static_cast<uint8_t>(0xC0 | c), static_cast<uint8_t>(c * 8 + 1)});
        // Controller 10 at c * 8 gives each channel its own pan, from 0 for channel 0 up to 120
        // for channel 15.
        m.ev(t, 0, {static_cast<uint8_t>(0xB0 | c), 10, static_cast<uint8_t>(c * 8)});
        for (int step = 0; step < kBeats * 2; ++step) {
            // The root climbs by octave with c % 4 and cycles through seven steps, e.g. channel 5
            // at step 9 gives 36 + 12 + 2 = 50.
            const auto root = static_cast<uint8_t>(36 + (c % 4) * 12 + step % 7);
            // The four note-ons share one moment (delta 0), giving root, major third, fifth and
            // major seventh.
            for (uint8_t k : {0, 4, 7, 11}) m.ev(t, 0, {static_cast<uint8_t>(0x90 | c), static_cast<uint8_t>(root + k), 90});
            // Each step advances 48 in delta, 24 before the bend and 24 before the note-offs: the
            // eighth note the comment above names. The bend's high byte runs 64 to 71, so it never
            // drops below centre.
            m.ev(t, 24, {static_cast<uint8_t>(0xE0 | c), 0, static_cast<uint8_t>(64 + step % 8)});
            // Controller 11 sweeps from 90 up to 119 and back, changing at every step.
            m.ev(t, 0, {static_cast<uint8_t>(0xB0 | c), 11, static_cast<uint8_t>(90 + step % 30)});
            // Only the first note-off carries the 24 delta, so all four notes end together.
            for (uint8_t k : {0, 4, 7, 11}) m.ev(t, k == 0 ? 24 : 0, {static_cast<uint8_t>(0x80 | c), static_cast<uint8_t>(root + k), 0});
        }
    }
    for (int step = 0; step < kBeats * 4; ++step) {
        // General MIDI keys: 36 on the beat, 38 on the off-beat, 42 between, each a 24-delta
        // sixteenth (0x99 and 0x89 address channel 10, index 9).
        const uint8_t key = static_cast<uint8_t>(step % 4 == 0 ? 36 : step % 4 == 2 ? 38 : 42);
        m.ev(16, 0, {0x99, key, 110}).ev(16, 24, {0x89, key, 0});
    }
    return m.bytes();
}

// The file and the instrument set are built outside the loop, so only import_midi is timed; the
// channel map is the default one from MidiOptions.
void BM_ImportDenseGeneralMidi(benchmark::State& state) {
    const std::vector<uint8_t> bytes = dense_file();
    const InstrumentSet set = general_midi_set();
    for (auto _ : state) {
        MidiImport imported = import_midi(bytes, "dense.mid", set, 0, MidiOptions{}.channel_map);
        if (!imported.result.ok()) state.SkipWithError(imported.result.error.c_str());
        benchmark::DoNotOptimize(imported.result.song.words.data());
    }
}

// `x_real_time`: seconds of song imported and rendered per second.
void BM_ImportAndRenderDenseGeneralMidi(benchmark::State& state) {
    const std::vector<uint8_t> bytes = dense_file();
    const InstrumentSet set = general_midi_set();
    double song_seconds = 0;
    for (auto _ : state) {
        const MidiImport imported = import_midi(bytes, "dense.mid", set, 0, MidiOptions{}.channel_map);
        if (!imported.result.ok()) {
            state.SkipWithError(imported.result.error.c_str());
            break;
        }
        const SongImage& song = imported.result.song;
        // The song's waves come from its own bank bytes, scanned again in each iteration, so the
        // scan counts in the time too.
        const std::vector<float> frames = render_song_frames(song, scan_sound_bank(song.bank.data(), song.bank.size()));
        benchmark::DoNotOptimize(frames.data());
        // song_length is in frames at 44100 Hz, so it adds the song's seconds, about 12 here.
        song_seconds += song.sequence.song_length / 44100.0;
    }
    // kIsRate divides by the elapsed time: 24 song seconds over two iterations rendered in 2 s
    // reads as 12.
    state.counters["x_real_time"] = benchmark::Counter(song_seconds, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_ImportDenseGeneralMidi)->Unit(benchmark::kMillisecond);
// Two fixed iterations, since each one imports and renders the whole 12-second song.
BENCHMARK(BM_ImportAndRenderDenseGeneralMidi)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
}  // namespace auralith
