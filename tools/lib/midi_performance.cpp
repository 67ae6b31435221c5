// A MIDI file's performance as song events: programs, pedal, bends and controllers per MIDI channel, on song channels.
#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "midi_file.h"
#include "midi_import.h"

namespace auralith::authoring {

namespace {

struct MidiError {
    std::string message;
};

[[noreturn]] void bad(const std::string& message) { throw MidiError{message}; }

constexpr int kDrumChannel = 9;

// What a MIDI channel has been told so far.
struct ChannelState {
    int program = 0;
    bool pedal = false;
    bool soft = false;  // the soft pedal (controller 67) is down
    int rpn_msb = 127, rpn_lsb = 127;  // the selected registered parameter; 127/127 is none
    int range_semitones = 2, range_cents = 0;
};

// Controllers a General MIDI set hears, passed on as they are: modulation,
// breath, volume, pan, expression, and the reverb and chorus sends.
bool general_midi_performed(int number) {
    return number == 1 || number == 2 || number == 7 || number == 10 || number == 11 || number == 91 || number == 93;
}

// Channel pressure reaches the patches as the breath controller: both swell
// a sustained note's vibrato, and a file uses one or the other.
constexpr int kPressureController = 2;

// A note struck with the soft pedal down plays at this share of its velocity
// (about 3 dB softer with the set's squared velocity).
constexpr double kSoftPedalVelocity = 0.84;

// A sounding note: where it plays, and whether only the pedal holds it.
struct Held {
    int song_channel;
    uint32_t on_tick;
    bool pedal_held;
};

int program_of(int midi_channel, const ChannelState& state) {
    return midi_channel == kDrumChannel ? kDrumProgram : state.program;
}

std::string pair_name(int midi_channel, int program) {
    return "channel " + std::to_string(midi_channel + 1) +
           (program == kDrumProgram ? " drums" : " program " + std::to_string(program));
}

// Song channels for the (MIDI channel, program) pairs that play notes, in the
// order of MIDI channel then program. Past 16 pairs, the pair with the fewest
// notes on a MIDI channel that has several is played by that channel's pair
// with the most notes, until 16 remain; each MIDI channel keeps one.
std::map<std::pair<int, int>, int> allocate_channels(const std::vector<MidiMessage>& messages,
                                                     const std::array<int, 16>& channel_map, MidiSong& song) {
    std::map<std::pair<int, int>, uint32_t> counts;
    std::array<ChannelState, 16> state{};
    std::array<bool, 16> reverb{}, chorus{};
    for (const MidiMessage& m : messages) {
        const int c = m.status & 0x0F;
        if ((m.status & 0xF0) == 0xC0) state[c].program = m.data1;
        if ((m.status & 0xF0) == 0xB0 && m.data2 > 0) {
            if (m.data1 == 91) reverb[c] = true;
            if (m.data1 == 93) chorus[c] = true;
        }
        if ((m.status & 0xF0) == 0x90 && m.data2 > 0 && channel_map[c] >= 0) ++counts[{c, program_of(c, state[c])}];
    }
    std::map<std::pair<int, int>, std::pair<int, int>> merged_into;
    std::vector<std::string> merges;
    while (counts.size() > 16) {
        std::map<int, int> pairs_per_channel;
        for (const auto& [pair, n] : counts) ++pairs_per_channel[pair.first];
        auto smallest = counts.end();
        for (auto it = counts.begin(); it != counts.end(); ++it)
            if (pairs_per_channel[it->first.first] > 1 && (smallest == counts.end() || it->second < smallest->second))
                smallest = it;
        auto largest = counts.end();
        for (auto it = counts.begin(); it != counts.end(); ++it)
            if (it != smallest && it->first.first == smallest->first.first &&
                (largest == counts.end() || it->second > largest->second))
                largest = it;
        merges.push_back(pair_name(smallest->first.first, smallest->first.second) + " (" +
                         std::to_string(smallest->second) + " notes) as program " + std::to_string(largest->first.second));
        largest->second += smallest->second;
        merged_into[smallest->first] = largest->first;
        counts.erase(smallest);
    }
    std::map<std::pair<int, int>, int> channels;
    for (const auto& [pair, n] : counts) {
        channels[pair] = static_cast<int>(song.placements.size());
        song.placements.push_back({pair.first, pair.second, n, reverb[pair.first], chorus[pair.first]});
    }
    for (const auto& [from, to] : merged_into) {
        auto target = to;
        while (merged_into.count(target)) target = merged_into[target];
        channels[from] = channels[target];
    }
    if (!merges.empty()) {
        std::string line = "more than 16 (MIDI channel, program) pairs play notes; merged: ";
        for (size_t i = 0; i < merges.size(); ++i) line += (i ? ", " : "") + merges[i];
        song.notes.push_back(line);
    }
    return channels;
}

// Pitch bend as the two controllers patches read: 101 = 64 + whole semitones
// (rounded down), 100 = the remaining fraction of a semitone in 128ths.
std::pair<int, int> bend_controllers(int bend, const ChannelState& s) {
    const double range = s.range_semitones + s.range_cents / 100.0;
    double semitones = (bend - 8192) / 8192.0 * range;
    semitones = std::clamp(semitones, -64.0, 63.0 + 127.0 / 128.0);
    int whole = static_cast<int>(std::floor(semitones));
    int fraction = static_cast<int>(std::lround((semitones - whole) * 128.0));
    if (fraction == 128) ++whole, fraction = 0;
    return {64 + whole, fraction};
}

class Performance {
public:
    Performance(const MidiOptions& options, MidiSong& song) : options_(options), song_(song) {}

    void play(const MidiFile& file) {
        if (options_.general_midi) pairs_ = allocate_channels(file.messages, options_.channel_map, song_);
        write_defaults(file.messages);
        for (const MidiMessage& m : file.messages) message(m);
        finish(file);
    }

private:
    const MidiOptions& options_;
    MidiSong& song_;
    std::map<std::pair<int, int>, int> pairs_;
    std::array<ChannelState, 16> state_{};
    std::map<std::pair<int, int>, std::vector<Held>> held_;  // (MIDI channel, key)
    std::map<std::string, uint32_t> other_;                  // what was not imported, counted
    std::map<int, uint32_t> other_controllers_;              // by controller number
    uint32_t last_release_ = 0;

    uint32_t tick_of(long double seconds) const {
        const long double ticks = std::nearbyint(seconds * 44100.0L / options_.samples_per_tick);
        if (ticks > 0xFFFFFF || ticks * options_.samples_per_tick > 4294967295.0L)
            bad("the file is longer than a song can hold at " + std::to_string(options_.samples_per_tick) +
                " samples per tick");
        return static_cast<uint32_t>(ticks);
    }

    // Every song channel a MIDI channel's controllers reach.
    std::vector<int> song_channels(int c) const {
        std::set<int> out;
        if (!options_.general_midi) {
            if (options_.channel_map[c] >= 0) out.insert(options_.channel_map[c]);
        } else {
            for (const auto& [pair, s] : pairs_)
                if (pair.first == c) out.insert(s);
        }
        return {out.begin(), out.end()};
    }

    void control(int c, uint32_t tick, int controller, int value) {
        for (int s : song_channels(c)) song_.events.controls.push_back({s, tick, controller, value});
    }

    void write_defaults(const std::vector<MidiMessage>& messages) {
        std::array<bool, 16> bends{};
        for (const MidiMessage& m : messages)
            if ((m.status & 0xF0) == 0xE0) bends[m.status & 0x0F] = true;
        for (int c = 0; c < 16; ++c) {
            // An ordinary source hears bends only from channels that bend.
            if (options_.general_midi || bends[c]) {
                control(c, 0, 101, 64);
                control(c, 0, 100, 0);
            }
            if (!options_.general_midi) continue;
            control(c, 0, 7, 100);
            control(c, 0, 11, 127);
            control(c, 0, 10, 64);
            control(c, 0, 1, 0);
        }
    }

    void note_off(int c, int key, const Held& h, uint32_t tick) {
        // A note too short for the tick grid still lasts one tick.
        tick = std::max(tick, h.on_tick + 1);
        song_.events.notes.push_back({h.song_channel, tick, key, 0, false});
        last_release_ = std::max(last_release_, tick);
    }

    void message(const MidiMessage& m) {
        const int type = m.status & 0xF0, c = m.status & 0x0F;
        const uint32_t tick = tick_of(m.seconds);
        if (options_.channel_map[c] < 0) return;
        ChannelState& s = state_[c];
        if (type == 0x90 && m.data2 > 0) {
            const int song_channel = options_.general_midi ? pairs_.at({c, program_of(c, s)}) : options_.channel_map[c];
            auto& held = held_[{c, m.data1}];
            // A key struck again while the pedal holds it ends the held note first.
            for (auto it = held.begin(); it != held.end();) {
                if (!it->pedal_held) {
                    ++it;
                    continue;
                }
                note_off(c, m.data1, *it, tick);
                it = held.erase(it);
            }
            int velocity = m.data2;
            if (s.soft) velocity = std::max(1, static_cast<int>(std::lround(velocity * kSoftPedalVelocity)));
            song_.events.notes.push_back({song_channel, tick, m.data1, velocity, true});
            held.push_back({song_channel, tick, false});
        } else if (type == 0x80 || type == 0x90) {
            auto& held = held_[{c, m.data1}];
            const auto sounding = std::find_if(held.begin(), held.end(), [](const Held& h) { return !h.pedal_held; });
            if (sounding == held.end()) return;  // a note-off for a note that is not sounding
            if (s.pedal) {
                sounding->pedal_held = true;
                return;
            }
            note_off(c, m.data1, *sounding, tick);
            held.erase(sounding);
        } else if (type == 0xB0) {
            controller(c, s, m.data1, m.data2, tick);
        } else if (type == 0xE0) {
            const auto [whole, fraction] = bend_controllers(m.data1 | (m.data2 << 7), s);
            control(c, tick, 101, whole);
            control(c, tick, 100, fraction);
        } else if (type == 0xC0) {
            if (options_.general_midi) s.program = m.data1;
            else ++other_["program changes (an ordinary source has no programs)"];
        } else if (type == 0xD0 && options_.general_midi) {
            control(c, tick, kPressureController, m.data1);
        } else {
            ++other_[type == 0xA0 ? "key pressure" : "channel pressure"];
        }
    }

    void controller(int c, ChannelState& s, int number, int value, uint32_t tick) {
        switch (number) {
            case 64: {
                const bool down = value >= 64;
                if (s.pedal && !down) release_pedal(c, tick);
                s.pedal = down;
                return;
            }
            case 101: s.rpn_msb = value; return;
            case 100: s.rpn_lsb = value; return;
            case 99:
            case 98: s.rpn_msb = s.rpn_lsb = 127; return;  // a non-registered parameter takes data entry
            case 0:
            case 32:
                // Bank select: every bank plays the General MIDI program of its number.
                if (options_.general_midi) return;
                break;
            case 67:
                if (options_.general_midi) {
                    s.soft = value >= 64;
                    return;
                }
                break;
            case 121:
                if (options_.general_midi) {
                    reset_controllers(c, s, tick);
                    return;
                }
                break;
            case 120:
            case 123:
            case 124:
            case 125:
            case 126:
            case 127:
                // All sound off, all notes off and the mode messages (which imply it).
                if (options_.general_midi) {
                    all_notes_off(c, s, tick);
                    return;
                }
                break;
            case 6:
            case 38:
                if (s.rpn_msb == 0 && s.rpn_lsb == 0) {
                    (number == 6 ? s.range_semitones : s.range_cents) = value;
                } else {
                    ++other_["data entries for parameters other than the bend range"];
                }
                return;
            default: break;
        }
        if (options_.general_midi && !general_midi_performed(number)) {
            ++other_controllers_[number];
            return;
        }
        control(c, tick, number, value);
    }

    // Reset all controllers, as General MIDI players do it: modulation and
    // breath 0, expression full, no bend, pedals up, no parameter selected.
    // Volume, pan and the effect sends keep their values.
    void reset_controllers(int c, ChannelState& s, uint32_t tick) {
        control(c, tick, 1, 0);
        control(c, tick, kPressureController, 0);
        control(c, tick, 11, 127);
        control(c, tick, 101, 64);
        control(c, tick, 100, 0);
        if (s.pedal) release_pedal(c, tick);
        s.pedal = s.soft = false;
        s.rpn_msb = s.rpn_lsb = 127;
    }

    // Every key of the channel is released; the sustain pedal still holds them.
    void all_notes_off(int c, const ChannelState& s, uint32_t tick) {
        for (auto& [key, held] : held_) {
            if (key.first != c) continue;
            for (auto it = held.begin(); it != held.end();) {
                if (it->pedal_held) {
                    ++it;
                } else if (s.pedal) {
                    it->pedal_held = true;
                    ++it;
                } else {
                    note_off(c, key.second, *it, tick);
                    it = held.erase(it);
                }
            }
        }
    }

    void release_pedal(int c, uint32_t tick) {
        for (auto& [key, held] : held_) {
            if (key.first != c) continue;
            for (auto it = held.begin(); it != held.end();) {
                if (!it->pedal_held) {
                    ++it;
                    continue;
                }
                note_off(c, key.second, *it, tick);
                it = held.erase(it);
            }
        }
    }

    void finish(const MidiFile& file) {
        const uint32_t end_tick = tick_of(file.end_seconds);
        uint32_t unreleased = 0;
        for (auto& [key, held] : held_)
            for (const Held& h : held) {
                // Held only by the pedal, a note ends with the file like any other.
                note_off(key.first, key.second, h, end_tick);
                if (!h.pedal_held) ++unreleased;
            }
        if (unreleased > 0)
            song_.notes.push_back(std::to_string(unreleased) + " notes were never released; they end with the file");
        song_.last_tick = end_tick;
        for (const auto& n : song_.events.notes) song_.last_tick = std::max(song_.last_tick, n.tick);
        for (const auto& n : song_.events.controls) song_.last_tick = std::max(song_.last_tick, n.tick);
        const uint64_t spt = options_.samples_per_tick;
        uint64_t frames = uint64_t{song_.last_tick} * spt;
        if (!song_.events.notes.empty()) frames = std::max(frames, uint64_t{last_release_} * spt + kReleaseTailFrames);
        // The tail is cut where the song's frame count ends; the events themselves fit (tick_of).
        song_.length_frames = std::min<uint64_t>(frames, 0xFFFFFFFFull);
        if (file.system_exclusive > 0) other_["system exclusive messages"] += file.system_exclusive;
        std::vector<std::string> counts;
        for (const auto& [what, n] : other_) counts.push_back(std::to_string(n) + " " + what);
        for (const auto& [number, n] : other_controllers_)
            counts.push_back(std::to_string(n) + " controller " + std::to_string(number) + " changes");
        if (!counts.empty()) {
            std::string line = "not imported: ";
            for (size_t i = 0; i < counts.size(); ++i) line += (i ? ", " : "") + counts[i];
            song_.notes.push_back(line);
        }
    }
};

// Repeated values and several values on one tick add nothing: keep the last of each tick, and changes only.
void drop_unheard_controls(EventList& events) {
    std::stable_sort(events.controls.begin(), events.controls.end(), [](const auto& a, const auto& b) {
        return std::tie(a.channel, a.controller, a.tick) < std::tie(b.channel, b.controller, b.tick);
    });
    std::vector<EventList::Control> kept;
    for (size_t i = 0; i < events.controls.size(); ++i) {
        const auto& e = events.controls[i];
        const bool overwritten = i + 1 < events.controls.size() && events.controls[i + 1].channel == e.channel &&
                                 events.controls[i + 1].controller == e.controller && events.controls[i + 1].tick == e.tick;
        if (overwritten) continue;
        const bool same = !kept.empty() && kept.back().channel == e.channel && kept.back().controller == e.controller &&
                          kept.back().value == e.value;
        if (!same) kept.push_back(e);
    }
    events.controls = std::move(kept);
}

}  // namespace

MidiSong read_midi(const std::vector<uint8_t>& bytes, const std::string& name, const MidiOptions& options) {
    MidiSong song;
    if (options.samples_per_tick == 0) {
        song.error = name + ": samples_per_tick must be at least 1";
        return song;
    }
    const MidiFile file = read_midi_file(bytes, name);
    if (!file.ok()) {
        song.error = file.error;
        return song;
    }
    song.tempo = file.tempo;
    song.title = file.title;
    song.copyright = file.copyright;
    try {
        Performance(options, song).play(file);
    } catch (const MidiError& e) {
        song = MidiSong{};
        song.error = name + ": " + e.message;
        return song;
    }
    drop_unheard_controls(song.events);
    return song;
}

}  // namespace auralith::authoring
