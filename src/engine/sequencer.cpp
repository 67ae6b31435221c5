// The sequencer: the song's event tracks, swept tick by tick into the instruments.
#include "engine/engine.h"
#include "nodes/voice/note_event.h"
#include "song/little_endian.h"

namespace auralith {

// Appends four 0xFF bytes after the decoded tracks, so advance_track reads a final header there
// instead of running off the end. A next time of 0xFFFFFFFF means "not computed yet".
void Engine::start_sequence() {
    events_ = decode_events(song_.sequence.coded);
    const uint8_t marker[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    events_.insert(events_.end(), marker, marker + 4);
    tempo_pair = splat(static_cast<double>(song_.sequence.tempo));
    track_next_event_.assign(kMaxTracks, 0);
    track_next_time_.assign(kMaxTracks, 0xFFFFFFFFu);
    lay_out_graph();
    started_ = true;
}

void Engine::note_event(int channel, int note, int velocity, bool note_on) {
    auralith::note_event(*this, channel, note, velocity, note_on);
}

void Engine::controller_event(int channel, int controller, int value) {
    // One slot per controller, 128 per channel; the value is divided by k::one_28 and stored in
    // both lanes.
    controllers[channel * 128 + controller] = splat(static_cast<double>(value)) / splat(k::one_28);
}

// Every call starts again at the first track and visits each track once, in stored order, until
// advance_track reaches the end header.
void Engine::fire_due_events(uint32_t position) {
    event_cursor_ = 0;
    track_index_ = 0;
    while (advance_track(position)) {
    }
}

bool Engine::advance_track(uint32_t position) {
    const uint32_t header = get_u32(&events_[event_cursor_]);
    event_cursor_ += 4;
    if (header == kEndMarker) return false;
    const TrackHeader h = split_track_header(header);
    const uint8_t* planes = &events_[event_cursor_];
    const uint32_t n = h.event_count;
    const uint32_t spt = song_.sequence.samples_per_tick;
    auto event_time = [&](uint32_t i) {
        // A tick is stored as three byte planes (low, middle, high), each n bytes long. For
        // example, bytes 0x10, 0x02, 0x00 give tick 528, which is then multiplied by
        // samples_per_tick.
        uint32_t tick = planes[i] + 256u * planes[n + i] + 65536u * planes[2 * n + i];
        return tick * spt;  // wraps at 32 bits like the stored times
    };
    uint32_t i = track_next_event_[track_index_];
    if (i < n) {
        if (track_next_time_[track_index_] == 0xFFFFFFFFu) track_next_time_[track_index_] = event_time(i);
        // Fires every event due by this position, so one call can fire several events from the
        // same track.
        while (track_next_time_[track_index_] <= position) {
            const uint8_t value = planes[3 * n + i];
            if (h.kind == static_cast<uint32_t>(TrackKind::Controller)) {
                controller_event(static_cast<int>(h.channel), static_cast<int>(h.controller), value);
            } else {
                const bool on = h.kind == static_cast<uint32_t>(TrackKind::NoteOn);
                // Only NoteOn tracks have a velocity plane at 4n. Any other note track sends
                // velocity 0 as a note off.
                const int velocity = on ? planes[4 * n + i] : 0;
                note_event(static_cast<int>(h.channel), value, velocity, on);
            }
            ++i;
            track_next_event_[track_index_] = i;
            // Stops before event_time(n), which would read past this track's planes.
            if (i >= n) break;
            track_next_time_[track_index_] = event_time(i);
        }
    }
    // Skips all of this track's planes however many events fired, so the cursor lands on the next
    // header.
    event_cursor_ += n * track_planes(h.kind);
    ++track_index_;
    return true;
}

}  // namespace auralith
