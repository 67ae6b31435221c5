// The comb-and-all-pass reverb: line lengths per lane, feedback, damping, width, mix.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "nodes/effect/effect_rig.h"

namespace auralith {
namespace {

using testing::EffectRig;
using testing::same_bits;

using testing::kInf;
using testing::kNaN;
constexpr int kLineEntries = 1640;
constexpr double kBelowOne = 0.9999999999999999;  // 1 - 2^-53

struct Reverb {
    EffectRig rig;
    Ref signal = rig.feed();
    Ref gain = rig.feed();
    Ref room = rig.feed();
    Ref damping = rig.feed();
    Ref mix = rig.feed();
    Ref width = rig.feed();
    Ref node = rig.b.probe(rig.b.node(NodeKind::Reverb, {signal, gain, room, damping, mix, width}));

    struct Settings {
        double gain = 1, room = 0.5, damping = 0.25, mix = 1, width = 1;
    };
    void start(const Settings& s) {
        rig.start();
        set(s);
    }
    void set(const Settings& s) {
        rig.set(gain, s.gain);
        rig.set(room, s.room);
        rig.set(damping, s.damping);
        rig.set(mix, s.mix);
        rig.set(width, s.width);
    }
    StereoPair step(StereoPair x) {
        rig.set(signal, x);
        return rig.step_out(node);
    }
    // Lane values of entry 0 of line `line` (0 to 11) of the block.
    StereoPair line_head(int line) {
        return static_cast<const StereoPair*>(rig.node(node).buffer)[kLineEntries * line];
    }
};

TEST(Reverb, MixZeroPassesTheInputUnchanged) {
    for (double mix : {0.0, -2.0}) {
        Reverb r;
        r.start({.mix = mix});
        for (int n = 0; n < 3000; ++n) {
            const StereoPair x = pair(std::sin(0.3 * n), std::cos(0.05 * n));
            ASSERT_TRUE(same_bits(r.step(x), x)) << n;
        }
    }
}

// With mix 1 and width 1 the output is the DC blocker's output, which the
// node keeps in its activity slot.
TEST(Reverb, FullMixAndWidthGiveTheBlockedTailItself) {
    Reverb r;
    r.start({.mix = 1, .width = 1});
    r.step(pair(1.0, 0.3));
    bool sounded = false;
    for (int n = 1; n < 5000; ++n) {
        const StereoPair out = r.step(zero_pair());
        ASSERT_TRUE(same_bits(out, r.rig.node(r.node).alive())) << n;
        sounded = sounded || left(out) != 0.0;
    }
    EXPECT_TRUE(sounded);
}

TEST(Reverb, WidthZeroGivesBothLanesTheMeanTail) {
    for (double width : {0.0, -1.0}) {
        Reverb r;
        r.start({.width = width});
        r.step(pair(1.0, -0.2));
        for (int n = 1; n < 4000; ++n) {
            const StereoPair out = r.step(zero_pair());
            ASSERT_EQ(left(out), right(out)) << n;
        }
    }
}

// The combs of both lanes take one feed, left + right: a NaN in each input
// lane, told apart by their payloads, reaches both output lanes as the left
// one's, since a sum of two NaNs carries its first operand.
TEST(Reverb, BothLanesTakeTheOneFeedLeftPlusRight) {
    double nan_a, nan_b;
    const uint64_t bits_a = 0x7FF8000000000123ull, bits_b = 0x7FF8000000000456ull;
    std::memcpy(&nan_a, &bits_a, sizeof nan_a);
    std::memcpy(&nan_b, &bits_b, sizeof nan_b);
    Reverb r;
    r.start({.mix = 1, .width = 1});
    r.step(pair(nan_a, nan_b));
    StereoPair out = zero_pair();
    for (int n = 1; n < 2000; ++n) out = r.step(zero_pair());
    EXPECT_EQ(bits_of(left(out)), bits_a);
    EXPECT_EQ(bits_of(right(out)), bits_a);
}

// Every line's lanes differ by 23 entries, so even a mono impulse returns at
// different times: the shortest comb (line 8) is 1139 entries on the left
// and 1116 on the right.
TEST(Reverb, MonoInputRingsDifferentlyLeftAndRight) {
    Reverb r;
    r.start({});
    r.step(splat(0.5));
    int first_left = -1, first_right = -1, differing = 0;
    for (int n = 1; n < 6000; ++n) {
        const StereoPair out = r.step(zero_pair());
        if (first_left < 0 && left(out) != 0.0) first_left = n;
        if (first_right < 0 && right(out) != 0.0) first_right = n;
        if (left(out) != right(out)) ++differing;
    }
    EXPECT_EQ(first_left, 1139);
    EXPECT_EQ(first_right, 1116);
    EXPECT_GT(differing, 4000);
}

// An impulse of feed 1 is stored at the head of every comb; when the comb's
// position comes round (after its length, per lane) the head is rewritten
// with the returning value times the comb feedback.
TEST(Reverb, CombLengthsPerLaneAndTheRoomSizeMapping) {
    const int lengths[8][2] = {{1617, 1640}, {1580, 1557}, {1491, 1514}, {1445, 1422},
                               {1356, 1379}, {1300, 1277}, {1188, 1211}, {1139, 1116}};
    // Rooms just above 1 keep their feedback below 1 as the formula gives it;
    // from 1.0555555555555555 on, where it would reach 1, it is held at the
    // echo's limit, 0.997650146484375.
    struct Case {
        double room, feedback;
    } cases[] = {{0.0, 0.703125},
                 {1.0, 0.984375},
                 {0.5, 0.84375},
                 {-0.5, 0.703125},
                 {kNaN, 0.703125},
                 {1.05078125, 0.9986572265625},
                 {1.0555555555555553, kBelowOne},
                 {1.0555555555555555, 0.997650146484375},
                 {1.2, 0.997650146484375},
                 {kInf, 0.997650146484375}};
    for (const Case& c : cases) {
        Reverb r;
        r.start({.gain = 1, .room = c.room, .damping = 0});
        r.step(splat(0.5));  // feed = 1 x (0.5 + 0.5)
        int changed[8][2];
        for (auto& line : changed) line[0] = line[1] = -1;
        for (int n = 1; n <= 1640; ++n) {
            r.step(zero_pair());
            for (int line = 0; line < 8; ++line) {
                const StereoPair head = r.line_head(line);
                if (changed[line][0] < 0 && left(head) != 1.0) {
                    changed[line][0] = n;
                    EXPECT_EQ(left(head), c.feedback) << "room " << c.room;
                }
                if (changed[line][1] < 0 && right(head) != 1.0) {
                    changed[line][1] = n;
                    EXPECT_EQ(right(head), c.feedback) << "room " << c.room;
                }
            }
        }
        for (int line = 0; line < 8; ++line) {
            EXPECT_EQ(changed[line][0], lengths[line][0]) << "comb " << line + 1 << " left";
            EXPECT_EQ(changed[line][1], lengths[line][1]) << "comb " << line + 1 << " right";
        }
    }
}

// Damping low-passes what each comb stores: 0 stores the feed as it is,
// 1 holds the low-pass at rest so the combs take in nothing.
TEST(Reverb, DampingEndPoints) {
    struct Case {
        double damping, stored;
    } cases[] = {{0.0, 1.0}, {-1.0, 1.0}, {0.5, 0.5}, {1.0, 0.0}, {4.0, 0.0}};
    for (const Case& c : cases) {
        Reverb r;
        r.start({.damping = c.damping});
        r.step(splat(0.5));
        for (int line = 0; line < 8; ++line) EXPECT_EQ(left(r.line_head(line)), c.stored) << c.damping;
        if (c.stored == 0.0) {
            for (int n = 0; n < 3000; ++n) ASSERT_TRUE(same_bits(r.step(zero_pair()), zero_pair())) << n;
        }
    }
}

TEST(Reverb, InputGainAtOrBelowZeroStopsTheFeedButNotTheTail) {
    for (double gain : {0.0, -1.0}) {
        Reverb r;
        r.start({.gain = gain});
        for (int n = 0; n < 3000; ++n) ASSERT_TRUE(same_bits(r.step(splat(0.8)), zero_pair())) << n;
    }
    Reverb r;
    r.start({.gain = 1});
    r.step(splat(0.8));
    r.set({.gain = 0});
    double late = 0;
    for (int n = 1; n < 3000; ++n) late = std::fmax(late, std::fabs(left(r.step(splat(0.8)))));
    EXPECT_GT(late, 0.01);
}

// The combs turn a constant into a constant; the high-pass removes it from
// the wet signal while the dry share keeps it.
TEST(Reverb, DcBlockerRemovesAConstantFromTheWetSignal) {
    struct Case {
        double mix, expected;
    } cases[] = {{1.0, 0.0}, {0.5, 0.125}};
    for (const Case& c : cases) {
        Reverb r;
        r.start({.gain = 1, .room = 0.5, .damping = 0.2, .mix = c.mix});
        StereoPair out = zero_pair();
        for (int n = 0; n < 3 * 44100; ++n) out = r.step(splat(0.25));
        EXPECT_NEAR(left(out), c.expected, 1e-6) << c.mix;
        EXPECT_NEAR(right(out), c.expected, 1e-6) << c.mix;
    }
}

// Room sizes whose comb feedback would reach 1 or more ring like the largest
// room that still decays, never louder: the tail stays finite however large
// the room.
TEST(Reverb, OversizedRoomsAllDieAway) {
    auto run = [](double room) {
        Reverb r;
        r.start({.gain = 1, .room = room, .damping = 0, .mix = 1});
        std::vector<double> level;  // mean square per second of silence after the input
        double sum = 0;
        for (int n = 0; n < 9 * 44100; ++n) {
            const double x = n < 44100 ? std::sin(0.01 * n) : 0.0;
            const StereoPair y = r.step(splat(x));
            EXPECT_TRUE(std::isfinite(left(y)) && std::isfinite(right(y))) << room << " " << n;
            if (n >= 44100) sum += left(y) * left(y);
            if (n >= 44100 && (n + 1) % 44100 == 0) {
                level.push_back(sum);
                sum = 0;
            }
        }
        return level;
    };
    const std::vector<double> held = run(1.0555555555555555);
    EXPECT_EQ(run(kInf), held);  // every oversized room is the same room
    ASSERT_EQ(held.size(), 8u);
    EXPECT_LT(held.back(), 0.5 * held.front());
}

// Line positions advance by one per sample whatever the signal: non-finite
// inputs poison one reverb's sound, never its addressing, so a reverb beside
// it sounds exactly as it does alone.
TEST(Reverb, NonFiniteInputsStayInTheirOwnBlock) {
    auto calm_input = [](int n) { return pair(std::sin(0.2 * n), std::sin(0.13 * n)); };
    std::vector<StereoPair> alone;
    {
        Reverb r;
        r.start({});
        for (int n = 0; n < 4000; ++n) alone.push_back(r.step(calm_input(n)));
    }
    Reverb wild;  // its rig also holds a calm reverb made right after it
    Ref calm_signal = wild.rig.feed();
    Ref calm = wild.rig.b.probe(wild.rig.b.node(
        NodeKind::Reverb, {calm_signal, wild.rig.b.mono(1.0f), wild.rig.b.mono(0.5f), wild.rig.b.mono(0.25f),
                          wild.rig.b.mono(1.0f), wild.rig.b.mono(1.0f)}));
    wild.start({});
    const double odd[] = {kNaN, kInf, -kInf, 1e308};
    for (int n = 0; n < 4000; ++n) {
        const double v = odd[n % 4];
        wild.set({.gain = v, .room = odd[(n + 1) % 4], .damping = v, .mix = v, .width = v});
        wild.rig.set(calm_signal, calm_input(n));
        wild.step(pair(v, odd[(n + 2) % 4]));
        ASSERT_TRUE(same_bits(wild.rig.out(calm), alone[n])) << n;
    }
}

}  // namespace
}  // namespace auralith
