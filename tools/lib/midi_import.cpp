// Standard MIDI files (format 0 and 1) as the note and controller events of a song.
#include "midi_import.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>

#include "source_values.h"

namespace auralith::authoring {

namespace {

struct MidiError {
    std::string message;
};

[[noreturn]] void bad(const std::string& message) { throw MidiError{message}; }

// One channel event or tempo change, at its time in file ticks.
struct TimedEvent {
    uint64_t time;
    int track;
    size_t order;
    uint8_t status;  // 0x80, 0x90, 0xB0 with channel, or 0xFF for tempo
    uint8_t data1, data2;
    uint32_t tempo;  // microseconds per quarter note
};

class Reader {
public:
    Reader(const std::vector<uint8_t>& bytes, size_t begin, size_t end, int track)
        : bytes_(bytes), pos_(begin), end_(end), track_(track) {}

    bool done() const { return pos_ >= end_; }
    size_t position() const { return pos_; }

    uint8_t byte() {
        if (pos_ >= end_) bad("track " + std::to_string(track_ + 1) + " ends inside an event (byte " + std::to_string(pos_) + ")");
        return bytes_[pos_++];
    }

    uint32_t varlen() {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const uint8_t b = byte();
            value = (value << 7) | (b & 0x7F);
            if ((b & 0x80) == 0) return value;
        }
        bad("track " + std::to_string(track_ + 1) + " has a number longer than four bytes (byte " + std::to_string(pos_) + ")");
    }

    void skip(uint32_t n) {
        if (n > end_ - pos_)
            bad("track " + std::to_string(track_ + 1) + " ends inside an event (byte " + std::to_string(pos_) + ")");
        pos_ += n;
    }

    uint8_t data_byte() {
        const uint8_t b = byte();
        if (b & 0x80)
            bad("track " + std::to_string(track_ + 1) + " has a status byte where a data byte belongs (byte " +
                std::to_string(pos_ - 1) + ")");
        return b;
    }

private:
    const std::vector<uint8_t>& bytes_;
    size_t pos_, end_;
    int track_;
};

uint32_t be32(const std::vector<uint8_t>& b, size_t at) {
    return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}
uint16_t be16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>((b[at] << 8) | b[at + 1]); }

// Latin-1 names (common in older files) become UTF-8; zero bytes are dropped.
std::string utf8_name(const std::string& raw) {
    std::string clean;
    for (char c : raw)
        if (c != '\0') clean += c;
    if (valid_utf8(clean)) return clean;
    std::string out;
    for (char c : clean) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x80) {
            out += c;
        } else {
            out += static_cast<char>(0xC0 | (u >> 6));
            out += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return out;
}

void read_track(const std::vector<uint8_t>& bytes, size_t begin, size_t end, int track, std::vector<TimedEvent>& out,
                std::string& title) {
    Reader r(bytes, begin, end, track);
    const std::string which = "track " + std::to_string(track + 1);
    uint64_t time = 0;
    uint8_t running = 0;
    while (!r.done()) {
        time += r.varlen();
        const uint8_t lead = r.byte();
        if (lead == 0xFF) {
            const uint8_t type = r.byte();
            const uint32_t length = r.varlen();
            const size_t at = r.position();
            r.skip(length);
            if (type == 0x2F) return;  // end of track
            if (type == 0x51) {
                if (length != 3) bad(which + " has a tempo event of " + std::to_string(length) + " bytes");
                const uint32_t tempo = (uint32_t{bytes[at]} << 16) | (uint32_t{bytes[at + 1]} << 8) | bytes[at + 2];
                if (tempo == 0) bad(which + " sets a tempo of 0 microseconds per beat");
                out.push_back({time, track, out.size(), 0xFF, 0, 0, tempo});
            } else if (type == 0x03 && track == 0 && title.empty()) {
                title = utf8_name(std::string(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + length)));
            }
            continue;
        }
        if (lead == 0xF0 || lead == 0xF7) {
            r.skip(r.varlen());
            running = 0;
            continue;
        }
        if (lead > 0xF0)
            bad(which + " holds a system message that a file cannot hold (byte " + std::to_string(r.position() - 1) + ")");
        // A data byte in place of a status repeats the last status.
        if (lead < 0x80 && running == 0)
            bad(which + " has a data byte with no status before it (byte " + std::to_string(r.position() - 1) + ")");
        const uint8_t status = lead < 0x80 ? running : lead;
        running = status;
        const int type = status & 0xF0;
        const uint8_t first = lead < 0x80 ? lead : r.data_byte();
        const uint8_t second = (type == 0xC0 || type == 0xD0) ? 0 : r.data_byte();
        out.push_back({time, track, out.size(), status, first, second, 0});
    }
}

}  // namespace

MidiSong read_midi(const std::vector<uint8_t>& bytes, const std::string& name, const MidiOptions& options) {
    MidiSong song;
    try {
        if (options.samples_per_tick == 0) bad("samples_per_tick must be at least 1");
        if (bytes.size() < 14 || std::string(bytes.begin(), bytes.begin() + 4) != "MThd")
            bad("not a standard MIDI file (no MThd header)");
        const uint32_t header_length = be32(bytes, 4);
        if (header_length < 6 || header_length > bytes.size() - 8) bad("the MThd header is cut short");
        const uint16_t format = be16(bytes, 8), tracks = be16(bytes, 10), division = be16(bytes, 12);
        if (format > 1) bad("format " + std::to_string(format) + " files (independent sequences) cannot be imported");
        // Frames per file tick: quarter notes in ticks, or SMPTE frames in ticks.
        long double seconds_per_tick_at_tempo_1 = 0;  // for quarter-note division: times microseconds per quarter
        long double smpte_seconds_per_tick = 0;
        if (division & 0x8000) {
            const int fps = -static_cast<int8_t>(division >> 8), per_frame = division & 0xFF;
            if ((fps != 24 && fps != 25 && fps != 29 && fps != 30) || per_frame == 0)
                bad("the SMPTE time division is not 24, 25, 29.97 or 30 frames a second with ticks per frame");
            const long double rate = fps == 29 ? 30000.0L / 1001.0L : fps;
            smpte_seconds_per_tick = 1.0L / (rate * per_frame);
        } else {
            if (division == 0) bad("the time division is 0 ticks per quarter note");
            seconds_per_tick_at_tempo_1 = 1.0L / (1e6L * division);
        }

        std::vector<TimedEvent> events;
        size_t pos = 8 + header_length;
        int found = 0;
        while (found < tracks) {
            if (pos + 8 > bytes.size())
                bad("the file ends after " + std::to_string(found) + " of its " + std::to_string(tracks) + " tracks");
            const uint32_t length = be32(bytes, pos + 4);
            if (length > bytes.size() - pos - 8)
                bad("track " + std::to_string(found + 1) + " runs past the end of the file");
            if (std::string(bytes.begin() + static_cast<long>(pos), bytes.begin() + static_cast<long>(pos + 4)) == "MTrk") {
                read_track(bytes, pos + 8, pos + 8 + length, found, events, song.title);
                ++found;
            }
            pos += 8 + length;
        }
        std::stable_sort(events.begin(), events.end(), [](const TimedEvent& a, const TimedEvent& b) {
            return a.time != b.time ? a.time < b.time : a.track < b.track;
        });

        // One tempo for the song: the first one set.
        uint32_t tempo = 500000;
        bool tempo_set = false;
        for (const TimedEvent& e : events) {
            if (e.status != 0xFF) continue;
            if (!tempo_set) {
                tempo = e.tempo;
                tempo_set = true;
            } else if (e.tempo != tempo) {
                song.notes.push_back("tempo change at MIDI tick " + std::to_string(e.time) + " to " +
                                     std::to_string(60e6 / e.tempo) + " bpm ignored: a song has one tempo");
            }
        }
        song.tempo = static_cast<float>(60e6 / tempo);
        const long double seconds_per_tick =
            smpte_seconds_per_tick > 0 ? smpte_seconds_per_tick : seconds_per_tick_at_tempo_1 * tempo;
        auto song_tick = [&](uint64_t time) -> uint32_t {
            const long double ticks = std::nearbyint(time * seconds_per_tick * 44100.0L / options.samples_per_tick);
            if (ticks > 0xFFFFFF || ticks * options.samples_per_tick > 4294967295.0L)
                bad("the file is longer than a song can be at " + std::to_string(options.samples_per_tick) +
                    " samples per tick");
            return static_cast<uint32_t>(ticks);
        };

        std::map<std::pair<int, int>, std::vector<uint32_t>> held;  // (channel, note) -> ticks of held note-ons
        uint32_t ignored = 0;
        for (const TimedEvent& e : events) {
            if (e.status == 0xFF) continue;
            const int type = e.status & 0xF0;
            const int channel = options.channel_map[e.status & 0x0F];
            const bool note_on = type == 0x90 && e.data2 > 0;
            const bool note_off = type == 0x80 || (type == 0x90 && e.data2 == 0);
            if (!note_on && !note_off && type != 0xB0) {
                ++ignored;
                continue;
            }
            if (channel < 0) continue;
            uint32_t tick = song_tick(e.time);
            if (type == 0xB0) {
                song.events.controls.push_back({channel, tick, e.data1, e.data2});
            } else if (note_on) {
                song.events.notes.push_back({channel, tick, e.data1, e.data2, true});
                held[{channel, e.data1}].push_back(tick);
            } else {
                auto& ons = held[{channel, e.data1}];
                if (ons.empty()) continue;  // a note-off for a note that is not sounding
                // A note too short for the tick grid still lasts one tick, so
                // that its note-off never fires before its note-on.
                tick = std::max(tick, ons.front() + 1);
                ons.erase(ons.begin());
                song.events.notes.push_back({channel, tick, e.data1, 0, false});
            }
            song.last_tick = std::max(song.last_tick, tick);
        }
        uint32_t unreleased = 0;
        for (auto& [key, ons] : held) {
            for (uint32_t on : ons) {
                const uint32_t tick = std::max(song.last_tick, on + 1);
                song.events.notes.push_back({key.first, tick, key.second, 0, false});
                song.last_tick = std::max(song.last_tick, tick);
                ++unreleased;
            }
        }
        if (unreleased > 0)
            song.notes.push_back(std::to_string(unreleased) + " notes were never released; they end with the last event");
        if (ignored > 0)
            song.notes.push_back(std::to_string(ignored) +
                                 " program, pitch-bend and pressure messages ignored: only notes and controllers are imported");
        if (song.last_tick > 0xFFFFFF) bad("the file is longer than a song can be");
    } catch (const MidiError& e) {
        song = MidiSong{};
        song.error = name + ": " + e.message;
    }
    return song;
}

MidiImport import_midi(const std::vector<uint8_t>& midi, const std::string& midi_name, const std::string& source_path,
                       uint32_t samples_per_tick, const std::array<int, 16>& channel_map) {
    MidiImport out;
    // The source's own timing first: its tick length, unless one is given.
    const CompileResult plain = compile_song_file(source_path);
    if (!plain.ok()) {
        out.result = plain;
        return out;
    }
    MidiOptions options;
    options.samples_per_tick = samples_per_tick != 0 ? samples_per_tick : plain.song.sequence.samples_per_tick;
    options.channel_map = channel_map;
    MidiSong song = read_midi(midi, midi_name, options);
    if (!song.ok()) {
        out.result.error = song.error;
        return out;
    }
    out.notes = song.notes;
    SourceOverrides overrides;
    overrides.tempo = song.tempo;
    overrides.samples_per_tick = options.samples_per_tick;
    // The last event, then four seconds for the sound to die away.
    const uint64_t frames = uint64_t{song.last_tick} * options.samples_per_tick + 4 * 44100;
    overrides.song_length = static_cast<uint32_t>(std::min<uint64_t>(frames, 0xFFFFFFFFu));
    if (plain.song.title.empty() && !song.title.empty()) overrides.title = song.title;
    overrides.events = std::move(song.events);
    out.result = compile_song_file(source_path, std::move(overrides));
    return out;
}

}  // namespace auralith::authoring
