// The progress bar: one "#" per seventieth of the song played.
#pragma once

#include <cstdint>

#include "platform/audio_output.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/escape_key.h"

namespace auralith {

inline constexpr uint64_t kPollMs = 128;  // between two position queries
inline constexpr int kMaxMarks = 70;
// Queries without movement after which a device counts as stopped (about 10 s).
inline constexpr int kStallPolls = 80;

// Decides, query by query, when a mark is due.
class ProgressMarks {
public:
    explicit ProgressMarks(uint64_t song_length);

    // True when `position` has moved at least a seventieth of the song past
    // the position of the last mark (0 before the first). The mark is then set
    // to `position` itself, so later marks keep the overshoot; one query
    // draws at most one mark, and the bar never grows past 70 marks.
    bool update(uint64_t position);
    int marks() const { return marks_; }
    uint64_t frames_per_mark() const { return frames_per_mark_; }

private:
    uint64_t frames_per_mark_;
    uint64_t last_mark_ = 0;
    int marks_ = 0;
};

enum class ProgressEnd { Played, Escape, DeviceStopped };

// Polls the device every 128 ms and draws marks on `marks` (none when null)
// until the device reports the whole song played or Escape is pressed.
// Escape is checked after each wait, so a key held at the start ends the
// display after one wait; playback itself goes on. A device that has stopped,
// or whose position has not moved for kStallPolls queries, ends the display
// too: with no key to press (input from a file) it would otherwise never end.
ProgressEnd show_play_progress(AudioOutput& output, EscapeKey& escape, Clock& clock, Console* marks,
                               uint64_t song_length);

}  // namespace auralith
