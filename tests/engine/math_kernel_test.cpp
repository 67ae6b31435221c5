// The figures the math kernel must reproduce bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "engine/fp_env.h"
#include "engine/math_kernel.h"

namespace auralith {
namespace {

TEST(MathKernel, FirstThreeNoiseDraws) {
    NoiseState state;
    const double expected[3][2] = {{0.23358099116012454, 7.453840225934982e-06},
                                   {0.930925500113517, 0.11931362049654126},
                                   {-0.6755196829326451, -0.1468767118640244}};
    for (const auto& e : expected) {
        StereoPair draw = vec_noise(state);
        EXPECT_EQ(left(draw), e[0]);
        EXPECT_EQ(right(draw), e[1]);
    }
}

TEST(MathKernel, Exp2AndLog2Figures) {
    RenderFpEnv env;
    struct Case { double in, exp2; } exp_cases[] = {
        {0.0, 0.9999999999708962}, {1.0, 1.9999999999417923}, {-1.0, 0.4999999999854481}};
    for (const auto& c : exp_cases) {
        EXPECT_EQ(left(vec_exp2(splat(c.in))), c.exp2) << c.in;
        EXPECT_EQ(right(vec_exp2(splat(c.in))), c.exp2) << c.in;
    }
    struct LogCase { double in, log2; } log_cases[] = {{1.0, 0.0}, {8.0, 3.0}, {0.5, -1.0}};
    for (const auto& c : log_cases) EXPECT_EQ(left(vec_log2(splat(c.in))), c.log2) << c.in;
}

TEST(MathKernel, SineFigures) {
    RenderFpEnv env;
    EXPECT_EQ(left(vec_sin(splat(0.0))), 0.0);
    const double just_above = left(vec_sin(splat(3.141592653589793)));
    EXPECT_LT(just_above, 0.0);
    EXPECT_GT(just_above, -1e-6);
    EXPECT_NEAR(left(vec_sin(splat(3.141592653589793 / 6))), 0.5, 1e-6);
    EXPECT_NEAR(left(vec_sin(splat(3.141592653589793 / 2))), 1.0, 1e-9);
}

// Oscillators take the sine of angles within one turn without reducing
// them: from -0 to 2 pi that must give vec_sin's bits, in the render's
// rounding and in the default one, at the ends, around the half turn, where
// r / 2 pi rounds up to 1, and everywhere between.
TEST(MathKernel, SineOfOneTurnNeedsNoReduction) {
    const double tau = 6.283185307169333, pi = 3.1415926535846666;
    std::vector<double> angles = {-0.0, 0.0, 5e-324, 1e-300, pi, std::nextafter(pi, 0.0), std::nextafter(pi, 7.0),
                                  tau, std::nextafter(tau, 0.0), 1.0, 3.0, 4.0};
    double a = tau;
    for (int i = 0; i < 64; ++i) angles.push_back(a = std::nextafter(a, 0.0));
    for (int i = 0; i <= 100000; ++i) angles.push_back(tau * i / 100000);
    auto same = [](StereoPair a, StereoPair b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    for (const bool render : {true, false}) {
        std::optional<RenderFpEnv> env;
        if (render) env.emplace();
        for (size_t i = 0; i + 1 < angles.size(); ++i) {
            const StereoPair r = pair(angles[i], angles[i + 1]);
            ASSERT_TRUE(same(vec_sin_of_turn(r), vec_sin(r))) << angles[i] << " " << angles[i + 1] << " render "
                                                               << render;
        }
    }
}

TEST(MathKernel, DetunePairLanesDiffer) {
    StereoPair p = detune_pair();
    EXPECT_EQ(left(p), 0.998845100402832);
    EXPECT_EQ(right(p), 1.0 / 0.998845100402832);  // rounded to nearest, as built
}

TEST(RenderFpEnv, RoundsTowardZeroAndTruncates) {
    volatile double tenth = 0.1;
    volatile double a = 2.7, b = -2.7;
    float below;
    int ti, tn;
    {
        RenderFpEnv env;
        __m128 f = _mm_cvtpd_ps(_mm_set1_pd(tenth));
        below = _mm_cvtss_f32(f);
        ti = _mm_cvtsd_si32(_mm_set_sd(a));
        tn = _mm_cvtsd_si32(_mm_set_sd(b));
    }
    EXPECT_EQ(below, std::nextafter(0.1f, 0.0f));
    EXPECT_LT(static_cast<double>(below), 0.1);
    EXPECT_EQ(ti, 2);
    EXPECT_EQ(tn, -2);
    // Restored: the default environment rounds to nearest again.
    EXPECT_EQ(static_cast<float>(tenth), 0.1f);
}

}  // namespace
}  // namespace auralith
