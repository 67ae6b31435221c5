// The sample player: where it reads, when it falls silent, and that it never reads outside the wave.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/sound_bank.h"
#include "nodes/source/sample_player.h"
#include "support/rig.h"

namespace auralith {
namespace {

using testing::Rig;

constexpr double kStoredRate = 0.9999999999708962;  // vec_exp2(0)
// 12 semitones: about double speed. The stored 1/12 is a little short of it
// and vec_exp2 is least exact just below a whole number, so the rate is
// about 1.999989 (and about 0.500009 an octave down).
constexpr float kOctave = 12.0f / 128;

struct TwoLane {
    float l, r;
};

std::vector<StereoPair> mono_frames(std::vector<double> values) {
    std::vector<StereoPair> frames;
    for (double v : values) frames.push_back(splat(v));
    return frames;
}

// A shared sample player of wave `index` on constant inputs, in a song whose
// bank holds `frames` as wave 0.
struct Player {
    Rig rig;
    Ref node;

    Player(std::vector<StereoPair> frames, TwoLane start, TwoLane transpose, TwoLane direction,
           uint16_t index = 0) {
        SongBuilder& b = rig.b;
        Ref wave = b.node(NodeKind::WaveSource, {}, {index});
        Ref zero = b.mono(0);
        node = b.probe(b.node(NodeKind::SamplePlayer, {wave, b.stereo(start.l, start.r),
                                                       b.stereo(transpose.l, transpose.r),
                                                       b.stereo(direction.l, direction.r), zero, zero, zero}));
        WaveDirectory waves;
        if (!frames.empty()) set_wave(waves, 0, std::move(frames));
        rig.start(std::move(waves));
    }
    std::vector<StereoPair> run(int samples) {
        std::vector<StereoPair> out;
        for (int i = 0; i < samples; ++i) {
            rig.step();
            out.push_back(rig.node(node).output);
        }
        return out;
    }
    SamplePlayerState& state() { return state_of<SamplePlayerState>(rig.node(node)); }
    StereoPair absolute_position() { return state().start + state().position; }
};

TEST(SamplePlayer, TheStepDecidesSilence) {
    // Double speed over frames 1..5: the third evaluation reads inside the
    // wave (near frame 4) but its step leaves the wave, so it is already 0.
    Player p(mono_frames({1, 2, 3, 4, 5}), {0, 0}, {kOctave, kOctave}, {0, 0});
    const auto out = p.run(5);
    EXPECT_EQ(left(out[0]), 1.0);
    EXPECT_NEAR(left(out[1]), 3.0, 1e-4);
    EXPECT_LT(left(out[1]), 3.0);
    for (int i = 2; i < 5; ++i) EXPECT_EQ(left(out[i]), 0.0) << i;
    EXPECT_NEAR(left(p.state().rate), 2.0, 1e-4);
    EXPECT_EQ(left(p.absolute_position()), 5.0) << "held at L";
}

TEST(SamplePlayer, StoredSpeedDriftsJustBelowWholeFrames) {
    const int L = 8;
    std::vector<double> ramp;
    for (int i = 0; i < L; ++i) ramp.push_back(i + 1);
    Player p(mono_frames(ramp), {0, 0}, {0, 0}, {0, 0});
    const auto out = p.run(L + 2);
    EXPECT_EQ(left(p.state().rate), kStoredRate);
    EXPECT_EQ(left(out[0]), 1.0);
    // Each read falls a little short of its frame; so short that the read of
    // the last frame still steps to just below L and sounds.
    for (int m = 1; m < L; ++m) {
        EXPECT_LT(left(out[m]), m + 1.0) << m;
        EXPECT_GT(left(out[m]), m + 1.0 - 1e-8) << m;
    }
    EXPECT_EQ(left(out[L]), 0.0);
    EXPECT_EQ(left(out[L + 1]), 0.0);
}

TEST(SamplePlayer, BackwardsFromTheEndStopsAtMinusOne) {
    const int L = 6;
    Player p(mono_frames({10, 20, 30, 40, 50, 60}), {1, 1}, {0, 0}, {1, 1});
    const auto out = p.run(L + 3);
    EXPECT_EQ(left(out[0]), 60.0);
    for (int m = 1; m <= L - 2; ++m) EXPECT_NEAR(left(out[m]), 10.0 * (L - m), 1e-7) << m;
    // Reads frame 0 (a hair above it) but steps below 0.
    for (int m = L - 1; m < L + 3; ++m) EXPECT_EQ(left(out[m]), 0.0) << m;
    EXPECT_EQ(left(p.absolute_position()), -1.0);
}

TEST(SamplePlayer, StartPointsAreClampedToTheWave) {
    struct Case {
        float start;
        double frame;
    } cases[] = {{0, 0}, {0.5f, 4}, {1, 7}, {2, 7}, {-1, 0}, {0.25f, 2}};
    for (const Case& c : cases) {
        Player p(mono_frames({1, 2, 3, 4, 5, 6, 7, 8}), {c.start, c.start}, {0, 0}, {0, 0});
        const auto out = p.run(1);
        EXPECT_EQ(left(p.state().start), c.frame) << c.start;
        EXPECT_EQ(left(out[0]), c.frame + 1) << c.start;
    }
}

TEST(SamplePlayer, HalfSpeedInterpolatesBetweenFrames) {
    Player p(mono_frames({0, 1, 4, 9, 16, 25}), {0, 0}, {-kOctave, -kOctave}, {0, 0});
    const auto out = p.run(6);
    EXPECT_NEAR(left(p.state().rate), 0.5, 1e-4);
    const double expected[6] = {0, 0.5, 1, 2.5, 4, 6.5};
    for (int m = 0; m < 6; ++m) EXPECT_NEAR(left(out[m]), expected[m], 1e-3) << m;
}

TEST(SamplePlayer, LanesRunInTheirOwnDirections) {
    std::vector<StereoPair> frames;
    for (int i = 0; i < 8; ++i) frames.push_back(pair(i + 1, 100 + i));
    // Start at frame 4; left forwards, right backwards.
    Player p(std::move(frames), {0.5f, 0.5f}, {0, 0}, {0, 1});
    const auto out = p.run(6);
    for (int m = 0; m < 4; ++m) {
        EXPECT_NEAR(left(out[m]), 5.0 + m, 1e-8) << m;
        EXPECT_NEAR(right(out[m]), 104.0 - m, 1e-8) << m;
    }
    for (int m = 4; m < 6; ++m) {
        EXPECT_EQ(left(out[m]), 0.0) << m;
        EXPECT_EQ(right(out[m]), 0.0) << m;
    }
    EXPECT_EQ(left(p.absolute_position()), 8.0);
    EXPECT_EQ(right(p.absolute_position()), -1.0);
}

TEST(SamplePlayer, WaveOfLengthOneSoundsWhileTheStepStaysInside) {
    struct Case {
        float transpose;
        int sounding;  // evaluations that output the frame
    } cases[] = {{0, 1}, {-kOctave, 1}, {-13.0f / 128, 2}, {kOctave, 0}};
    for (const Case& c : cases) {
        Player p({pair(0.25, -0.75)}, {1, 1}, {c.transpose, c.transpose}, {0, 0});
        const auto out = p.run(4);
        for (int m = 0; m < 4; ++m) {
            EXPECT_EQ(left(out[m]), m < c.sounding ? 0.25 : 0.0) << c.transpose << " at " << m;
            EXPECT_EQ(right(out[m]), m < c.sounding ? -0.75 : 0.0) << c.transpose << " at " << m;
        }
    }
}

// No wave (no bank), an index past the directory, or something other than a
// wave source on input 0: silence, and no frame is read.
TEST(SamplePlayer, WithoutAWaveItIsSilent) {
    auto expect_silent = [](Player& p, const char* what) {
        for (const StereoPair& out : p.run(40)) {
            EXPECT_EQ(left(out), 0.0) << what;
            EXPECT_EQ(right(out), 0.0) << what;
        }
        EXPECT_EQ(left(p.state().wave.length), 0.0) << what;
    };
    Player empty({}, {0.5f, 0.5f}, {0, 0}, {0, 1});
    expect_silent(empty, "empty directory");
    Player past_end(mono_frames({1, 2, 3}), {0, 0}, {0, 0}, {0, 1}, 600);
    expect_silent(past_end, "index 600");

    Rig rig;
    SongBuilder& b = rig.b;
    Ref zero = b.mono(0);
    Ref wave = b.node(NodeKind::WaveSource, {}, {0});
    // A player reading another player, whose state holds a wave in the same slots.
    Ref inner = b.probe(b.node(NodeKind::SamplePlayer, {wave, zero, zero, zero, zero, zero, zero}));
    Ref outer = b.probe(b.node(NodeKind::SamplePlayer, {inner, zero, zero, zero, zero, zero, zero}));
    WaveDirectory waves;
    set_wave(waves, 0, mono_frames({1, 2, 3}));
    rig.start(std::move(waves));
    for (int i = 0; i < 3; ++i) {
        rig.step();
        EXPECT_EQ(left(rig.node(outer).output), 0.0);
    }
    EXPECT_NE(left(rig.node(inner).output), 0.0);
}

// An empty wave still runs every step: the position is clamped and kept.
TEST(SamplePlayer, EmptyWaveKeepsItsPositionInRange) {
    Player p({}, {0, 0}, {0, 0}, {0, 1});
    p.run(3);
    EXPECT_EQ(left(p.absolute_position()), 0.0);
    EXPECT_EQ(right(p.absolute_position()), -1.0);
}

// With an empty wave the value read is 0 even where a NaN start or speed
// makes the position NaN (such a position counts as inside, so the read
// value is what the player outputs).
TEST(SamplePlayer, EmptyWaveIsSilentWhateverItsInputs) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        TwoLane start, transpose;
    } cases[] = {
        {"NaN start", {nan, inf}, {0, 0}},
        {"NaN speed", {0, 0}, {nan, -nan}},
    };
    for (const Case& c : cases) {
        Player p({}, c.start, c.transpose, {0, 1});
        for (const StereoPair& out : p.run(20)) {
            EXPECT_EQ(bits_of(left(out)), 0u) << c.what;
            EXPECT_EQ(bits_of(right(out)), 0u) << c.what;
        }
    }
}

// Four frames 1..4 with guard values around them that must never be read.
struct GuardedWave {
    StereoPair memory[10];
    WaveRef wave;
    explicit GuardedWave(double length, uint64_t stored = 4) {
        for (auto& m : memory) m = splat(1000.0);
        for (int i = 0; i < 4; ++i) memory[3 + i] = splat(i + 1.0);
        wave = WaveRef{splat(length), &memory[3], stored};
    }
};

TEST(WaveRead, ReadsNoFrameOutsideTheWave) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double length;
        uint64_t stored;
        double a;
        double expected;  // NaN: anything but a guard value
    } cases[] = {
        {4, 4, 0, 1},          {4, 4, 1.5, 2.5},       {4, 4, 3.5, 2.5},  // the last frame leans on frame 0
        {4, 4, -0.5, 2.5},     {4, 4, 4, 1},                              // one wrap each way
        {4, 4, 8.5, 0.5},      {4, 4, -5.5, 0.5},                         // beyond one wrap: zero, not a guard
        {4, 4, 1e300, nan},    {4, 4, -1e300, nan},    {4, 4, 1e12, 0},
        {4, 4, inf, nan},      {4, 4, -inf, nan},      {4, 4, nan, nan},
        {6, 4, 3.5, 2},        {6, 4, 4.5, 0},         {6, 4, 5.5, 0.5},  // a cut-short wave's tail is zero
        // Length 0 reads nothing, and the value read is 0 wherever the position is.
        {0, 0, 0, 0},          {0, 0, -1, 0},          {0, 0, 3.5, 0},
        {0, 0, nan, 0},        {0, 0, inf, 0},         {0, 0, -inf, 0},
    };
    RenderFpEnv env;
    for (const Case& c : cases) {
        GuardedWave g(c.length, c.stored);
        const StereoPair v = wave_read(g.wave, pair(c.a, 0.5));
        if (std::isnan(c.expected)) {
            EXPECT_TRUE(std::isnan(left(v)) || std::fabs(left(v)) < 5) << c.a << " in " << c.length;
        } else {
            EXPECT_EQ(left(v), c.expected) << c.a << " in " << c.length;
        }
        EXPECT_EQ(right(v), c.stored > 0 ? 1.5 : 0.0) << "the other lane reads on its own";
    }
}

// Non-finite or huge inputs reach the player without making it read memory
// outside the wave (a wild read would crash or show a guard-like value).
TEST(SamplePlayer, NonFiniteInputsStayInsideTheWave) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const TwoLane starts[] = {{nan, inf}, {-inf, 1e30f}, {0.5f, 0.5f}};
    const TwoLane transposes[] = {{nan, -nan}, {inf, -inf}, {1e6f, -1e6f}, {40, -40}};
    for (const TwoLane& start : starts) {
        for (const TwoLane& transpose : transposes) {
            Player p(mono_frames({1, 2, 3, 4}), start, transpose, {0, 1});
            for (const StereoPair& out : p.run(40)) {
                for (double v : {left(out), right(out)})
                    EXPECT_TRUE(std::isnan(v) || std::fabs(v) <= 4 || std::isinf(v)) << v;
            }
        }
    }
}

}  // namespace
}  // namespace auralith
