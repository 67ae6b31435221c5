// A song's own events as live events, at the frames and in the order its offline render plays them.
#include "live/song_events.h"

#include <algorithm>

#include "song/little_endian.h"

namespace auralith {

std::vector<TimedLiveEvent> song_events(const SongImage& song) {
    struct Keyed {
        TimedLiveEvent timed;
        uint32_t track;
    };
    std::vector<Keyed> all;
    const std::vector<uint8_t> events = decode_events(song.sequence.coded);
    const uint32_t spt = song.sequence.samples_per_tick;
    size_t at = 0;
    for (uint32_t track = 0; at + 4 <= events.size(); ++track) {
        const uint32_t header = get_u32(&events[at]);
        at += 4;
        if (header == kEndMarker) break;
        const TrackHeader h = split_track_header(header);
        const uint32_t n = h.event_count;
        if (at + size_t{n} * track_planes(h.kind) > events.size()) break;
        const uint8_t* planes = &events[at];
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t tick = planes[i] + 256u * planes[n + i] + 65536u * planes[2 * n + i];
            const uint32_t frame = tick * spt;  // wraps at 32 bits like the sequencer's times
            if (frame >= song.sequence.song_length) continue;
            LiveEvent e{0, LiveEvent::Control, static_cast<uint8_t>(h.channel), 0, 0, 0};
            if (h.kind == static_cast<uint32_t>(TrackKind::Controller)) {
                e.number = static_cast<uint8_t>(h.controller);
                e.value = planes[3 * n + i];
            } else {
                const bool on = h.kind == static_cast<uint32_t>(TrackKind::NoteOn);
                e.kind = on ? LiveEvent::NoteOn : LiveEvent::NoteOff;
                e.number = planes[3 * n + i];
                e.value = on ? planes[4 * n + i] : 0;
            }
            all.push_back({{frame, e}, track});
        }
        at += size_t{n} * track_planes(h.kind);
    }
    // The sequencer sweeps a tick's tracks in list order, each track's due events in turn.
    std::stable_sort(all.begin(), all.end(), [](const Keyed& a, const Keyed& b) {
        return a.timed.frame != b.timed.frame ? a.timed.frame < b.timed.frame : a.track < b.track;
    });
    std::vector<TimedLiveEvent> out;
    out.reserve(all.size());
    for (const Keyed& k : all) out.push_back(k.timed);
    return out;
}

}  // namespace auralith
