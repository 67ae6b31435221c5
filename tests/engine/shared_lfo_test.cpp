// A shared LFO runs a block ahead only where each sample is its phase's
// alone, and sounds the same as evaluated sample by sample, also when the
// channel that reads it sleeps in the middle of a block and wakes again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/render.h"
#include "nodes/source/oscillator.h"
#include "nodes/source/source_kinds.h"
#include "song/song_builder.h"
#include "support/evaluation_mismatch.h"

namespace auralith {
namespace {

struct LfoCase {
    std::string name;
    uint16_t word;
    bool controlled_rate;  // the rate comes from a controller, not a constant
    bool voices_alone;     // only the pad's voices read it: it is made with the first
    bool runs_ahead;
};

// Channel 1's chain is its pluck times the LFO: the pluck's event wakes it in
// the middle of a block, so the LFO's first sample is not at the control rate
// (where its rate is set and its first draw made). Nothing asks for the LFO
// while channel 1 sleeps, from about four seconds after its first pluck to its
// second, which wakes it in the middle of a block again. At the end channel
// 0's pad voices pull it through a shared sum (their filter's cutoff).
SongImage song_with_lfo(const LfoCase& c, Ref& lfo_out, SongBuilder& b) {
    const uint32_t second = 44100 / 100;  // ticks of 100 samples: not a whole number of blocks
    b.set_timing(120.0f, 8 * 44100, 100);
    auto m = [&](float v) { return b.mono(v); };
    const Ref rate = c.controlled_rate ? b.node(NodeKind::Controller, {m(0.7f)}, {1}) : m(0.7f);
    const Ref lfo = b.node(NodeKind::Lfo, {rate, m(0), m(0.5f), m(0.3f)}, {c.word});
    lfo_out = lfo;

    const uint16_t saw = static_cast<uint16_t>(Waveform::Saw) | kOscFollowNote | unison_voices_field(2);
    const Ref saws = b.voice_node(NodeKind::UnisonOscillator, {m(0), m(0), m(0.5f), m(0), m(0), m(0.1f)}, {saw});
    const Ref tone = b.voice_node(NodeKind::StateVariableFilter, {saws, b.node(NodeKind::Add, {m(0.4f), lfo}), m(0.3f)},
                                  {0x0101});
    const Ref amp = b.voice_node(NodeKind::Envelope, {m(0.01f), m(0.3f), m(0.8f), m(0.2f), m(0.75f)}, {0});
    Layer pad;
    pad.voice = b.voice_node(NodeKind::VoiceOutput, {tone, amp, b.voice_node(NodeKind::ActiveFlag, {amp})});
    b.add_layer(0, pad);

    const Ref pluck_amp = b.voice_node(NodeKind::Envelope, {m(0.0f), m(0.05f), m(0.0f), m(0.02f), m(0.75f)}, {0});
    Layer pluck;
    pluck.voice = b.voice_node(NodeKind::VoiceOutput,
                               {saws, pluck_amp, b.voice_node(NodeKind::ActiveFlag, {pluck_amp})});
    b.add_layer(1, pluck);
    if (!c.voices_alone) b.set_channel_chain(1, b.node(NodeKind::Multiply, {b.instrument(1), lfo}));

    b.note(1, 3, 10, 69, 100);
    b.note(1, 6 * second + 7, 10, 72, 100);
    b.note(0, 7 * second + 13, second / 2, 60, 100);
    return b.build();
}

TEST(SharedLfo, RunsAheadOnlyWhereEachSampleIsItsPhasesAlone) {
    const auto sine = static_cast<uint16_t>(Waveform::Sine);
    const std::vector<LfoCase> cases = {
        {"a sine", sine, false, false, true},
        {"a sine only voices read", sine, false, true, true},
        {"a tempo-synced triangle", static_cast<uint16_t>(static_cast<uint16_t>(Waveform::Triangle) | kLfoTempoSync),
         false, false, true},
        // Random waveforms draw noise as they go: in the song's order.
        {"smooth random", static_cast<uint16_t>(Waveform::SmoothRandom), false, false, false},
        {"sample and hold", 7, false, false, false},
        {"a rate that moves", sine, true, false, false},
    };
    for (const LfoCase& c : cases) {
        SCOPED_TRACE(c.name);
        SongBuilder b;
        Ref lfo;
        const SongImage song = song_with_lfo(c, lfo, b);

        Engine engine(song);
        RenderBuffer buffer(song.sequence.song_length);
        render_song(engine, buffer);
        EXPECT_EQ(engine.word_node(b.word_of(lfo))->tick == &tick_lfo_ahead, c.runs_ahead);

        const auto mismatch = compare_evaluation_paths(song);
        EXPECT_FALSE(mismatch) << testing::mismatch_text(*mismatch);
    }
}

}  // namespace
}  // namespace auralith
