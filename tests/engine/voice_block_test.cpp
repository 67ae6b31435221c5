// Voices run node by node in blocks give the bits that pulling every node
// gives, also when their layer misses samples in the middle of a block.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/render.h"
#include "nodes/source/oscillator.h"
#include "song/song_builder.h"
#include "support/evaluation_mismatch.h"

namespace auralith {
namespace {

// A pad whose oscillator's fine tune comes from its own vibrato (read at the
// control rate from an earlier node of the voice; the vibrato's LFO is itself
// a source, kept and put back with the oscillators), whose filter reads a shared
// LFO and its own envelope at the control rate, and a channel whose volume is
// a controller: at 0 the channel decays to sleep while the note still sounds
// (at a sample inside a block), and a later note wakes it with the first
// voice where the missed samples left it.
SongImage sleeping_pad() {
    SongBuilder b;
    const uint32_t second = 44100 / 64;  // ticks
    b.set_timing(120.0f, 14 * 44100, 64);
    auto m = [&](float v) { return b.mono(v); };

    const uint16_t triangle = static_cast<uint16_t>(Waveform::Triangle) | kLfoRawOutput;
    Ref wobble = b.voice_node(NodeKind::Lfo, {m(0.4f), m(0), m(0.5f), m(0.3f)}, {triangle});
    Ref depth = b.voice_node(NodeKind::Envelope, {m(0.6f), m(0.5f), m(1.0f), m(0.5f), m(0.75f)}, {0});
    Ref vibrato = b.voice_node(NodeKind::Multiply, {wobble, depth});
    const uint16_t saw = static_cast<uint16_t>(Waveform::Saw) | kOscFollowNote | unison_voices_field(5);
    Ref saws = b.voice_node(NodeKind::UnisonOscillator, {m(0), m(0), m(0.5f), m(0), vibrato, m(0.1f)}, {saw});
    const uint16_t pulse = static_cast<uint16_t>(Waveform::Pulse) | kOscFollowNote | unison_voices_field(2);
    Ref pulses = b.voice_node(NodeKind::UnisonOscillator, {m(0), m(0), m(0.3f), m(0), m(0), m(0.05f)}, {pulse});
    Ref body = b.voice_node(NodeKind::Add, {saws, pulses});
    Ref breath = b.node(NodeKind::Lfo, {m(0.7f), m(0), m(0.5f), m(0.1f)}, {static_cast<uint16_t>(Waveform::Sine)});
    Ref sweep = b.node(NodeKind::Add, {m(0.45f), breath});
    Ref resonance = b.voice_node(NodeKind::Multiply, {depth, m(0.5f)});
    Ref tone = b.voice_node(NodeKind::StateVariableFilter, {body, sweep, resonance}, {0x0201});
    Ref amp = b.voice_node(NodeKind::Envelope, {m(0.1f), m(0.3f), m(0.9f), m(0.4f), m(0.75f)}, {0});
    Ref alive = b.voice_node(NodeKind::ActiveFlag, {amp});
    Layer layer;
    layer.voice = b.voice_node(NodeKind::VoiceOutput, {tone, amp, alive});
    layer.polyphony = 2;  // 16 voices
    b.add_layer(0, layer);
    b.set_channel_volume(0, b.node(NodeKind::Controller, {m(1.0f)}, {7}));  // channel 0, controller 7
    b.set_master_volume(m(0.8f));

    b.controller(0, 7, 0, 100);
    b.controller(0, 7, 2 * second, 0);
    b.controller(0, 7, 8 * second, 100);
    b.note(0, 0, 13 * second, 57, 100);
    b.note(0, 8 * second, 4 * second, 64, 100);
    return b.build();
}

TEST(VoiceBlocks, MissedSamplesAreReplayedExactly) {
    const SongImage song = sleeping_pad();

    const auto mismatch = compare_evaluation_paths(song, {}, true);
    EXPECT_FALSE(mismatch) << testing::mismatch_text(*mismatch);

    // The blocks ran (they are on by default), and a missed sample sent some back.
    Engine engine(song);
    RenderBuffer buffer(song.sequence.song_length);
    render_song(engine, buffer);
    EXPECT_GT(engine.stats.blocks_run, 100u);
    EXPECT_GT(engine.stats.blocks_replayed, 0u);

    // Blocks switched off: not one block, and the same frames.
    Engine unblocked(song, {}, {.voice_blocks = false});
    RenderBuffer plain(song.sequence.song_length);
    render_song(unblocked, plain);
    EXPECT_EQ(unblocked.stats.blocks_run, 0u);
    const uint64_t samples = 2 * static_cast<uint64_t>(song.sequence.song_length);
    EXPECT_EQ(0, std::memcmp(buffer.frames(), plain.frames(), samples * sizeof(float)));
}

// What a chord's voices play, each built into the same little song.
enum class ChordVoice {
    // A unison oscillator with constant inputs (a source): the voices run in
    // turn inside blocks. Each envelope reads its own voice's gate.
    Sourced,
    // The oscillator's tune follows an LFO of the voice's own, so it is no
    // source (the LFO is): it steps sample by sample, in turn.
    Vibrato,
    // Two noise generators per voice: every sample draws from the song's one
    // generator in the order of the voices, so these voices never run in turn.
    TwoNoises,
    // The oscillator's phase offset is a constant plus a random value of the
    // voice, and a noise on the master draws after the voices on every
    // sample. A random value draws again at each pull while it holds +0: with
    // a scale that cannot give +0 it keeps its first draw, and the oscillator
    // is a source; with a scale of 0 it goes on drawing.
    RandomPhase,
    RandomPhaseOfScaleZero,
};

// Three chords in which one voice is released while the others hold.
SongImage chords(ChordVoice kind) {
    SongBuilder b;
    const uint32_t second = 44100 / 64;  // ticks
    b.set_timing(120.0f, 6 * 44100, 64);
    auto m = [&](float v) { return b.mono(v); };
    const uint16_t saw = static_cast<uint16_t>(Waveform::Saw) | kOscFollowNote | unison_voices_field(3);
    Ref tune = m(0);
    if (kind == ChordVoice::Vibrato) {
        const uint16_t sine = static_cast<uint16_t>(Waveform::Sine) | kLfoRawOutput;
        tune = b.voice_node(NodeKind::Lfo, {m(0.5f), m(0), m(1.0f), m(0.2f)}, {sine});
    }
    Ref phase = m(0);
    if (kind == ChordVoice::RandomPhase || kind == ChordVoice::RandomPhaseOfScaleZero) {
        const float scale = kind == ChordVoice::RandomPhase ? 0.5f : 0.0f;
        phase = b.voice_node(NodeKind::Add, {m(0.25f), b.voice_node(NodeKind::RandomValue, {m(scale)})});
    }
    Ref body = b.voice_node(NodeKind::UnisonOscillator, {m(0), phase, m(0.5f), m(0), tune, m(0.1f)}, {saw});
    if (kind == ChordVoice::TwoNoises) {
        Ref hiss = b.voice_node(NodeKind::Noise, {m(0), m(0.2f)});
        Ref rumble = b.voice_node(NodeKind::Noise, {m(1.0f), m(0.3f)});
        body = b.voice_node(NodeKind::Add, {hiss, rumble});
    }
    Ref tone = b.voice_node(NodeKind::StateVariableFilter, {body, m(0.6f), m(0.4f)}, {0x0101});
    Ref amp = b.voice_node(NodeKind::Envelope, {m(0.2f), m(0.3f), m(0.8f), m(0.3f), m(0.75f)}, {0});
    Ref alive = b.voice_node(NodeKind::ActiveFlag, {amp});
    Layer layer;
    layer.voice = b.voice_node(NodeKind::VoiceOutput, {tone, amp, alive});
    layer.polyphony = 2;  // 16 voices
    b.add_layer(0, layer);
    b.set_master_volume(m(0.3f));
    if (kind == ChordVoice::RandomPhase || kind == ChordVoice::RandomPhaseOfScaleZero)
        b.set_master_mix(b.node(NodeKind::Add, {b.mixer(), b.node(NodeKind::Noise, {m(0), m(0.01f)})}));
    for (int chord = 0; chord < 3; ++chord) {
        const uint32_t start = 2 * chord * second;
        b.note(0, start, second / 3, 60, 90);
        b.note(0, start, 2 * second, 64, 100);
        b.note(0, start + second / 8, second, 67, 110);
    }
    return b.build();
}

TEST(VoiceBlocks, VoicesRunInTurnOnlyWhereEachSeesWhatItWouldAlone) {
    struct Case {
        const char* name;
        ChordVoice kind;
        bool in_turn, blocks;
    };
    const Case cases[] = {
        {"voices with sources, in blocks", ChordVoice::Sourced, true, true},
        {"voices whose oscillator is no source", ChordVoice::Vibrato, true, true},
        {"voices that draw noise", ChordVoice::TwoNoises, false, false},
        {"a random phase drawn once", ChordVoice::RandomPhase, true, true},
        {"a random phase that goes on drawing", ChordVoice::RandomPhaseOfScaleZero, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SongImage song = chords(c.kind);
        const auto mismatch = compare_evaluation_paths(song, {}, true);
        EXPECT_FALSE(mismatch) << testing::mismatch_text(*mismatch);
        Engine engine(song);
        RenderBuffer buffer(song.sequence.song_length);
        render_song(engine, buffer);
        if (c.in_turn)
            EXPECT_GT(engine.stats.voices_in_turn, 1000u);
        else
            EXPECT_EQ(engine.stats.voices_in_turn, 0u);
        if (c.blocks)
            EXPECT_GT(engine.stats.blocks_run, 100u);
        else
            EXPECT_EQ(engine.stats.blocks_run, 0u);
    }
}

}  // namespace
}  // namespace auralith
