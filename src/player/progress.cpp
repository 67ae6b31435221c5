// The progress bar: one "#" per seventieth of the song played.
#include "player/progress.h"

namespace auralith {

// Songs shorter than 70 frames would give a step of 0, which would draw a mark
// at every query, forever without a device: the step is at least one frame.
ProgressMarks::ProgressMarks(uint64_t song_length)
    : frames_per_mark_(song_length / kMaxMarks > 0 ? song_length / kMaxMarks : 1) {}

bool ProgressMarks::update(uint64_t position) {
    if (marks_ >= kMaxMarks) return false;
    if (position - last_mark_ < frames_per_mark_) return false;
    last_mark_ = position;
    ++marks_;
    return true;
}

ProgressEnd show_play_progress(AudioOutput& output, EscapeKey& escape, Clock& clock, Console* marks,
                               uint64_t song_length) {
    ProgressMarks bar(song_length);
    uint64_t position;
    uint64_t moved_from = 0;
    int still_polls = 0;
    bool stopped;
    bool escaped = false;
    do {
        // Asked before the position, so a stop found here comes with the
        // position that the stream reached.
        stopped = output.stopped();
        position = output.position();
        if (bar.update(position) && marks != nullptr) marks->write("#");
        still_polls = position == moved_from ? still_polls + 1 : 0;
        moved_from = position;
        stopped = stopped || still_polls >= kStallPolls;
        clock.sleep_ms(kPollMs);
    } while (position < song_length && !stopped && !(escaped = escape.pressed()));
    if (position >= song_length) return ProgressEnd::Played;
    return escaped ? ProgressEnd::Escape : ProgressEnd::DeviceStopped;
}

}  // namespace auralith
