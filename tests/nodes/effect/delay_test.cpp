// Plain and feedback delays: lengths by mode, limits, lanes, echoes and ping-pong.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <limits>

#include "engine/kind_table.h"
#include "nodes/effect/effect_rig.h"
#include "nodes/effect/note_length.h"

namespace auralith {
namespace {

using testing::EffectRig;
using testing::same_bits;

using testing::kInf;
using testing::kNaN;
constexpr uint16_t kSamples = 4;  // length mode: the input is the length in samples
constexpr uint16_t kPingPong = 0x80;

struct PlainDelay {
    EffectRig rig;
    Ref signal = rig.feed();
    Ref length = rig.feed();
    Ref node;
    explicit PlainDelay(uint16_t word) { node = rig.b.probe(rig.b.node(NodeKind::Delay, {signal, length}, {word})); }
};

// Runs an impulse in at sample `at` (counted from 0) and returns the samples
// at which each lane's output is nonzero, checking that each is exactly 1.
struct Exits {
    std::vector<int> left, right;
};
Exits impulse_exits(PlainDelay& d, StereoPair impulse, int at, int samples) {
    Exits exits;
    for (int n = 0; n < samples; ++n) {
        d.rig.set(d.signal, n == at ? impulse : zero_pair());
        const StereoPair out = d.rig.step_out(d.node);
        if (left(out) != 0.0) {
            EXPECT_EQ(left(out), 1.0) << n;
            exits.left.push_back(n);
        }
        if (right(out) != 0.0) {
            EXPECT_EQ(right(out), 1.0) << n;
            exits.right.push_back(n);
        }
    }
    return exits;
}

// An integral length d delays by d - 1 samples; lengths are limited to
// [4, 176399] whatever the input, NaN and infinities included.
TEST(Delay, ImpulseLeavesAfterLengthMinusOneSamples) {
    struct Case {
        const char* what;
        uint16_t mode;
        double input;
        int d;
    } cases[] = {
        {"shortest", kSamples, 4, 4},
        {"five", kSamples, 5, 5},
        {"hundred", kSamples, 100, 100},
        {"mode 1: 1640 per unit", 1, 0.5, 820},
        {"mode 3: two seconds per unit", 3, 0.25, 22050},
        {"mode 15 counts samples too", 15, 37, 37},
        {"below 4", kSamples, 3.5, 4},
        {"zero", kSamples, 0, 4},
        {"negative", kSamples, -7, 4},
        {"NaN acts as 0", kSamples, kNaN, 4},
        {"minus infinity", kSamples, -kInf, 4},
        {"longest", kSamples, 176399, 176399},
        {"above the longest", kSamples, 176400, 176399},
        {"infinity", kSamples, kInf, 176399},
        {"mode 2 beyond the line", 2, 64, 176399},
    };
    for (const Case& c : cases) {
        PlainDelay d(c.mode);
        d.rig.start();
        d.rig.set(d.length, c.input);
        const int at = 5;
        const Exits exits = impulse_exits(d, splat(1.0), at, at + c.d + 20);
        EXPECT_EQ(exits.left, std::vector<int>{at + c.d - 1}) << c.what;
        EXPECT_EQ(exits.right, std::vector<int>{at + c.d - 1}) << c.what;
    }
}

TEST(Delay, LanesHaveTheirOwnLengths) {
    PlainDelay d(kSamples);
    d.rig.start();
    d.rig.set(d.length, pair(10, 30));
    const Exits exits = impulse_exits(d, splat(1.0), 3, 60);
    EXPECT_EQ(exits.left, std::vector<int>{12});
    EXPECT_EQ(exits.right, std::vector<int>{32});
}

TEST(Delay, LengthFollowsItsInputOnlyAtControlRate) {
    PlainDelay d(kSamples);
    d.rig.start();
    d.rig.set(d.length, 10.0);
    Exits exits;
    for (int n = 0; n < 40; ++n) {  // sample n has clock n + 1; clock 17 updates
        if (n == 18) d.rig.set(d.length, 12.0);
        d.rig.set(d.signal, n == 17 ? 1.0 : 0.0);
        if (left(d.rig.step_out(d.node)) != 0.0) exits.left.push_back(n);
    }
    EXPECT_EQ(exits.left, std::vector<int>{26});
}

TEST(Delay, SilentUntilTheFirstControlRateSample) {
    PlainDelay d(kSamples);
    d.rig.start();
    d.rig.set(d.length, 4.0);
    d.rig.engine->sample_clock = 2;  // as for a node made in the middle of the song
    d.rig.set(d.signal, pair(1.0, -1.0));
    for (int clock = 2; clock <= 16; ++clock) {
        const StereoPair out = d.rig.step_out(d.node);
        ASSERT_EQ(left(out), 0.0) << clock;
        ASSERT_EQ(right(out), 0.0) << clock;
    }
    // The update places the tap 3 entries behind the write position, among
    // the entries written before it: the constant comes through at once.
    for (int clock = 17; clock <= 22; ++clock) {
        const StereoPair out = d.rig.step_out(d.node);
        EXPECT_EQ(left(out), clock >= 18 ? 1.0 : 0.0) << clock;
    }
}

// Until its first control-rate sample the line has no capacity and the
// positions only count up. A node that is somehow ticked only between
// control-rate samples must still never read or write outside its line.
TEST(Delay, PositionsOutsideTheLineTouchNothing) {
    PlainDelay d(kSamples);
    d.rig.start();
    d.rig.set(d.signal, 1.0);
    Engine& e = *d.rig.engine;
    RenderFpEnv env;
    for (int n = 0; n < 180000; ++n) {
        e.sample_clock = 2 + (n & 1);
        tick_node(d.rig.node(d.node), e);
        ASSERT_EQ(left(d.rig.out(d.node)), 0.0) << n;
    }
}

TEST(Delay, TempoSyncedLengthIsANoteAtTheSongTempo) {
    PlainDelay d(0);
    d.rig.b.set_timing(120.0f, 44100, 64);  // 22050 samples per beat
    d.rig.start();
    d.rig.set(d.length, 0.4609375);  // index 14: 3/4 beat, 16537.5 samples
    const int at = 2;
    int first = -1;
    for (int n = 0; n < 16600 && first < 0; ++n) {
        d.rig.set(d.signal, n == at ? 1.0 : 0.0);
        if (left(d.rig.step_out(d.node)) != 0.0) first = n;
    }
    // The fraction goes through the all-pass: the energy arrives around
    // n + d - 1 = 16538.5.
    EXPECT_GE(first, at + 16536);
    EXPECT_LE(first, at + 16538);
}

TEST(TempoNoteLength, NoteLengthsAtTempo120) {
    EffectRig rig;
    rig.b.set_timing(120.0f, 44100, 64);
    Engine& e = rig.start();
    RenderFpEnv env;
    struct Case {
        double x, samples;
    } cases[] = {
        {0.4609375, 16537.5},  // 14.75 truncates to index 14, 3/4 beat
        {0.99, 110250},        // index 31: 5 beats
        {1.0, 154350},         // index 32: 7 beats
        {7.0, 154350},
        {kInf, 154350},
        {0.0, 689.0625},  // index 0: 1/32 beat
        {-2.0, 689.0625},
        {-kInf, 689.0625},
    };
    for (const auto& c : cases) {
        const StereoPair got = tempo_note_length(e, pair(c.x, 0.0));
        EXPECT_EQ(left(got), c.samples) << c.x;
        EXPECT_EQ(right(got), 689.0625) << "the lanes are independent";
    }
    EXPECT_NEAR(left(tempo_note_length(e, splat(0.5))), 29400.0, 0.01);  // index 16: 4/3 beat as a float
    // A NaN control picks a note in the table like any other value.
    EXPECT_EQ(left(tempo_note_length(e, splat(kNaN))), 154350);
}

struct Echo {
    EffectRig rig;
    Ref signal = rig.feed();
    Ref length = rig.feed();
    Ref feedback = rig.feed();
    Ref damping = rig.feed();
    Ref mix = rig.feed();
    Ref node;
    explicit Echo(uint16_t word) {
        node = rig.b.probe(rig.b.node(NodeKind::FeedbackDelay, {signal, length, feedback, damping, mix}, {word}));
    }
    void start(double length_value, double feedback_value, double damping_value, double mix_value) {
        rig.start();
        rig.set(length, length_value);
        rig.set(feedback, feedback_value);
        rig.set(damping, damping_value);
        rig.set(mix, mix_value);
    }
    // Feeds a left impulse at sample 0 and returns the outputs.
    std::vector<StereoPair> impulse(int samples) {
        std::vector<StereoPair> out;
        for (int n = 0; n < samples; ++n) {
            rig.set(signal, n == 0 ? pair(1.0, 0.0) : zero_pair());
            out.push_back(rig.step_out(node));
        }
        return out;
    }
};

TEST(FeedbackDelay, PingPongAlternatesLanesWithDecayingRepeats) {
    Echo echo(kSamples | kPingPong);
    echo.start(101, 0.5, 0.0, 1.0);
    const std::vector<StereoPair> out = echo.impulse(600);
    for (int n = 1; n < 600; ++n) {
        StereoPair expected = zero_pair();
        if (n == 100) expected = pair(0, 1);
        if (n == 200) expected = pair(0.5, 0);
        if (n == 300) expected = pair(0, 0.25);
        if (n == 400) expected = pair(0.125, 0);
        if (n == 500) expected = pair(0, 0.0625);
        ASSERT_EQ(left(out[n]), left(expected)) << n;
        ASSERT_EQ(right(out[n]), right(expected)) << n;
    }
}

TEST(FeedbackDelay, WithoutPingPongRepeatsStayInTheirLane) {
    Echo echo(kSamples);
    echo.start(101, 0.5, 0.0, 1.0);
    const std::vector<StereoPair> out = echo.impulse(350);
    for (int n = 1; n < 350; ++n) {
        const double expected = n == 100 ? 1.0 : n == 200 ? 0.5 : n == 300 ? 0.25 : 0.0;
        ASSERT_EQ(left(out[n]), expected) << n;
        ASSERT_EQ(right(out[n]), 0.0) << n;
    }
}

// Feedback is limited to [0, 0.997650146484375], so the loop always decays.
TEST(FeedbackDelay, FeedbackLimits) {
    struct Case {
        double input, second_repeat;
    } cases[] = {{0.25, 0.25}, {5.0, k::near_one}, {kInf, k::near_one}, {-1.0, 0.0}, {kNaN, k::near_one}};
    for (const auto& c : cases) {
        Echo echo(kSamples);
        echo.start(11, c.input, 0.0, 1.0);
        const std::vector<StereoPair> out = echo.impulse(30);
        EXPECT_EQ(left(out[10]), 1.0) << c.input;
        EXPECT_EQ(left(out[20]), c.second_repeat) << c.input;
    }
}

TEST(FeedbackDelay, MixAndDamping) {
    {
        // Mix 0 (or below) is the dry signal alone, exactly.
        Echo echo(kSamples);
        echo.start(11, 0.9, 0.3, -0.5);
        for (int n = 0; n < 40; ++n) {
            const StereoPair x = pair(std::sin(0.3 * n), std::cos(0.7 * n));
            echo.rig.set(echo.signal, x);
            ASSERT_TRUE(same_bits(echo.rig.step_out(echo.node), x)) << n;
        }
    }
    {
        // Damping 1 (or above) holds the loop's low-pass at rest: nothing is
        // stored, so nothing comes back.
        Echo echo(kSamples);
        echo.start(11, 0.9, 3.0, 1.0);
        for (const StereoPair& out : echo.impulse(40)) ASSERT_TRUE(same_bits(out, zero_pair()));
    }
    {
        // Half damping smooths the stored impulse into a decaying tail.
        Echo echo(kSamples);
        echo.start(11, 0.0, 0.5, 1.0);
        const std::vector<StereoPair> out = echo.impulse(14);
        EXPECT_EQ(left(out[10]), 0.5);
        EXPECT_EQ(left(out[11]), 0.25);
        EXPECT_EQ(left(out[12]), 0.125);
    }
}

// A released line is cleared only as far as its delay says it wrote: every
// byte past that must still be zero, after any number of samples, a full
// turn of the line and its wrap included, for both kinds.
TEST(Delay, WritesNothingPastTheExtentItReports) {
    constexpr int kLine = 4 * 44100;
    struct Case {
        int samples;
        double length;
    } cases[] = {{1, 10}, {17, 10}, {1000, 400}, {kLine - 1, 10}, {kLine, 10}, {kLine + 300, 1000}};
    const auto written = kind_table()[static_cast<int>(NodeKind::Delay)].buffer_written;
    ASSERT_EQ(written, kind_table()[static_cast<int>(NodeKind::FeedbackDelay)].buffer_written);
    ASSERT_NE(written, nullptr);
    for (const Case& c : cases) {
        for (bool echo : {false, true}) {
            SCOPED_TRACE(std::to_string(c.samples) + (echo ? " samples, feedback delay" : " samples, delay"));
            Echo e(kSamples);
            PlainDelay d(kSamples);
            EffectRig& rig = echo ? e.rig : d.rig;
            const Ref node = echo ? e.node : d.node;
            if (echo) {
                e.start(c.length, 0.5, 0.0, 1.0);
            } else {
                rig.start();
                rig.set(d.length, c.length);
            }
            for (int n = 0; n < c.samples; ++n) {
                rig.set(echo ? e.signal : d.signal, pair(1.0 + n, -1.0 - n));
                rig.step_out(node);
            }
            const Node& delay = rig.node(node);
            const size_t extent = written(delay);
            EXPECT_EQ(extent, std::min(c.samples, kLine) * sizeof(StereoPair));
            const auto* bytes = static_cast<const unsigned char*>(delay.buffer);
            size_t stray = 0;
            for (size_t i = extent; i < delay.buffer_size; ++i) stray += bytes[i] != 0;
            EXPECT_EQ(stray, 0u);
        }
    }
}

}  // namespace
}  // namespace auralith
