// A channel that sleeps is left out of the graph's order until its next event
// wakes it, and the song sounds as if every sample had asked it.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/fp_env.h"
#include "engine/render.h"
#include "nodes/source/oscillator.h"
#include "nodes/voice/channel_output.h"
#include "song/song_builder.h"
#include "support/evaluation_mismatch.h"

namespace auralith {
namespace {

constexpr uint32_t kTick = 100;  // samples; not a whole number of blocks either

// A plucked saw through a reverb on channel `channel`.
void add_plucked_channel(SongBuilder& b, int channel) {
    auto m = [&](float v) { return b.mono(v); };
    const uint16_t saw = static_cast<uint16_t>(Waveform::Saw) | kOscFollowNote | unison_voices_field(2);
    const Ref saws = b.voice_node(NodeKind::UnisonOscillator, {m(0), m(0), m(0.5f), m(0), m(0.2f), m(0.3f)}, {saw});
    const Ref amp = b.voice_node(NodeKind::Envelope, {m(0.001f), m(0.1f), m(0.0f), m(0.05f), m(0.9f)}, {0});
    Layer layer;
    layer.voice = b.voice_node(NodeKind::VoiceOutput, {saws, amp, b.voice_node(NodeKind::ActiveFlag, {amp})});
    b.add_layer(channel, layer);
    b.set_channel_chain(channel, b.node(NodeKind::Reverb, {b.instrument(channel), m(0.5f), m(0.3f), m(0.5f), m(0.3f),
                                                           m(1.0f)}));
}

// Channel 1 plays a pluck, falls asleep about four seconds later, and wakes
// for a second pluck at six seconds; channels 0 and 2 around it play on, so
// the order runs in pieces while it sleeps.
SongImage song_with_a_sleeper() {
    SongBuilder b;
    b.set_timing(120.0f, 7 * 44100, kTick);
    for (int channel : {0, 1, 2}) add_plucked_channel(b, channel);
    for (uint32_t tick = 0; tick < 7 * 441; tick += 400) {
        b.note(0, tick, 200, 57, 100);
        b.note(2, tick + 100, 200, 64, 100);
    }
    b.note(1, 10, 20, 69, 110);
    b.note(1, 6 * 441, 20, 72, 110);
    return b.build();
}

TEST(SleepingChannels, ALeftOutChannelSoundsAgainAtItsNextEvent) {
    const SongImage song = song_with_a_sleeper();

    // It does sleep, and wakes: the render below compares something.
    Engine engine(song);
    engine.start_sequence();
    Node& sleeper = *engine.word_node(channel_word(1));
    std::vector<StereoPair> samples(kTick);
    bool slept = false;
    for (uint32_t position = 0; position < song.sequence.song_length; position += kTick) {
        engine.fire_due_events(position);
        if (position == 6 * 44100) {
            EXPECT_TRUE(slept);
            EXPECT_FALSE(channel_asleep(sleeper)) << "the second pluck wakes it";
        }
        RenderFpEnv env;
        engine.next_samples(samples.data(), kTick);
        slept |= channel_asleep(sleeper);
    }
    ASSERT_TRUE(slept);

    const auto mismatch = compare_evaluation_paths(song);
    EXPECT_FALSE(mismatch) << testing::mismatch_text(*mismatch);
}

}  // namespace
}  // namespace auralith
