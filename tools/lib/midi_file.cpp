// A standard MIDI file (format 0 or 1) read into timed messages: every message at its time in seconds through the whole tempo map.
#include "midi_file.h"

#include <algorithm>
#include <map>

#include "source_values.h"
#include "song/song_file.h"

namespace auralith::authoring {

namespace {

// Thrown by the helpers below and caught only in read_midi_file, which turns it into the file's
// error line, so it never leaves this file.
struct MidiError {
    std::string message;
};

// Every check in the reader ends here, so parsing stops at the first problem found.
[[noreturn]] void bad(const std::string& message) { throw MidiError{message}; }

// Offsets in messages count from the start of the whole file, not from the start of the track.
std::string at_byte(size_t pos) { return " (byte " + std::to_string(pos) + ")"; }

// One event at its time in file ticks, before the tempo map gives it seconds.
struct TickedEvent {
    // Absolute ticks from the file's start, summed from the track's delta times.
    uint64_t time;
    int track;
    // An End event marks where a track stops, so that the song length covers it. A Tempo event
    // carries its value in tempo and no channel bytes.
    enum class Type { Message, Tempo, End } type;
    uint8_t status, data1, data2;
    uint32_t tempo;  // microseconds per quarter note
};

// A bounds-checked cursor over one track chunk [begin, end) of the file bytes. It holds a
// reference to the bytes, so it must not outlive them. pos_ never passes end_, because only byte()
// and skip() move it and both check first.
class Reader {
public:
    Reader(const std::vector<uint8_t>& bytes, size_t begin, size_t end, int track)
        : bytes_(bytes), pos_(begin), end_(end), which_("track " + std::to_string(track + 1)) {}

    bool done() const { return pos_ >= end_; }
    size_t position() const { return pos_; }
    const std::string& which() const { return which_; }

    uint8_t byte() {
        if (pos_ >= end_) bad(which_ + " ends inside an event" + at_byte(pos_));
        return bytes_[pos_++];
    }

    // Reads a variable-length number: seven bits per byte, with the high bit set on all but the
    // last byte, four bytes at most. For example, 0x81 0x00 gives (1 << 7) | 0 = 128.
    uint32_t varlen() {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const uint8_t b = byte();
            value = (value << 7) | (b & 0x7F);
            if ((b & 0x80) == 0) return value;
        }
        bad(which_ + " has a number longer than four bytes" + at_byte(pos_));
    }

    void skip(uint32_t n) {
        // Compared as a remaining count rather than as pos_ + n, so a huge length cannot wrap
        // around.
        if (n > end_ - pos_) bad(which_ + " ends inside an event" + at_byte(pos_));
        pos_ += n;
    }

    uint8_t data_byte() {
        const uint8_t b = byte();
        // Reports the offset of the offending byte itself, which is one behind the cursor.
        if (b & 0x80) bad(which_ + " has a status byte where a data byte belongs" + at_byte(pos_ - 1));
        return b;
    }

private:
    const std::vector<uint8_t>& bytes_;
    size_t pos_, end_;
    std::string which_;
};

// Big-endian reads; callers check that four or two bytes exist at the offset before calling.
uint32_t be32(const std::vector<uint8_t>& b, size_t at) {
    return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}
uint16_t be16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>((b[at] << 8) | b[at + 1]); }

// Latin-1 names (common in older files) become UTF-8; zero bytes are dropped.
std::string utf8_name(const std::string& raw) {
    std::string clean;
    for (char c : raw)
        if (c != '\0') clean += c;
    // A name that is already valid UTF-8 is kept as it is; only otherwise is every byte taken as
    // Latin-1.
    if (valid_utf8(clean)) return clean;
    std::string out;
    for (char c : clean) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x80) {
            out += c;
        } else {
            // A byte of 0x80 or more becomes two bytes; for example, 0xE9 becomes 0xC3 0xA9.
            out += static_cast<char>(0xC0 | (u >> 6));
            out += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return out;
}

void read_track(const std::vector<uint8_t>& bytes, size_t begin, size_t end, int track, std::vector<TickedEvent>& out,
                MidiFile& file) {
    Reader r(bytes, begin, end, track);
    uint64_t time = 0;
    // Holds the last channel status for running status; 0 means none yet. A system exclusive event
    // clears it, while meta events leave it as it is.
    uint8_t running = 0;
    while (!r.done()) {
        time += r.varlen();
        const uint8_t lead = r.byte();
        if (lead == 0xFF) {
            const uint8_t type = r.byte();
            const uint32_t length = r.varlen();
            const size_t at = r.position();
            // skip checks the length against the track's end before the text is copied from that
            // same range.
            r.skip(length);
            const std::string text(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + length));
            // End of track stops reading even if more bytes follow; the End event below is still
            // added.
            if (type == 0x2F) break;
            if (type == 0x51) {
                if (length != 3) bad(r.which() + " has a tempo event of " + std::to_string(length) + " bytes" + at_byte(at));
                // Three big-endian bytes give microseconds per quarter note; for example, 0x07
                // 0xA1 0x20 is 500000.
                const uint32_t tempo = (uint32_t{bytes[at]} << 16) | (uint32_t{bytes[at + 1]} << 8) | bytes[at + 2];
                if (tempo == 0) bad(r.which() + " sets a tempo of 0 microseconds per beat" + at_byte(at));
                out.push_back({time, track, TickedEvent::Type::Tempo, 0, 0, 0, tempo});
            } else if (type == 0x03 && track == 0 && file.title.empty()) {
                file.title = utf8_name(text);
            } else if (type == 0x02 && file.copyright.empty()) {
                file.copyright = utf8_name(text);
            }
            continue;
        }
        if (lead == 0xF0 || lead == 0xF7) {
            // Both 0xF0 and 0xF7 events carry a length and are skipped whole; they are only
            // counted.
            r.skip(r.varlen());
            running = 0;
            ++file.system_exclusive;
            continue;
        }
        if (lead > 0xF0) bad(r.which() + " holds a system message that a file cannot hold" + at_byte(r.position() - 1));
        // A data byte in place of a status repeats the last status.
        if (lead < 0x80 && running == 0)
            bad(r.which() + " has a data byte with no status before it" + at_byte(r.position() - 1));
        const uint8_t status = lead < 0x80 ? running : lead;
        running = status;
        const int type = status & 0xF0;
        // Under running status, the byte just read is already the first data byte.
        const uint8_t first = lead < 0x80 ? lead : r.data_byte();
        // Program change and channel pressure carry one data byte; every other channel message
        // carries two.
        const uint8_t second = (type == 0xC0 || type == 0xD0) ? 0 : r.data_byte();
        out.push_back({time, track, TickedEvent::Type::Message, status, first, second, 0});
    }
    // The track's end (its end-of-track event, or its last byte) counts as an event of the song.
    out.push_back({time, track, TickedEvent::Type::End, 0, 0, 0, 0});
}

// Seconds for every event through the tempo map, and the tempo that holds longest.
void place_in_time(const std::vector<TickedEvent>& events, long double seconds_per_tick_at_tempo_1,
                   long double smpte_seconds_per_tick, MidiFile& file) {
    // Until a tempo event arrives, the tempo is 500000 microseconds per quarter note.
    uint32_t tempo = 500000;
    uint64_t tick = 0;
    long double seconds = 0, tempo_since = 0;
    std::map<uint32_t, long double> held;  // tempo -> seconds it holds
    for (const TickedEvent& e : events) {
        // The span up to this event runs at the tempo in force before it, so a tempo change
        // applies only from its own tick on. With 480 ticks per quarter note and tempo 500000,
        // per_tick is 500000 / (1e6 * 480), so 480 ticks take 0.5 seconds. SMPTE timing ignores
        // tempo.
        const long double per_tick =
            smpte_seconds_per_tick > 0 ? smpte_seconds_per_tick : seconds_per_tick_at_tempo_1 * tempo;
        seconds += static_cast<long double>(e.time - tick) * per_tick;
        tick = e.time;
        if (e.type == TickedEvent::Type::Tempo) {
            // The tempo that just ended is credited with the seconds since it began.
            held[tempo] += seconds - tempo_since;
            tempo = e.tempo;
            tempo_since = seconds;
        } else if (e.type == TickedEvent::Type::Message) {
            // Only channel messages reach the output; tempo and end events only move the clock and
            // end_seconds.
            file.messages.push_back({seconds, e.status, e.data1, e.data2});
        }
        file.end_seconds = std::max(file.end_seconds, seconds);
    }
    held[tempo] += seconds - tempo_since;
    // A tempo that holds for no time (a placeholder replaced at once) never wins over one that does.
    uint32_t longest = 500000;
    long double best = -1;
    // The map runs in ascending tempo value, and only a strictly longer time replaces the best, so
    // between tempos held equally long the smaller value wins.
    for (const auto& [t, s] : held)
        if (s > best) best = s, longest = t;
    // Converts microseconds per quarter note to beats per minute: 60e6 / 500000 gives 120.
    file.tempo = static_cast<float>(60e6 / longest);
}

}  // namespace

MidiFile read_midi_file(const std::vector<uint8_t>& bytes, const std::string& name) {
    MidiFile file;
    try {
        if (bytes.size() < 14 || std::string(bytes.begin(), bytes.begin() + 4) != "MThd")
            bad("not a standard MIDI file: no MThd header (byte 0)");
        const uint32_t header_length = be32(bytes, 4);
        // The declared header length may exceed six; any extra bytes are skipped, since tracks
        // start at 8 + header_length.
        if (header_length < 6 || header_length > bytes.size() - 8) bad("the MThd header is cut short (byte 4)");
        const uint16_t format = be16(bytes, 8), tracks = be16(bytes, 10), division = be16(bytes, 12);
        if (format > 1) bad("format " + std::to_string(format) + " files (independent sequences) cannot be imported (byte 8)");
        long double seconds_per_tick_at_tempo_1 = 0;  // times microseconds per quarter note
        long double smpte_seconds_per_tick = 0;
        // With the top bit set, the high byte is a negative frame rate and the low byte is ticks
        // per frame. For 0xE728, 0xE7 is -25, giving 25 frames, and 0x28 is 40 ticks per frame, so
        // each tick is 1/1000 second. A rate of 29 stands for 30000/1001 frames a second.
        if (division & 0x8000) {
            const int fps = -static_cast<int8_t>(division >> 8), per_frame = division & 0xFF;
            if ((fps != 24 && fps != 25 && fps != 29 && fps != 30) || per_frame == 0)
                bad("the SMPTE time division is not 24, 25, 29.97 or 30 frames a second with ticks per frame (byte 12)");
            const long double rate = fps == 29 ? 30000.0L / 1001.0L : fps;
            smpte_seconds_per_tick = 1.0L / (rate * per_frame);
        } else {
            if (division == 0) bad("the time division is 0 ticks per quarter note (byte 12)");
            // Metrical timing: seconds per tick depends on the tempo, so this holds 1 / (1e6 *
            // division), to be multiplied by each tempo in microseconds.
            seconds_per_tick_at_tempo_1 = 1.0L / (1e6L * division);
        }

        std::vector<TickedEvent> events;
        size_t pos = 8 + header_length;
        int found = 0;
        // Chunks not named MTrk are stepped over and do not count toward the header's track count.
        // The loop runs until that many MTrk chunks have been read.
        while (found < tracks) {
            if (pos + 8 > bytes.size())
                bad("the file ends after " + std::to_string(found) + " of its " + std::to_string(tracks) + " tracks" +
                    at_byte(bytes.size()));
            const uint32_t length = be32(bytes, pos + 4);
            if (length > bytes.size() - pos - 8)
                bad("track " + std::to_string(found + 1) + " runs past the end of the file" + at_byte(pos + 4));
            if (std::string(bytes.begin() + static_cast<long>(pos), bytes.begin() + static_cast<long>(pos + 4)) == "MTrk") {
                read_track(bytes, pos + 8, pos + 8 + length, found, events, file);
                ++found;
            }
            pos += 8 + length;
        }
        // The sort is stable, so events of one track at one tick keep their file order. At equal
        // ticks, lower tracks come first, so a tempo in track 0 precedes the notes of other tracks
        // on the same tick.
        std::stable_sort(events.begin(), events.end(), [](const TickedEvent& a, const TickedEvent& b) {
            return a.time != b.time ? a.time < b.time : a.track < b.track;
        });
        place_in_time(events, seconds_per_tick_at_tempo_1, smpte_seconds_per_tick, file);
    } catch (const MidiError& e) {
        // Nothing read before the problem is returned; the result holds only the error.
        file = MidiFile{};
        file.error = name + ": " + e.message;
    }
    return file;
}

}  // namespace auralith::authoring
