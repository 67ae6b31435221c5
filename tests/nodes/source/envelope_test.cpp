// The envelope's stages, levels and alive report, lane by lane.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "nodes/source/source_kinds.h"
#include "nodes/source/source_rig.h"

namespace auralith {
namespace {

using testing::same_bits;
using testing::SourceRig;

struct Env {
    SourceRig rig;
    Ref attack, decay, sustain, release, level, env;
    Env(uint16_t word, StereoPair a, double d, double s, double r, double out_level = 1.0) {
        attack = rig.knob(a);
        decay = rig.knob(d);
        sustain = rig.knob(s);
        release = rig.knob(r);
        level = rig.knob(out_level);
        env = rig.b.probe(rig.b.node(NodeKind::Envelope, {attack, decay, sustain, release, level}, {word}));
        rig.begin();
    }
    Env(uint16_t word, double a, double d, double s, double r, double out_level = 1.0)
        : Env(word, splat(a), d, s, r, out_level) {}
    // One sample with the voice's trigger and gate as given.
    StereoPair step(double trigger, double gate) {
        rig.voice.trigger = splat(trigger);
        rig.voice.gate = splat(gate);
        return rig.step_out(env);
    }
    bool alive() { return all_lanes(rig.node(env).alive()); }
    bool dead() { return all_bits_zero(rig.node(env).alive()); }
};

// Samples per stage-time input x: the reciprocal of this.
double stage_rate(double x) {
    RenderFpEnv fp;
    const double c = x > 0.0 ? x : 0.0;
    return 1.0 / (((c * c) * c) * 418381.75 + 1.0);
}
double stage_multiplier(double r) {
    RenderFpEnv fp;
    return left(vec_exp2(splat(-10.0 * r)));
}

// Trigger on the first sample, then the gate as the pattern says ('1' high,
// '0' low, 'T' a new trigger with the gate high).
struct FigureCase {
    const char* what;
    uint16_t word;
    double attack, decay, sustain, release, level;
    const char* gates;
    std::vector<double> expected;
    const char* alive;  // 'A' alive, '.' not
};

TEST(Envelope, Figures) {
    double exp_settle;  // S - (S - 1) x multiplier, for S = 1.5 and rate 1
    {
        RenderFpEnv fp;
        volatile double m1 = stage_multiplier(1.0), S = 1.5;
        exp_settle = (1.0 - S) * m1 + S;
    }
    const FigureCase cases[] = {
        {"attack 0: 1 on the trigger sample, sustain from the second", 0, 0, 0, 0.5, 0, 1.0, "T111",
         {1.0, 0.5, 0.5, 0.5}, "AAAA"},
        {"output level scales", 0, 0, 0, 0.5, 0, 0.75, "T11", {0.75, 0.375, 0.375}, "AAA"},
        {"sustain above 1, linear", 0, 0, 0, 1.5, 0, 1.0, "T111", {1.0, 1.5, 1.5, 1.5}, "AAAA"},
        {"sustain above 1, exponential", kEnvExponential, 0, 0, 1.5, 0, 1.0, "T111",
         {1.0, exp_settle, 1.5, 1.5}, "AAAA"},
        {"sustain 0 ends the voice while the key is held", 0, 0, 0, 0.0, 0, 1.0, "T111", {1.0, 0.0, 0.0, 0.0},
         "A..."},
        {"release 0 falls to 0 at once", 0, 0, 0, 0.5, 0, 1.0, "T1100", {1.0, 0.5, 0.5, 0.0, 0.0}, "AAA.."},
        {"trigger with the gate low stays silent", 0, 0, 0, 0.5, 0, 1.0, "t000", {0.0, 0.0, 0.0, 0.0}, "...."},
        {"never triggered", 0, 0, 0, 0.5, 0, 1.0, "0000", {0.0, 0.0, 0.0, 0.0}, "...."},
        {"retrigger restarts the attack", 0, 0, 0, 0.5, 0, 1.0, "T1T1", {1.0, 0.5, 1.0, 0.5}, "AAAA"},
    };
    for (const FigureCase& c : cases) {
        Env e(c.word, c.attack, c.decay, c.sustain, c.release, c.level);
        const std::string gates = c.gates, alive = c.alive;
        for (size_t n = 0; n < gates.size(); ++n) {
            const double trigger = (gates[n] == 'T' || gates[n] == 't') ? 1.0 : 0.0;
            const double gate = (gates[n] == '1' || gates[n] == 'T') ? 1.0 : 0.0;
            const StereoPair y = e.step(trigger, gate);
            EXPECT_EQ(left(y), c.expected[n]) << c.what << " sample " << n;
            EXPECT_EQ(right(y), c.expected[n]) << c.what << " sample " << n;
            EXPECT_EQ(alive[n] == 'A' ? e.alive() : e.dead(), true) << c.what << " sample " << n;
        }
    }
}

TEST(Envelope, AliveThroughAnAttackThatStartsBelowTheThreshold) {
    Env e(0, 1.0, 0, 0.5, 0);  // about 9.5 s of attack
    for (int n = 0; n < 5; ++n) {
        const StereoPair y = e.step(n == 0 ? 1 : 0, 1);
        EXPECT_LT(left(y), k::two_pow_minus_16) << n;
        EXPECT_GT(left(y), 0.0) << n;
        EXPECT_TRUE(e.alive()) << n;
    }
}

TEST(Envelope, ReleaseStartsFromAPartialAttack) {
    for (uint16_t word : {uint16_t{0}, kEnvExponential}) {
        SCOPED_TRACE(word);
        const double attack = 0.05, release = 0.02;
        Env e(word, attack, 0, 0.5, release);
        StereoPair v = e.step(1, 1);
        for (int n = 1; n < 10; ++n) v = e.step(0, 1);
        const double partial = left(v);
        EXPECT_NEAR(partial, 10 * stage_rate(attack), 1e-12);
        const double r = stage_rate(release);
        const double first = left(e.step(0, 0));
        {
            RenderFpEnv fp;
            const double expected = word == 0 ? partial - partial * r : partial * stage_multiplier(r);
            EXPECT_EQ(first, expected);
        }
        if (word == 0) {
            // Linear: 1/r samples from wherever it began, then silence.
            int samples = 1;
            double y = first;
            while (y > 0.0 && samples < 100) {
                y = left(e.step(0, 0));
                ++samples;
            }
            EXPECT_NEAR(samples, 1.0 / r, 1.0);
            EXPECT_TRUE(e.dead());
        }
    }
}

TEST(Envelope, GateHighAgainWithoutTriggerHoldsTheRelease) {
    Env e(0, 0, 0, 0.5, 0.05);
    e.step(1, 1);
    e.step(0, 1);
    e.step(0, 0);
    const StereoPair held = e.step(0, 0);
    EXPECT_GT(left(held), 0.0);
    EXPECT_LT(left(held), 0.5);
    for (int n = 0; n < 5; ++n) EXPECT_TRUE(same_bits(e.step(0, 1), held));
}

TEST(Envelope, ExponentialDecayShrinksTheDistanceToSustainBySteadySteps) {
    const double decay = 0.05, S = 0.25;
    Env e(kEnvExponential, 0, decay, S, 0);
    const double m = stage_multiplier(stage_rate(decay));
    double previous = left(e.step(1, 1)) - S;
    EXPECT_EQ(previous, 1.0 - S);
    for (int n = 0; n < 40; ++n) {
        const double distance = left(e.step(0, 1)) - S;
        EXPECT_NEAR(distance / previous, m, 1e-9) << n;
        previous = distance;
    }
}

TEST(Envelope, LinearDecayTakesItsStageTime) {
    const double decay = 0.05, S = 0.25;
    Env e(0, 0, decay, S, 0);
    e.step(1, 1);
    int samples = 0;
    while (left(e.step(0, 1)) > S && samples < 200) ++samples;
    EXPECT_NEAR(samples, 1.0 / stage_rate(decay), 1.5);
}

TEST(Envelope, DecibelLevelFollowsInputFourAtControlRate) {
    struct Case {
        double in4, gain;
    } cases[] = {{0.75, 1.0}, {0.75 + 6.0 / 128, 2.0}, {0.75 - 12.0 / 128, 0.25}};
    for (const Case& c : cases) {
        // Sustain 1: the value stays 1 and the output is the level.
        Env e(kEnvDecibelLevel, 0, 0, 1.0, 0, c.in4);
        const double y = left(e.step(1, 1));
        EXPECT_NEAR(y, c.gain, 2e-5 * c.gain) << c.in4;
        RenderFpEnv fp;
        EXPECT_EQ(y, left(vec_exp2(splat(((c.in4 - 0.75) * 128.0) / 6.0)))) << c.in4;
    }
    Env e(0, 0, 0, 1.0, 0, 0.5);
    e.step(1, 1);
    e.rig.set(e.level, 0.25);
    for (int n = 1; n < 16; ++n) EXPECT_EQ(left(e.step(0, 1)), 0.5) << n;
    EXPECT_EQ(left(e.step(0, 1)), 0.25);  // sample clock 17
}

TEST(Envelope, LanesRunTheirOwnStages) {
    // Left attacks at once, right over about 53 samples.
    Env e(0, pair(0.0, 0.05), 0, 0.5, 0);
    StereoPair y = e.step(1, 1);
    EXPECT_EQ(left(y), 1.0);
    EXPECT_LT(right(y), 0.1);
    y = e.step(0, 1);
    EXPECT_EQ(left(y), 0.5);  // left sustains, right still attacks
    // While only the left lane sustains it keeps the level its decay ended at.
    e.rig.set(e.sustain, 0.25);
    for (int n = 0; n < 10; ++n) EXPECT_EQ(left(e.step(0, 1)), 0.5);
    int n = 0;
    while (right(e.step(0, 1)) != 0.25 && n < 100) ++n;
    // Right has attacked, decayed at rate 1 and sustains: both follow input 2.
    y = e.step(0, 1);
    EXPECT_TRUE(same_bits(y, splat(0.25)));
    e.rig.set(e.sustain, 0.375);
    EXPECT_TRUE(same_bits(e.step(0, 1), splat(0.375)));
}

TEST(Envelope, OutsideAVoiceItStaysSilent) {
    Env e(0, 0, 0, 0.5, 0);
    e.rig.engine->current_voice = &e.rig.engine->idle_voice;
    for (int n = 0; n < 20; ++n) {
        EXPECT_TRUE(same_bits(e.rig.step_out(e.env), zero_pair()));
        EXPECT_TRUE(e.dead());
    }
}

// step_envelope's shortcuts for samples where both lanes share a stage,
// sample by sample against the general stage machine. Random notes: mostly
// both lanes triggered and released together with the same stage times,
// sometimes one lane alone, late or with times of its own.
TEST(Envelope, ShortcutsMatchTheGeneralStageMachine) {
    const uint16_t words[] = {0, kEnvExponential, kEnvDecibelLevel, kEnvExponential | kEnvDecibelLevel};
    for (uint16_t word : words) {
        for (unsigned seed = 1; seed <= 3; ++seed) {
            std::mt19937 rng(seed * 7919u + word);
            auto chance = [&](int one_in) { return rng() % one_in == 0; };
            auto uniform = [&](double lo, double hi) {
                return lo + (hi - lo) * std::uniform_real_distribution<double>(0.0, 1.0)(rng);
            };
            // Some notes have inputs out of all range, which NaN values and
            // infinities inside the stage machine come from.
            const double inf = std::numeric_limits<double>::infinity();
            const double wild[] = {inf, std::numeric_limits<double>::quiet_NaN(), 1e300, -inf};
            bool wild_note = false;
            auto input = [&](double lo, double hi) {
                const double l = wild_note && chance(2) ? wild[rng() % 2] : uniform(lo, hi);
                return chance(5) ? pair(l, uniform(lo, hi)) : splat(l);
            };
            Env e(word, 0.05, 0.06, 0.5, 0.07, 0.8);
            Node shadow = e.rig.node(e.env);  // the same node, stepped by the general machine
            int shared_stage[4] = {};  // samples with both lanes attacking, decaying, sustaining, releasing
            // First some notes whose stage times and sustain leave an infinite
            // or NaN step or value: attack, decay, sustain, release.
            const double fixed_notes[][4] = {
                {0, inf, inf, 0.05}, {0, 0.05, inf, inf}, {0, inf, 1e300, inf}, {0, 0.05, 1e300, 0.05}};
            int sample = 0;
            for (int note = 0; sample < 8000; ++note) {
                wild_note = chance(4);
                // A long attack (about 9.5 s) keeps the value below 2^-16 for a few samples.
                e.rig.set(e.attack, chance(8) ? splat(1.0) : input(-0.02, 0.08));
                e.rig.set(e.decay, input(-0.02, 0.09));
                e.rig.set(e.sustain, input(-0.2, 1.3));
                e.rig.set(e.release, input(-0.1, 0.1));
                if (note < 4) {
                    const double* times = fixed_notes[note];
                    e.rig.set(e.attack, times[0]);
                    e.rig.set(e.decay, times[1]);
                    e.rig.set(e.sustain, times[2]);
                    e.rig.set(e.release, times[3]);
                }
                if (chance(4)) e.rig.set(e.level, uniform(0.5, 1.0));
                const int hold = 20 + static_cast<int>(rng() % 500), release = 20 + static_cast<int>(rng() % 400);
                const int lane_apart = static_cast<int>(rng() % 2);
                const bool both_triggered = !chance(6);
                const int late_release = chance(5) ? static_cast<int>(rng() % 60) : 0;
                for (int t = 0; t < hold + release; ++t, ++sample) {
                    double trigger[2], gate[2];
                    for (int lane = 0; lane < 2; ++lane) {
                        trigger[lane] = t == 0 && (both_triggered || lane == lane_apart) ? 1.0 : 0.0;
                        gate[lane] = t < hold + (lane == lane_apart ? late_release : 0) ? 1.0 : 0.0;
                    }
                    if (note >= 4 && chance(60)) e.rig.set(e.sustain, input(-0.2, 1.3));
                    e.rig.voice.trigger = pair(trigger[0], trigger[1]);
                    e.rig.voice.gate = pair(gate[0], gate[1]);
                    e.rig.step();

                    const Node& node = e.rig.node(e.env);
                    shadow.stamp = node.stamp;
                    {
                        RenderFpEnv fp;
                        step_envelope_general(shadow, *e.rig.engine);
                    }
                    const std::string where = "word " + std::to_string(word) + " seed " + std::to_string(seed) +
                                              " sample " + std::to_string(sample);
                    ASSERT_TRUE(same_bits(node.output, shadow.output)) << where;
                    for (int slot = 0; slot < 7; ++slot)  // alive and the envelope's six
                        ASSERT_TRUE(same_bits(node.state[slot], shadow.state[slot])) << where << " slot " << slot;
                    const double stages[4] = {0.5, 1.0, 2.0, 10.0};
                    for (int i = 0; i < 4; ++i)
                        if (left(node.state[1]) == stages[i] && right(node.state[1]) == stages[i]) ++shared_stage[i];
                }
            }
            for (int i = 0; i < 4; ++i) EXPECT_GT(shared_stage[i], 10) << "stage " << i << " word " << word;
        }
    }
}

}  // namespace
}  // namespace auralith
