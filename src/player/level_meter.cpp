// The levels of a rendered song: peaks, loudness and clipping, for the player and the song compiler.
#include "player/level_meter.h"

#if AURALITH_SOUND_LIBRARIES
#include <ebur128.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace auralith {

namespace {

#if AURALITH_SOUND_LIBRARIES
struct CloseMeter {
    // ebur128_destroy takes the address of the pointer, which is why the deleter passes &state.
    void operator()(ebur128_state* state) const { ebur128_destroy(&state); }
};
#endif

std::string decibels_text(double db) {
    // Silence measures -inf. It is written as a word here instead of relying on what snprintf
    // would print.
    if (std::isinf(db)) return db < 0 ? "-inf" : "+inf";
    char text[32];
    // The sign is always shown and one decimal is kept: -0.56 prints as "-0.6".
    std::snprintf(text, sizeof text, "%+.1f", db);
    return text;
}

}  // namespace

// For example, 0.5 gives about -6.02. Zero and negative values give -inf.
double to_decibels(double linear) { return linear > 0 ? 20.0 * std::log10(linear) : -INFINITY; }

#if AURALITH_SOUND_LIBRARIES
struct LevelMeter::Loudness {
    // Two channels at 44100 Hz, set up for both integrated loudness and true peak. If init fails,
    // the pointer is left null.
    std::unique_ptr<ebur128_state, CloseMeter> meter{ebur128_init(2, 44100, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK)};
};

LevelMeter::LevelMeter() : loudness_(std::make_unique<Loudness>()) {
    // The failure is recorded in levels_.error and the meter is dropped, so add and finish skip
    // the library from then on.
    if (loudness_->meter == nullptr) {
        levels_.error = "the loudness meter could not start";
        loudness_.reset();
    }
}
#else
struct LevelMeter::Loudness {};

// Without the library only the sample peak and clip count are measured. true_peak and
// integrated_lufs stay at 0.
LevelMeter::LevelMeter() { levels_.error = "this build has no loudness meter (libebur128)"; }
#endif

LevelMeter::~LevelMeter() = default;

void LevelMeter::add(const float* frames, uint64_t frame_count) {
    for (uint64_t i = 0; i < frame_count; ++i) {
        // Peaks and clipped frames are counted even after the loudness meter has failed.
        const double left = std::fabs(frames[2 * i]), right = std::fabs(frames[2 * i + 1]);
        levels_.sample_peak = std::fmax(levels_.sample_peak, std::fmax(left, right));
        // A frame counts once even when both channels clip. A sample of exactly 1.0 does not
        // count.
        if (left > 1.0 || right > 1.0) ++levels_.clipped_frames;
    }
#if AURALITH_SOUND_LIBRARIES
    if (loudness_ == nullptr) return;
    // In pieces of a second at most, so the meter's own buffers stay small.
    constexpr uint64_t kPiece = 44100;
    for (uint64_t at = 0; at < frame_count; at += kPiece) {
        // For example, 100000 frames go in as pieces of 44100, 44100 and 11800.
        const uint64_t n = std::min(kPiece, frame_count - at);
        if (ebur128_add_frames_float(loudness_->meter.get(), frames + 2 * at, static_cast<size_t>(n)) !=
            EBUR128_SUCCESS) {
            levels_.error = "the loudness meter failed";
            // After a failure, later calls to add count only peaks and clips.
            loudness_.reset();
            return;
        }
    }
#endif
}

Levels LevelMeter::finish() {
#if AURALITH_SOUND_LIBRARIES
    if (loudness_ == nullptr) return levels_;
    ebur128_state* meter = loudness_->meter.get();
    for (unsigned channel = 0; channel < 2; ++channel) {
        double peak = 0;
        // A channel whose query fails does not contribute to the true peak.
        if (ebur128_true_peak(meter, channel, &peak) == EBUR128_SUCCESS)
            levels_.true_peak = std::fmax(levels_.true_peak, peak);
    }
    // The true peak is never below the samples themselves.
    levels_.true_peak = std::fmax(levels_.true_peak, levels_.sample_peak);
    // Loudness that cannot be computed is reported as -inf.
    if (ebur128_loudness_global(meter, &levels_.integrated_lufs) != EBUR128_SUCCESS)
        levels_.integrated_lufs = -INFINITY;
#endif
    return levels_;
}

Levels measure_levels(const float* frames, uint64_t frame_count) {
    LevelMeter meter;
    meter.add(frames, frame_count);
    return meter.finish();
}

std::string levels_line(const Levels& levels) {
    return "Levels: sample peak " + decibels_text(to_decibels(levels.sample_peak)) + " dBFS, true peak " +
           decibels_text(to_decibels(levels.true_peak)) + " dBTP, loudness " +
           decibels_text(levels.integrated_lufs) + " LUFS, " + std::to_string(levels.clipped_frames) +
           (levels.clipped_frames == 1 ? " clipped frame" : " clipped frames");
}

std::string clipping_warning(const Levels& levels, const std::string& what) {
    const double true_peak_db = to_decibels(levels.true_peak);
    // A warning is given only for clipped frames or a true peak strictly above 0 dBTP. A true peak
    // of exactly 1.0 (0 dB) with no clipped frames gives no warning.
    if (levels.clipped_frames == 0 && !(true_peak_db > 0)) return {};
    std::string line = "warning: " + what + " clips: ";
    // The frame count appears in the warning only when some frames clipped.
    if (levels.clipped_frames > 0) line += std::to_string(levels.clipped_frames) + " frames past full scale, ";
    return line + "true peak " + decibels_text(true_peak_db) + " dBTP (lower the master or channel volumes)";
}

}  // namespace auralith
