// A MIDI file's performance as song events: programs, pedal, bends and controllers per MIDI channel, on song channels.
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>

#include "midi_file.h"
#include "midi_import.h"
#include "midi_performer.h"

namespace auralith::authoring {

namespace {

// This is a different type from the one of the same name in midi_file.cpp, each in its own
// anonymous namespace. It is thrown by tick_of and caught in read_midi.
struct MidiError {
    std::string message;
};

[[noreturn]] void bad(const std::string& message) { throw MidiError{message}; }

// The channel is shown counted from 1, and the drum program shows as drums.
std::string pair_name(int midi_channel, int program) {
    return "channel " + std::to_string(midi_channel + 1) +
           (program == kDrumProgram ? " drums" : " program " + std::to_string(program));
}

// Song channels for the (MIDI channel, program) pairs that play notes, from
// the notes each pair plays in the whole file.
std::map<std::pair<int, int>, int> allocate_channels(const std::vector<MidiMessage>& messages,
                                                     const std::array<int, 16>& channel_map, MidiSong& song) {
    // Counts note-ons with nonzero velocity per pair, keyed by the program in force on that
    // channel at the time, as program_of reports it. Channels dropped by channel_map are not
    // counted, though their program changes are still followed.
    std::map<std::pair<int, int>, uint32_t> counts;
    std::array<MidiChannelState, 16> state{};
    // A channel is marked for reverb or chorus if a nonzero value on controller 91 or 93 appears
    // anywhere in it.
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
    // Placements come back in song channel order. The effect flags are copied per MIDI channel, so
    // every pair on one MIDI channel gets the same flags.
    ChannelPlan plan = plan_channels(std::move(counts));
    for (MidiPlacement& p : plan.placements) {
        p.reverb = reverb[p.midi_channel];
        p.chorus = chorus[p.midi_channel];
    }
    song.placements = std::move(plan.placements);
    if (!plan.merges.empty()) {
        std::string line = "more than 16 (MIDI channel, program) pairs play notes; merged: ";
        for (size_t i = 0; i < plan.merges.size(); ++i) line += (i ? ", " : "") + plan.merges[i];
        song.notes.push_back(line);
    }
    return plan.channels;
}

// Receives MidiPerformer's callbacks as a MidiSink and turns them into song events at the tick of
// the message being read, writing straight into the MidiSong it was given.
class Performance : private MidiSink {
public:
    Performance(const MidiOptions& options, MidiSong& song)
        : options_(options), song_(song), performer_(std::make_unique<MidiPerformer>(options.general_midi)) {}

    void play(const MidiFile& file) {
        // The pairs must be known before write_defaults runs, since song_channels reads pairs_ to
        // reach every song channel of a MIDI channel.
        if (options_.general_midi) pairs_ = allocate_channels(file.messages, options_.channel_map, song_);
        write_defaults(file.messages);
        for (const MidiMessage& m : file.messages) {
            // Set before the performer is called, so every callback writes at this message's tick.
            // A dropped channel's message still advances it but never reaches the performer, so
            // its pedal and programs are never tracked.
            tick_ = tick_of(m.seconds);
            if (options_.channel_map[m.status & 0x0F] < 0) continue;
            performer_->message(m.status, m.data1, m.data2, tick_, *this);
        }
        finish(file);
    }

private:
    // These are references, so the options and the song must outlive the Performance.
    const MidiOptions& options_;
    MidiSong& song_;
    std::unique_ptr<MidiPerformer> performer_;  // large: the strikes of every key
    std::map<std::pair<int, int>, int> pairs_;
    uint32_t tick_ = 0;                          // of the message being read
    std::map<std::string, uint32_t> other_;      // what was not imported, counted
    std::map<int, uint32_t> other_controllers_;  // by controller number
    // The latest note-off tick, from which the release tail is measured.
    uint32_t last_release_ = 0;

    uint32_t tick_of(long double seconds) const {
        // Converts seconds to ticks at 44100 frames a second, rounding to the nearest tick: 1.5
        // seconds at 64 samples per tick is 1033.59, giving tick 1034. The limits are a 24-bit
        // tick and a frame count that fits in 32 bits.
        const long double ticks = std::nearbyint(seconds * 44100.0L / options_.samples_per_tick);
        if (ticks > 0xFFFFFF || ticks * options_.samples_per_tick > 4294967295.0L)
            bad("the file is longer than a song can hold at " + std::to_string(options_.samples_per_tick) +
                " samples per tick");
        return static_cast<uint32_t>(ticks);
    }

    int song_channel(int c, int program) const {
        // With a General MIDI set, the (channel, program) pair picks the song channel; otherwise
        // the channel map does.
        return options_.general_midi ? pairs_.at({c, program}) : options_.channel_map[c];
    }

    // Every song channel a MIDI channel's controllers reach.
    std::vector<int> song_channels(int c) const {
        // A set, so merged pairs that share one song channel get each controller once, in
        // ascending channel order.
        std::set<int> out;
        if (!options_.general_midi) {
            if (options_.channel_map[c] >= 0) out.insert(options_.channel_map[c]);
        } else {
            for (const auto& [pair, s] : pairs_)
                if (pair.first == c) out.insert(s);
        }
        return {out.begin(), out.end()};
    }

    void control_at(int c, uint32_t tick, int controller, int value) {
        for (int s : song_channels(c)) song_.events.controls.push_back({s, tick, controller, value});
    }

    void write_defaults(const std::vector<MidiMessage>& messages) {
        std::array<bool, 16> bends{};
        for (const MidiMessage& m : messages)
            if ((m.status & 0xF0) == 0xE0) bends[m.status & 0x0F] = true;
        for (int c = 0; c < 16; ++c) {
            // An ordinary source hears bends only from channels that bend.
            if (options_.general_midi || bends[c]) {
                // 101 = 64 and 100 = 0 is the centred bend as bend_controllers encodes it: 64 plus
                // whole semitones, with fraction 0.
                control_at(c, 0, 101, 64);
                control_at(c, 0, 100, 0);
            }
            if (!options_.general_midi) continue;
            // General MIDI starting values: volume 100, full expression, centred pan and no
            // modulation.
            control_at(c, 0, 7, 100);
            control_at(c, 0, 11, 127);
            control_at(c, 0, 10, 64);
            control_at(c, 0, 1, 0);
        }
    }

    void note_on(int c, int program, int key, int velocity) override {
        song_.events.notes.push_back({song_channel(c, program), tick_, key, velocity, true});
    }

    void note_off(int c, int program, int key, uint64_t on_tick) override {
        // A note too short for the tick grid still lasts one tick.
        const uint32_t tick = std::max<uint32_t>(tick_, static_cast<uint32_t>(on_tick) + 1);
        song_.events.notes.push_back({song_channel(c, program), tick, key, 0, false});
        last_release_ = std::max(last_release_, tick);
    }

    void control(int c, int number, int value) override {
        // A General MIDI set takes only the controllers that general_midi_controller lists, and
        // every other number is counted and reported. An ordinary source receives every controller
        // the performer passes on.
        if (options_.general_midi && !general_midi_controller(number)) {
            ++other_controllers_[number];
            return;
        }
        control_at(c, tick_, number, value);
    }

    void bend(int c, int whole, int fraction) override {
        control_at(c, tick_, 101, whole);
        control_at(c, tick_, 100, fraction);
    }

    void unused(const char* what) override { ++other_[what]; }

    void finish(const MidiFile& file) {
        // Notes still sounding are ended at the file's last event. note_off may place them a tick
        // later, which is why last_tick is taken over all events below.
        tick_ = tick_of(file.end_seconds);
        const uint32_t end_tick = tick_;
        // Held only by the pedal, a note ends with the file like any other.
        const uint32_t unreleased = performer_->end_all(*this);
        if (unreleased > 0)
            song_.notes.push_back(std::to_string(unreleased) + " notes were never released; they end with the file");
        song_.last_tick = end_tick;
        for (const auto& n : song_.events.notes) song_.last_tick = std::max(song_.last_tick, n.tick);
        for (const auto& n : song_.events.controls) song_.last_tick = std::max(song_.last_tick, n.tick);
        const uint64_t spt = options_.samples_per_tick;
        uint64_t frames = uint64_t{song_.last_tick} * spt;
        // Example: a last release at tick 1000 with 64 samples per tick gives 64000 + 132300 =
        // 196300 frames, used when it exceeds the last event's frames.
        if (!song_.events.notes.empty()) frames = std::max(frames, uint64_t{last_release_} * spt + kReleaseTailFrames);
        // The tail is cut where the song's frame count ends; the events themselves fit (tick_of).
        song_.length_frames = std::min<uint64_t>(frames, 0xFFFFFFFFull);
        if (file.system_exclusive > 0) other_["system exclusive messages"] += file.system_exclusive;
        std::vector<std::string> counts;
        // std::map order puts the counted kinds in alphabetical order, then the controllers by
        // number.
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
    // The sort is stable, so within a tick the events keep the order they were written, and the
    // last one written is the one heard.
    std::stable_sort(events.controls.begin(), events.controls.end(), [](const auto& a, const auto& b) {
        return std::tie(a.channel, a.controller, a.tick) < std::tie(b.channel, b.controller, b.tick);
    });
    std::vector<EventList::Control> kept;
    for (size_t i = 0; i < events.controls.size(); ++i) {
        const auto& e = events.controls[i];
        // After sorting, an event whose successor has the same channel, controller and tick is
        // replaced by that successor.
        const bool overwritten = i + 1 < events.controls.size() && events.controls[i + 1].channel == e.channel &&
                                 events.controls[i + 1].controller == e.controller && events.controls[i + 1].tick == e.tick;
        if (overwritten) continue;
        // The comparison is with the last kept event, which after the sort is the previous kept
        // tick of the same channel and controller. Example for controller 7 on one channel: 100
        // then 90 at tick 0, and 90 at tick 5, keep only 90 at tick 0. The list ends up sorted by
        // channel, controller and tick rather than in time order.
        const bool same = !kept.empty() && kept.back().channel == e.channel && kept.back().controller == e.controller &&
                          kept.back().value == e.value;
        if (!same) kept.push_back(e);
    }
    events.controls = std::move(kept);
}

}  // namespace

// Merges pairs until at most 16 remain, then numbers the survivors in map order: MIDI channel
// first, then program.
ChannelPlan plan_channels(std::map<std::pair<int, int>, uint32_t> counts) {
    ChannelPlan plan;
    std::map<std::pair<int, int>, std::pair<int, int>> merged_into;
    while (counts.size() > 16) {
        std::map<int, int> pairs_per_channel;
        for (const auto& [pair, n] : counts) ++pairs_per_channel[pair.first];
        // Finds the fewest notes among pairs on MIDI channels that have two or more pairs; ties go
        // to the first in map order. With channels 0 to 15, as allocate_channels gives them, more
        // than 16 pairs put two on some channel, so one is always found.
        auto smallest = counts.end();
        for (auto it = counts.begin(); it != counts.end(); ++it)
            if (pairs_per_channel[it->first.first] > 1 && (smallest == counts.end() || it->second < smallest->second))
                smallest = it;
        // The same channel's other pair with the most notes absorbs the merged pair, gathering its
        // notes so that later rounds weigh it with them.
        auto largest = counts.end();
        for (auto it = counts.begin(); it != counts.end(); ++it)
            if (it != smallest && it->first.first == smallest->first.first &&
                (largest == counts.end() || it->second > largest->second))
                largest = it;
        plan.merges.push_back(pair_name(smallest->first.first, smallest->first.second) + " (" +
                              std::to_string(smallest->second) + " notes) as program " +
                              std::to_string(largest->first.second));
        largest->second += smallest->second;
        merged_into[smallest->first] = largest->first;
        counts.erase(smallest);
    }
    for (const auto& [pair, n] : counts) {
        plan.channels[pair] = static_cast<int>(plan.placements.size());
        plan.placements.push_back({pair.first, pair.second, n});
    }
    // A pair may be merged into one that is later merged itself, and following the chain reaches a
    // surviving pair. For example, if program 5 merges into 7 and then 7 into 9, program 5 plays
    // on 9's song channel.
    for (const auto& [from, to] : merged_into) {
        auto target = to;
        while (merged_into.count(target)) target = merged_into[target];
        plan.channels[from] = plan.channels[target];
    }
    return plan;
}

MidiSong read_midi(const std::vector<uint8_t>& bytes, const std::string& name, const MidiOptions& options) {
    MidiSong song;
    // Checked first because tick_of divides by it.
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
        // A temporary that writes straight into song; on error, whatever it wrote is discarded
        // below.
        Performance(options, song).play(file);
    } catch (const MidiError& e) {
        song = MidiSong{};
        song.error = name + ": " + e.message;
        return song;
    }
    // Runs after the whole performance, so tick-0 defaults that the file's own values overwrite at
    // tick 0 disappear.
    drop_unheard_controls(song.events);
    return song;
}

}  // namespace auralith::authoring
