// Two songs in one process render as they do alone.
#include <gtest/gtest.h>

#include "nodes/source/oscillator.h"
#include "support/rig.h"

namespace auralith {
namespace {

using testing::Rig;

// A graph that leans on every piece of shared state: the noise generator
// (noise, random phases, smooth random), the tempo and the sample clock.
struct NoisySong {
    Rig rig;
    Ref out;
    explicit NoisySong(float colour) {
        SongBuilder& b = rig.b;
        Ref noise = b.node(NodeKind::Noise, {b.mono(colour), b.mono(0.5f)});
        Ref lfo = b.node(NodeKind::Lfo, {b.mono(0.5f), b.mono(0.0f), b.mono(1.0f), b.mono(1.0f)},
                         {static_cast<uint16_t>(static_cast<uint16_t>(Waveform::SmoothRandom) | kLfoTempoSync)});
        Ref osc = b.node(NodeKind::UnisonOscillator,
                         {noise, b.mono(0.0f), lfo, b.mono(0.0f), b.mono(0.0f), b.mono(1.0f)},
                         {static_cast<uint16_t>(static_cast<uint16_t>(Waveform::Saw) | kOscRandomPhase |
                                                unison_voices_field(3))});
        out = b.probe(b.node(NodeKind::Add, {osc, noise}));
        rig.start();
    }
    double next() {
        rig.step();
        return left(rig.node(out).output) + right(rig.node(out).output);
    }
};

TEST(EngineContext, TwoSongsInterleavedMatchEachAlone) {
    constexpr int kSamples = 2000;
    std::vector<double> alone_a, alone_b, mixed_a, mixed_b;
    {
        NoisySong a(0.0f);
        for (int i = 0; i < kSamples; ++i) alone_a.push_back(a.next());
    }
    {
        NoisySong b(0.7f);
        for (int i = 0; i < kSamples; ++i) alone_b.push_back(b.next());
    }
    NoisySong a(0.0f), b(0.7f);
    for (int i = 0; i < kSamples; ++i) {
        mixed_a.push_back(a.next());
        mixed_b.push_back(b.next());
    }
    EXPECT_EQ(mixed_a, alone_a);
    EXPECT_EQ(mixed_b, alone_b);
    EXPECT_NE(alone_a, alone_b);
}

}  // namespace
}  // namespace auralith
