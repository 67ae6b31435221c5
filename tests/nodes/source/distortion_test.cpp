// Distortion and shaper curves: figures, limits and the unused modes.
#include <gtest/gtest.h>

#include <cmath>

#include "nodes/source/source_kinds.h"
#include "nodes/source/source_rig.h"

namespace auralith {
namespace {

using testing::same_bits;
using testing::SourceRig;

// A Distortion (mode < 0) or a Shaper in `mode`, with knobs for x and amount.
struct Curve {
    SourceRig rig;
    Ref x, amount, node;
    // A negative mode builds the Distortion, which takes no parameter word; any mode of zero or
    // more becomes the Shaper's single parameter word, so values with no curve can be built too.
    // x_in only sets the knob's start value, since each at() call overwrites it.
    Curve(int mode, double amount_in, double x_in = 0.0) {
        x = rig.knob(x_in);
        amount = rig.knob(amount_in);
        if (mode < 0)
            node = rig.b.probe(rig.b.node(NodeKind::Distortion, {x, amount}));
        else
            node = rig.b.probe(rig.b.node(NodeKind::Shaper, {x, amount}, {static_cast<uint16_t>(mode)}));
        rig.begin();
    }
    // The curve at x, one sample later.
    double at(double x_in) {
        rig.set(x, x_in);
        return left(rig.step_out(node));
    }
};

// Any negative value would do, since Curve only tests mode < 0.
constexpr int kDistortion = -1;

struct Figure {
    const char* what;
    int mode;
    double amount, x, expected, tolerance;
};

TEST(Distortion, CurveFigures) {
    const Figure figures[] = {
        {"drive 0 is the identity", kDistortion, 0.0, -3.0, -3.0, 0},
        {"drive 0 is the identity", kDistortion, 0.0, 0.3, 0.3, 0},
        {"drive 0.5 at 0.5", kDistortion, 0.5, 0.5, 0.75, 0},
        {"drive 0.5 at -0.5", kDistortion, 0.5, -0.5, -0.75, 0},
        {"drive 0.5 at 1", kDistortion, 0.5, 1.0, 1.0, 0},
        {"drive 0.5 at 3", kDistortion, 0.5, 3.0, 3.0, 0},
        {"negative drive expands", kDistortion, -0.5, 0.5, 0.25, 1e-15},
        {"negative drive still passes 1", kDistortion, -0.5, 1.0, 1.0, 0},
        {"saturate 0.25 at 0.5", kShaperSaturate, 0.25, 0.5, 0.75, 0},
        {"saturate 0.25 at 1", kShaperSaturate, 0.25, 1.0, 1.0, 0},
        {"saturate 0.25 at 3", kShaperSaturate, 0.25, 3.0, 9.0 / 7.0, 1e-15},
        {"saturate 0.25 at -3", kShaperSaturate, 0.25, -3.0, -9.0 / 7.0, 1e-15},
        {"saturate negative amount is the identity", kShaperSaturate, -1.0, 3.0, 3.0, 0},
        {"saturate negative amount is the identity", kShaperSaturate, -1.0, -0.7, -0.7, 0},
        // g = 8 folds: the sine of 0.1 at x = 1 but of -(2g + 0.1) at x = -1,
        // normalised by 1 / 1.1; within the sine approximation's error.
        {"sine fold at 1", kShaperSineFold, 0.5, 1.0, std::sin(0.1) / 1.1, 1.5e-3},
        {"sine fold at -1", kShaperSineFold, 0.5, -1.0, std::sin(-16.1) / 1.1, 1.5e-3},
    };
    // Each figure gets a fresh Curve, so nothing an earlier figure set, such as a held drive,
    // carries over.
    for (const Figure& f : figures) {
        Curve c(f.mode, f.amount);
        const double y = c.at(f.x);
        // A tolerance of 0 demands exact equality, so figures such as drive 0.5 at 0.5 giving 0.75
        // must come out bit for bit.
        if (f.tolerance == 0)
            EXPECT_EQ(y, f.expected) << f.what << " x = " << f.x;
        else
            EXPECT_NEAR(y, f.expected, f.tolerance) << f.what << " x = " << f.x;
    }
}

TEST(Distortion, SaturateMatchesTheDistortionWithinUnitRange) {
    Curve dist(kDistortion, 0.5);
    Curve sat(kShaperSaturate, 0.25);
    // Steps of 1/16 are exact in binary, so x runs through 33 values from -1 to exactly 1 and both
    // kinds must agree bit for bit. Outside that range they part: the figures show 3 giving 3 from
    // the Distortion but 9/7 from the Shaper.
    for (double x = -1.0; x <= 1.0; x += 1.0 / 16) EXPECT_EQ(dist.at(x), sat.at(x)) << x;
}

TEST(Distortion, AmountsBeyondTheLimitAreClamped) {
    struct Case {
        int mode;
        double beyond, limit;
    } cases[] = {{kDistortion, 2.0, k::near_one},
                 {kDistortion, -2.0, -k::near_one},
                 {kShaperSaturate, 5.0, k::near_one}};
    // Each amount past the limit is compared with a second curve built at exactly ±k::near_one.
    // Only the Distortion gets a negative excess, because a negative saturate amount is already
    // the identity.
    for (const Case& c : cases) {
        Curve over(c.mode, c.beyond), at_limit(c.mode, c.limit);
        for (double x : {0.01, 0.5, -0.9, 2.0}) {
            const double y = over.at(x);
            EXPECT_EQ(y, at_limit.at(x)) << c.mode << " " << c.beyond << " x = " << x;
            EXPECT_TRUE(std::isfinite(y));
        }
    }
}

TEST(Distortion, DriveIsReadAtControlRate) {
    Curve c(kDistortion, 0.5);
    EXPECT_EQ(c.at(0.5), 0.75);
    c.rig.set(c.amount, 0.0);
    // The first at() above and these 15 make 16 samples on the drive that was read at
    // construction. The change to 0 shows only on the 17th.
    for (int n = 1; n < 16; ++n) EXPECT_EQ(c.at(0.5), 0.75) << n;
    EXPECT_EQ(c.at(0.5), 0.5);  // sample clock 17: identity
}

TEST(Shaper, SineFoldWithAmountZeroIsNearlyTheIdentity) {
    Curve c(kShaperSineFold, 0.0);
    // Steps of 1/8 give 17 exact points including 0. At 0 the added 1e-12 keeps the tolerance
    // above zero.
    for (double x = -1.0; x <= 1.0; x += 1.0 / 8) {
        // The sine approximation's slope near 0 is about 0.987.
        EXPECT_NEAR(c.at(x), x, 0.015 * std::abs(x) + 1e-12) << x;
    }
}

TEST(Shaper, OtherModesOutputZeroForEver) {
    // These mode values have no shaper curve, and the list includes the largest parameter word.
    // Each must output the zero pair for 40 samples and still give 0 after x is raised to 0.9.
    for (int mode : {1, 2, 3, 5, 100, 0xFFFF}) {
        Curve c(mode, 0.5);
        for (int n = 0; n < 40; ++n) EXPECT_TRUE(same_bits(c.rig.step_out(c.node), zero_pair())) << mode;
        EXPECT_EQ(c.at(0.9), 0.0) << mode;
    }
}

}  // namespace
}  // namespace auralith
