// The levels of a rendered song: peaks, loudness and clipping, for the player and the song compiler.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace auralith {

struct Levels {
    double sample_peak = 0;          // largest |sample|, 1 is full scale
    double true_peak = 0;            // largest |signal| between samples too (4x oversampled), linear
    double integrated_lufs = 0;      // integrated loudness; -inf for silence
    uint64_t clipped_frames = 0;     // frames with a sample past full scale
    std::string error;               // empty when measured
};

// Measures interleaved stereo frames at 44100 Hz handed over piece by piece,
// in order, so a song can be measured while it renders.
class LevelMeter {
public:
    LevelMeter();
    ~LevelMeter();
    LevelMeter(const LevelMeter&) = delete;
    LevelMeter& operator=(const LevelMeter&) = delete;

    void add(const float* frames, uint64_t frame_count);
    // The levels of everything added.
    Levels finish();

private:
    struct Loudness;
    Levels levels_;
    std::unique_ptr<Loudness> loudness_;  // null once it has failed or in a build without it
};

// Measures `frame_count` interleaved stereo frames at 44100 Hz.
Levels measure_levels(const float* frames, uint64_t frame_count);

// "Levels: sample peak -0.6 dBFS, true peak -1.0 dBTP, loudness -16.2 LUFS, 0 clipped frames"
std::string levels_line(const Levels& levels);

// One warning line when the saved song would clip (frames past full scale,
// or a true peak above 0 dBTP), otherwise empty. `what` names the song.
std::string clipping_warning(const Levels& levels, const std::string& what);

// 20 log10(x), -inf for 0.
double to_decibels(double linear);

}  // namespace auralith
