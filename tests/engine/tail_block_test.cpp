// The graph's tail, run a block at a time, takes in only what nothing before
// it reads, and gives the bits that running every sample in turn gives.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/render.h"
#include "nodes/source/oscillator.h"
#include "song/song_builder.h"
#include "support/evaluation_mismatch.h"

namespace auralith {
namespace {

// What a case hangs after the mixer: the master mix it returns, built from
// the mixer; `voice_gain` is the voices' oscillator gain, which a case may
// make read the chain.
using MasterWiring = std::function<Ref(SongBuilder& b, Ref mixer, Ref& voice_gain)>;

// Two seconds of a plucked saw, three notes, with a tick (100 samples) that is
// not a whole number of blocks, and whatever master chain the case wires.
SongImage song_with_master(const MasterWiring& wire) {
    SongBuilder b;
    b.set_timing(120.0f, 2 * 44100, 100);
    auto m = [&](float v) { return b.mono(v); };
    Ref voice_gain = m(0.3f);
    const Ref mix = wire(b, b.mixer(), voice_gain);
    b.set_master_mix(mix);

    const uint16_t saw = static_cast<uint16_t>(Waveform::Saw) | kOscFollowNote | unison_voices_field(3);
    const Ref saws = b.voice_node(NodeKind::UnisonOscillator, {m(0), m(0), m(0.5f), m(0), m(0.2f), voice_gain}, {saw});
    const Ref amp = b.voice_node(NodeKind::Envelope, {m(0.01f), m(0.3f), m(0.4f), m(0.2f), m(0.9f)}, {0});
    Layer layer;
    layer.voice = b.voice_node(NodeKind::VoiceOutput, {saws, amp, b.voice_node(NodeKind::ActiveFlag, {amp})});
    b.add_layer(0, layer);
    b.note(0, 10, 300, 57, 100);
    b.note(0, 200, 300, 64, 90);
    b.note(0, 500, 200, 45, 120);
    return b.build();
}

// Master effects: kinds with long chains of operations per sample.
Ref reverb(SongBuilder& b, Ref in) {
    return b.node(NodeKind::Reverb, {in, b.mono(0.8f), b.mono(0.7f), b.mono(0.4f), b.mono(0.3f), b.mono(1.0f)});
}
Ref compressor(SongBuilder& b, Ref in) {
    return b.node(NodeKind::Compressor, {in, in, b.mono(0.5f), b.mono(-0.5f), b.mono(0.05f), b.mono(0.2f)});
}
Ref gain(SongBuilder& b, Ref in) { return b.node(NodeKind::Gain, {in, b.mono(0.9f)}); }
// A compressor that reacts on the very sample.
Ref limiter(SongBuilder& b, Ref in) {
    return b.node(NodeKind::Compressor, {in, in, b.mono(0.7f), b.mono(-1.0f), b.mono(0.0f), b.mono(0.05f)});
}

struct TailCase {
    std::string name;
    MasterWiring wire;
    size_t tail_length;  // the root counts
};

TEST(TailBlocks, RunOnlyWhatNothingBeforeReadsAndKeepEveryBit) {
    const std::vector<TailCase> cases = {
        // Arithmetic alone gains nothing from a block.
        {"the mixer alone", [](SongBuilder&, Ref mixer, Ref&) { return mixer; }, 0},
        {"reverb, compressor, gain and limiter",
         [](SongBuilder& b, Ref mixer, Ref&) { return limiter(b, gain(b, compressor(b, reverb(b, mixer)))); }, 5},
        // Products run as one loop: factors from two lanes, and a constant
        // on either side.
        {"products of lanes and constants",
         [](SongBuilder& b, Ref mixer, Ref&) {
             const Ref wet = b.node(NodeKind::Gain, {b.mono(0.9f), reverb(b, mixer)});
             return limiter(b, gain(b, b.node(NodeKind::Multiply, {wet, compressor(b, mixer)})));
         },
         7},
        // The voices pull the compressor: it and all before it stay in the
        // head, and so does the gain after it, which gains nothing from a block.
        {"a voice reads the compressor",
         [](SongBuilder& b, Ref mixer, Ref& voice_gain) {
             const Ref squeezed = compressor(b, reverb(b, mixer));
             voice_gain = b.node(NodeKind::Add, {b.mono(0.3f), squeezed});
             return limiter(b, gain(b, squeezed));
         },
         2},
        // The channel pulls the reverb (and so the mixer) while it is awake.
        {"a channel volume reads the reverb",
         [](SongBuilder& b, Ref mixer, Ref&) {
             const Ref wet = reverb(b, mixer);
             b.set_channel_volume(0, b.node(NodeKind::Add, {b.mono(0.8f), wet}));
             return limiter(b, gain(b, compressor(b, wet)));
         },
         4},
        // A loop: the sum reads the gain after it, one sample late.
        {"a loop through the master chain",
         [](SongBuilder& b, Ref mixer, Ref&) {
             const Ref sum = b.node(NodeKind::Add, {mixer, b.mono(0)});
             const Ref back = gain(b, sum);
             b.set_input(sum, 1, back);
             return limiter(b, back);
         },
         2},
    };
    for (const TailCase& c : cases) {
        SCOPED_TRACE(c.name);
        const SongImage song = song_with_master(c.wire);

        Engine engine(song);
        engine.start_sequence();
        EXPECT_EQ(engine.tail_length(), c.tail_length);

        const auto mismatch = compare_evaluation_paths(song);
        EXPECT_FALSE(mismatch) << testing::mismatch_text(*mismatch);

        Engine with_tail(song);
        RenderBuffer blocks(song.sequence.song_length);
        render_song(with_tail, blocks);
        Engine without_tail(song, {}, {.tail_blocks = false});
        RenderBuffer samples(song.sequence.song_length);
        render_song(without_tail, samples);
        EXPECT_EQ(without_tail.tail_length(), 0u);
        const uint64_t values = 2 * static_cast<uint64_t>(song.sequence.song_length);
        EXPECT_EQ(0, std::memcmp(blocks.frames(), samples.frames(), values * sizeof(float)));
    }
}

}  // namespace
}  // namespace auralith
