// Voices run node by node in blocks give the bits that pulling every node
// gives, also when their layer misses samples in the middle of a block.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/render.h"
#include "song_source.h"

namespace auralith {
namespace {

// A pad whose oscillator's fine tune comes from its own vibrato (read at the
// control rate from an earlier node of the voice), whose filter reads a shared
// LFO at the control rate and its own envelope, and a channel whose volume is
// a controller: at 0 the channel decays to sleep while the note still sounds
// (at a sample inside a block), and a later note wakes it with the first
// voice where the missed samples left it.
constexpr const char* kSleepingPad = R"(
title: Blocks
author: Tests
tempo: 120
samples_per_tick: 224
ticks_per_beat: 96
length: {bar: 8}
master: {volume: 0.8}
instruments:
  - name: pad
    layers: [{polyphony: 8}]
    voice:
      - {name: out, kind: VoiceOutput, in: tone, amplitude: amp, alive: alive}
      - {name: wobble, kind: Lfo, waveform: triangle, rate: 0.4, gain: 0.3, flags: [raw_output]}
      - {name: depth, kind: Envelope, attack: 0.6, sustain: 1}
      - {name: vibrato, kind: Multiply, a: wobble, b: depth}
      - {name: saws, kind: UnisonOscillator, waveform: saw, voices: 5, fine: vibrato, gain: 0.1,
         flags: [follow_note]}
      - {name: pulse, kind: UnisonOscillator, waveform: pulse, shape: 0.3, voices: 2, gain: 0.05,
         flags: [follow_note]}
      - {name: body, kind: Add, a: saws, b: pulse}
      - {name: reso, kind: Multiply, a: depth, b: 0.5}
      - {name: tone, kind: StateVariableFilter, in: body, cutoff: sweep, resonance: reso, outputs: [low],
         stages: 2}
      - {name: amp, kind: Envelope, attack: 0.1, decay: 0.3, sustain: 0.9, release: 0.4}
      - {name: alive, kind: ActiveFlag, of: amp}
nodes:
  - {name: breath, kind: Lfo, waveform: sine, rate: 0.7, gain: 0.1}
  - {name: sweep, kind: Add, a: 0.45, b: breath}
  - {name: level, kind: Controller, channel: 0, number: 7, scale: 1}
channels:
  - {channel: 0, instrument: pad, volume: level}
phrases:
  long: "A3:1 ~:1 ~:1 ~:1 ~:1 ~:1 ~:1"
  late: "r:1 r:1 r:1 r:1 E4:1 ~:1"
score:
  - {channel: 0, controller: 7, bar: 1, value: 100}
  - {channel: 0, controller: 7, bar: 2, value: 0}
  - {channel: 0, controller: 7, bar: 5, value: 100}
  - {channel: 0, bar: 1, phrase: long}
  - {channel: 0, bar: 1, phrase: late}
)";

TEST(VoiceBlocks, MissedSamplesAreReplayedExactly) {
    const authoring::CompileResult source = authoring::compile_song_source(kSleepingPad, {});
    ASSERT_TRUE(source.ok()) << source.error;

    const auto mismatch = compare_evaluation_paths(source.song, {}, true);
    EXPECT_FALSE(mismatch) << "frame " << mismatch->frame << ": flat (" << mismatch->flat[0] << ", "
                           << mismatch->flat[1] << "), pulled (" << mismatch->pulled[0] << ", "
                           << mismatch->pulled[1] << ")";

    // The blocks ran, and a missed sample sent some back.
    Engine engine(source.song);
    engine.voice_blocks = true;
    RenderBuffer buffer(source.song.sequence.song_length);
    render_song(engine, buffer);
    EXPECT_GT(engine.blocks_run, 100u);
    EXPECT_GT(engine.blocks_replayed, 0u);

    // Blocks switched off (the default): not one block, and the same frames.
    Engine unblocked(source.song);
    RenderBuffer plain(source.song.sequence.song_length);
    render_song(unblocked, plain);
    EXPECT_EQ(unblocked.blocks_run, 0u);
    const uint64_t samples = 2 * static_cast<uint64_t>(source.song.sequence.song_length);
    EXPECT_EQ(0, std::memcmp(buffer.frames(), plain.frames(), samples * sizeof(float)));
}

}  // namespace
}  // namespace auralith
