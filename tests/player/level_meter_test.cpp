// The levels line against signals whose peaks and loudness are known.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "player/level_meter.h"

namespace auralith {
namespace {

// Stereo frames of a sine, the same on both channels.
std::vector<float> sine(double amplitude, double cycles_per_sample, double phase, size_t frames) {
    std::vector<float> out(2 * frames);
    for (size_t i = 0; i < frames; ++i) {
        const float s = static_cast<float>(amplitude * std::sin(2 * M_PI * cycles_per_sample * static_cast<double>(i) + phase));
        out[2 * i] = out[2 * i + 1] = s;
    }
    return out;
}

TEST(LevelMeter, FindsTheTruePeakBetweenTheSamples) {
    // A quarter of the sample rate at 45 degrees: every sample is at 0.707 of
    // the waveform's peak, so the samples read 3 dB below the true peak.
    const std::vector<float> frames = sine(1.0, 0.25, M_PI / 4, 44100 * 5);
    const Levels levels = measure_levels(frames.data(), frames.size() / 2);
    ASSERT_EQ(levels.error, "");
    EXPECT_NEAR(to_decibels(levels.sample_peak), -3.01, 0.01);
    EXPECT_NEAR(to_decibels(levels.true_peak), 0.0, 0.3);
    EXPECT_EQ(levels.clipped_frames, 0u);
}

TEST(LevelMeter, LoudnessOfAFullScaleSineIsKnown) {
    // A 997 Hz sine of amplitude 0.1 (-20 dBFS) on both channels: -20 LUFS.
    const std::vector<float> frames = sine(0.1, 997.0 / 44100, 0, 44100 * 5);
    const Levels levels = measure_levels(frames.data(), frames.size() / 2);
    EXPECT_NEAR(levels.integrated_lufs, -20.0, 0.2);
    EXPECT_EQ(levels_line(levels).rfind("Levels: sample peak -20.0 dBFS, true peak ", 0), 0u) << levels_line(levels);
    EXPECT_NE(levels_line(levels).find(" dBTP, loudness -20."), std::string::npos) << levels_line(levels);
    EXPECT_EQ(clipping_warning(levels, "x"), "");
}

TEST(LevelMeter, CountsClippedFramesAndWarns) {
    const struct {
        const char* what;
        std::vector<float> frames;
        uint64_t clipped;
        bool warns;
    } cases[] = {
        {"silence", std::vector<float>(2000, 0.0f), 0, false},
        {"three frames past full scale", [] {
             std::vector<float> f(2000, 0.1f);
             f[10] = 1.5f;        // left of frame 5
             f[11] = -1.2f;       // right of the same frame
             f[101] = -1.01f;     // right of frame 50
             f[500] = 2.7f;
             return f;
         }(), 3, true},
        {"a sine at -1 dBFS", sine(0.89, 997.0 / 44100, 0, 44100), 0, false},
        {"samples within, true peak above", sine(1.0, 0.25, M_PI / 4, 44100), 0, true},
    };
    for (const auto& c : cases) {
        const Levels levels = measure_levels(c.frames.data(), c.frames.size() / 2);
        EXPECT_EQ(levels.clipped_frames, c.clipped) << c.what;
        const std::string warning = clipping_warning(levels, "song.yaml");
        EXPECT_EQ(!warning.empty(), c.warns) << c.what << ": " << warning;
        if (c.warns) {
            EXPECT_EQ(warning.rfind("warning: song.yaml clips: ", 0), 0u) << warning;
        }
    }
    const Levels silence = measure_levels(cases[0].frames.data(), 1000);
    EXPECT_EQ(levels_line(silence), "Levels: sample peak -inf dBFS, true peak -inf dBTP, loudness -inf LUFS, 0 clipped frames");
}

// A song measured while it renders arrives in pieces of any size.
TEST(LevelMeter, PiecesMeasureAsTheWhole) {
    std::vector<float> frames = sine(0.7, 997.0 / 44100, 0, 44100 * 3);
    frames[2 * 50000] = 1.25f;  // one clipped frame
    const uint64_t count = frames.size() / 2;
    const Levels whole = measure_levels(frames.data(), count);
    for (const uint64_t piece : {uint64_t{1}, uint64_t{4096}, uint64_t{44100 + 7}}) {
        LevelMeter meter;
        for (uint64_t at = 0; at < count; at += piece) meter.add(frames.data() + 2 * at, std::min(piece, count - at));
        const Levels pieces = meter.finish();
        EXPECT_EQ(levels_line(pieces), levels_line(whole)) << "pieces of " << piece;
        EXPECT_EQ(pieces.true_peak, whole.true_peak) << "pieces of " << piece;
        EXPECT_EQ(pieces.integrated_lufs, whole.integrated_lufs) << "pieces of " << piece;
    }
}

}  // namespace
}  // namespace auralith
