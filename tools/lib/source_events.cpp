// Events of the song source: single notes, phrases placed by a score, controller ramps, exact tracks.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "node_schema.h"
#include "source_internal.h"
#include "source_keys.h"
#include "source_values.h"

namespace auralith::authoring::detail {

namespace {

constexpr uint32_t kMaxTick = 0xFFFFFF;  // three bytes per tick
// Far more notes and controller changes than any song plays; a source that
// asks for more (a phrase repeated on one spot) would only exhaust memory.
constexpr size_t kMaxEvents = 1000000;

// Counts one note or controller change against kMaxEvents. add_note and add_control call it after
// their own checks and before storing, so an event that goes over the limit is never stored. Notes
// from collect_event_list and events of exact tracks are not counted.
void count_event(const YAML::Mark& mark, CollectedEvents& out) {
    if (++out.count > kMaxEvents)
        fail(mark, "the song has more than " + std::to_string(kMaxEvents) + " notes and controller changes");
}

// One note of a parsed phrase. start is in ticks from the phrase's beginning, and length is
// already shortened by its gate. read_score_item adds the entry's position and the repeat offset,
// and applies transpose and the velocity scale.
struct PhraseNote {
    uint32_t start;
    uint32_t length;
    int note;
    int velocity;
};

// length is the sum of every token's length, rests and ties included, or the bars/beats length
// that read_phrases sets. It is the default spacing between repeated copies, so it can be longer
// than the last note's end.
struct Phrase {
    std::vector<PhraseNote> notes;
    uint32_t length = 0;
};

// A tick must pass two tests: it must fit the tick field, and its sample position (tick ×
// samples_per_tick) must fit in 32 bits. The product is taken in 64 bits. With samples_per_tick
// 64, any tick up to kMaxTick passes the second test, since 16777215 × 64 is below 2^32.
void check_tick(const YAML::Mark& mark, uint64_t tick, const Timing& timing) {
    if (tick > kMaxTick) fail(mark, "tick " + std::to_string(tick) + " is past the last tick a track can hold (16777215)");
    if (tick * timing.samples_per_tick > 0xFFFFFFFFull)
        fail(mark, "tick " + std::to_string(tick) + " times samples_per_tick does not fit in 32 bits");
}

// Events the source places past the end it gives would never be heard. A
// note must start before the end; a controller change may fall on it (the
// last step of a ramp that runs to the end).
void check_before_end(const YAML::Mark& mark, uint64_t tick, const Timing& timing, bool note) {
    // The end is compared in sample frames. end_frame is UINT64_MAX unless the song gives a
    // length, so without a length every tick passes.
    const uint64_t frame = tick * timing.samples_per_tick;
    // Example with samples_per_tick 64 and end_frame 6400: a note at tick 100 (frame 6400) fails,
    // but a controller change at tick 100 passes.
    if (note ? frame < timing.end_frame : frame <= timing.end_frame) return;
    // Rounds the end up to a whole tick for the message: end_frame 6401 at 64 samples per tick is
    // reported as tick 101.
    const uint64_t end_tick = (timing.end_frame + timing.samples_per_tick - 1) / timing.samples_per_tick;
    fail(mark, std::string(note ? "a note at " : "a controller change at ") + position_text(tick, timing) +
                   (note ? " starts at or after" : " comes after") + " the end of the song (" +
                   position_text(end_tick, timing) + "): make the song longer or move it");
}

// Stores a note as two events on its channel: an on at tick with its velocity, and an off at tick
// + length with velocity 0. check_tick tests the end tick, which also bounds the start.
// check_before_end tests only the start, so a note may sound past the song's end.
void add_note(CollectedEvents& out, const Timing& timing, const YAML::Mark& mark, int channel, uint64_t tick,
              uint64_t length, int note, int velocity) {
    if (note < 0 || note > 255) fail(mark, "note " + std::to_string(note) + " is outside 0 to 255");
    if (velocity < 0 || velocity > 255) fail(mark, "velocity " + std::to_string(velocity) + " is outside 0 to 255");
    // A zero length would put the on and the off at the same tick. It is refused before anything
    // is stored.
    if (length == 0) fail(mark, "a note needs a length of at least one tick");
    check_tick(mark, tick + length, timing);
    check_before_end(mark, tick, timing, true);
    count_event(mark, out);
    auto& c = out.channels[static_cast<size_t>(channel)];
    c.ons.push_back({static_cast<uint32_t>(tick), static_cast<uint8_t>(note), static_cast<uint8_t>(velocity)});
    c.offs.push_back({static_cast<uint32_t>(tick + length), static_cast<uint8_t>(note), 0});
    // last_tick takes the off tick, so the default song length covers each note's full sound.
    out.last_tick = std::max(out.last_tick, static_cast<uint32_t>(tick + length));
    out.any = true;
}

// Each change goes into the list for its controller number. build_tracks turns each such list into
// its own controller track for that channel and controller.
void add_control(CollectedEvents& out, const Timing& timing, const YAML::Mark& mark, int channel, uint64_t tick,
                 int controller, int value) {
    if (controller < 0 || controller > 127) fail(mark, "controller " + std::to_string(controller) + " is outside 0 to 127");
    if (value < 0 || value > 255) fail(mark, "controller value " + std::to_string(value) + " is outside 0 to 255");
    check_tick(mark, tick, timing);
    check_before_end(mark, tick, timing, false);
    count_event(mark, out);
    // The value goes in the field that a note event uses for its note number. The third field is
    // unused and set to 0.
    out.channels[static_cast<size_t>(channel)].controls[controller].push_back(
        {static_cast<uint32_t>(tick), static_cast<uint8_t>(value), 0});
    out.last_tick = std::max(out.last_tick, static_cast<uint32_t>(tick));
    out.any = true;
}

// Every event, score entry and track needs a channel. unsigned_of caps it at 15, so callers can
// index channels[] with the result.
int channel_of(const YAML::Node& item) {
    if (!item["channel"]) fail(item, "this event needs a channel (0 to 15)");
    return static_cast<int>(unsigned_of(item["channel"], "channel", 15));
}

// Converts beats to ticks and accepts only an exact whole number within kMaxTick. At
// ticks_per_beat 96, 1.5 beats is 144 ticks, but 0.01 beats is 0.96 ticks and fails. at is the
// node whose position the error reports.
uint32_t ticks_of_beats(const YAML::Node& at, double beats, const Timing& timing) {
    if (timing.ticks_per_beat == 0) fail(at, "lengths in beats need ticks_per_beat at the top of the song");
    const double ticks = beats * timing.ticks_per_beat;
    if (ticks < 0 || ticks != std::floor(ticks) || ticks > kMaxTick)
        fail(at, "a length of " + std::to_string(beats) + " beats is not a whole number of ticks");
    return static_cast<uint32_t>(ticks);
}

// Exactly one of length (ticks) and beats must be given. Giving neither reaches the last fail,
// which does not return, so the function never runs off its end.
uint32_t length_of(const YAML::Node& item, const Timing& timing) {
    if (item["length"] && item["beats"]) fail(item, "give a length in ticks or in beats, not both");
    if (item["length"]) return static_cast<uint32_t>(unsigned_of(item["length"], "length", kMaxTick));
    if (item["beats"]) return ticks_of_beats(item["beats"], decimal_of(item["beats"], "beats"), timing);
    fail(item, "this event needs a length (ticks) or beats");
}

// A note value: "4" a quarter, "8." a dotted eighth, "8t" an eighth triplet,
// "3/4" three quarters.
std::optional<double> beats_of_note_value(std::string_view text) {
    // The suffix is read first: '.' multiplies by 1.5 and 't' by 2/3. Only one suffix is taken.
    double factor = 1.0;
    if (!text.empty() && text.back() == '.') {
        factor = 1.5;
        text.remove_suffix(1);
    } else if (!text.empty() && text.back() == 't') {
        factor = 2.0 / 3.0;
        text.remove_suffix(1);
    }
    // An optional 'count/' prefix multiplies the value. Neither the count nor the note value may
    // be zero or missing.
    double count = 1.0;
    const size_t slash = text.find('/');
    if (slash != std::string_view::npos) {
        const auto n = parse_unsigned(text.substr(0, slash));
        if (!n || *n == 0) return std::nullopt;
        count = static_cast<double>(*n);
        text.remove_prefix(slash + 1);
    }
    const auto value = parse_unsigned(text);
    if (!value || *value == 0) return std::nullopt;
    // A note value d lasts 4/d beats (a quarter is one beat), times count and factor. '8.' is 4/8
    // × 1.5 = 0.75 beats, '8t' is 4/8 × 2/3 = 1/3 beat, and '3/4' is 3 × 4/4 = 3 beats.
    return count * 4.0 / static_cast<double>(*value) * factor;
}

// Chords may be written with spaces around their '+' ("C3 + G3"): joined into one token.
std::string join_chords(const std::string& text) {
    // Whitespace after a '+' is skipped while reading. Whitespace before a '+' is removed from the
    // output when the '+' arrives. So 'C3 + G3' becomes 'C3+G3', while spaces elsewhere stay as
    // token separators.
    std::string out;
    bool after_plus = false;
    for (char c : text) {
        const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r';
        if (space && after_plus) continue;
        if (c == '+')
            while (!out.empty() && (out.back() == ' ' || out.back() == '\t' || out.back() == '\n' || out.back() == '\r'))
                out.pop_back();
        out += c;
        // after_plus stays set across a run of spaces and clears at the next character that is not
        // a space.
        if (!space) after_plus = c == '+';
    }
    return out;
}

std::string beats_text(double beats) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", beats);
    // %g gives short forms such as 0.5 or 3 with no trailing zeros. Only exactly 1 takes the
    // singular.
    return std::string(text) + (beats == 1.0 ? " beat" : " beats");
}

// A bar line '|' marks where the writer counts a bar to end: one that falls
// inside a bar means a note value is miscounted before it. Only the first is
// reported; the rest of the phrase is off by the same amount.
void check_bar_line(const YAML::Node& node, const std::string& name, const Phrase& phrase, int number,
                    const Timing& timing, CollectedEvents& out) {
    // A bar is ticks_per_beat × beats_per_bar ticks, and the phrase length so far modulo a bar is
    // how far the bar line sits into a bar. At 96 ticks per beat and 4 beats per bar, a phrase 432
    // ticks long at the bar line is 48 ticks, half a beat, into a bar.
    const uint64_t bar = uint64_t{timing.ticks_per_beat} * timing.beats_per_bar;
    const uint64_t into = phrase.length % bar;
    if (into == 0) return;
    out.warnings.emplace_back(node.Mark(), "phrase '" + name + "': bar line " + std::to_string(number) + " falls " +
                                               beats_text(static_cast<double>(into) / timing.ticks_per_beat) +
                                               " into a bar: the notes before it do not fill whole bars");
}

Phrase parse_phrase(const YAML::Node& node, const std::string& name, const std::string& written, const Timing& timing,
                    CollectedEvents& out) {
    // Every note value in a phrase is turned into ticks through ticks_per_beat, so the grid must
    // be known before any token is read.
    if (timing.ticks_per_beat == 0) fail(node, "phrases need ticks_per_beat at the top of the song");
    const std::string text = join_chords(written);
    int bar_lines = 0;
    bool bar_line_reported = false;
    Phrase phrase;
    // The length starts at one beat, the velocity at 100 and the gate at 1. An 'l', 'v' or 'g'
    // token changes its setting for every later token until it is changed again.
    uint32_t default_length = timing.ticks_per_beat;
    int velocity = 100;
    double gate = 1.0;
    std::vector<size_t> last;  // notes of the last note token, for ties
    std::vector<double> gates;  // gate of each note, applied at the end

    // Turns a note value into ticks and fails unless it is a whole number of at least one tick. At
    // ticks_per_beat 6, '16' is 1.5 ticks and fails.
    auto duration = [&](std::string_view token, std::string_view value) -> uint32_t {
        const auto beats = beats_of_note_value(value);
        if (!beats) fail(node, "phrase token '" + std::string(token) + "': '" + std::string(value) + "' is not a note value");
        const double ticks = *beats * timing.ticks_per_beat;
        if (ticks != std::floor(ticks) || ticks < 1)
            fail(node, "phrase token '" + std::string(token) + "' is not a whole number of ticks at ticks_per_beat " +
                           std::to_string(timing.ticks_per_beat));
        return static_cast<uint32_t>(ticks);
    };

    // Tokens are split on whitespace after join_chords, so a chord written with spaced '+' arrives
    // as one token.
    std::istringstream words(text);
    std::string word;
    while (words >> word) {
        const std::string_view token = word;
        if (token == "|") {
            ++bar_lines;
            // Every bar line is counted so the warning can give its number, but only the first
            // misplaced one is reported. bar_line_reported records whether check_bar_line added a
            // warning, found by comparing the warning count before and after the call.
            const size_t before = out.warnings.size();
            if (!bar_line_reported) check_bar_line(node, name, phrase, bar_lines, timing, out);
            bar_line_reported = out.warnings.size() != before;
            continue;
        }
        // A setting token is its letter followed by a value: 'l' sets the default length, 'v' the
        // velocity, 'g' the gate. A lone 'l', 'v' or 'g' falls through to note parsing.
        if (token[0] == 'l' && token.size() > 1) {
            default_length = duration(token, token.substr(1));
            continue;
        }
        if (token[0] == 'v' && token.size() > 1) {
            const auto v = parse_unsigned(token.substr(1));
            if (!v || *v > 255) fail(node, "phrase token '" + word + "': velocity must be 0 to 255");
            velocity = static_cast<int>(*v);
            continue;
        }
        // The gate is stored per note and applied only after all tokens are read. Ties therefore
        // extend the written length first, and the gate then shortens the total.
        if (token[0] == 'g' && token.size() > 1) {
            const auto g = parse_decimal(token.substr(1));
            if (!g || *g <= 0 || *g > 1) fail(node, "phrase token '" + word + "': gate must be above 0 and at most 1");
            gate = *g;
            continue;
        }
        // The '@' velocity is split off first and takes everything after it. The ':' length is
        // then taken from what remains. So 'C4:8@90' is C4, an eighth, at velocity 90.
        std::string_view body = token;
        int token_velocity = velocity;
        const size_t at = body.find('@');
        if (at != std::string_view::npos) {
            const auto v = parse_unsigned(body.substr(at + 1));
            if (!v || *v > 255) fail(node, "phrase token '" + word + "': velocity must be 0 to 255");
            token_velocity = static_cast<int>(*v);
            body = body.substr(0, at);
        }
        // Without ':' the token lasts default_length. Every token's length advances the phrase,
        // rests and ties included.
        uint32_t length = default_length;
        const size_t colon = body.find(':');
        if (colon != std::string_view::npos) {
            length = duration(token, body.substr(colon + 1));
            body = body.substr(0, colon);
        }
        if (body == "r") {
            // A rest clears last, so a '~' right after a rest fails.
            last.clear();
        } else if (body == "~") {
            if (last.empty()) fail(node, "phrase token '" + word + "': a tie needs a note before it");
            // A tie adds its length to every note of the last note token, each note of a chord
            // included. It leaves last unchanged, so several ties in a row keep extending the same
            // notes.
            for (size_t i : last) phrase.notes[i].length += length;
        } else {
            last.clear();
            size_t start = 0;
            // The loop runs while start is at most body.size(), so the part after the last '+' (or
            // the whole body when there is none) is parsed. After that part, start moves past the
            // end and the loop stops.
            while (start <= body.size()) {
                size_t plus = body.find('+', start);
                if (plus == std::string_view::npos) plus = body.size();
                const auto note = parse_note(body.substr(start, plus - start));
                if (!note) fail(node, "phrase token '" + word + "': '" + std::string(body.substr(start, plus - start)) +
                                          "' is not a note (C4 is 60, or a number 0 to 255)");
                last.push_back(phrase.notes.size());
                // All notes of a chord start at the current phrase length and share the token's
                // length and velocity. gates keeps the gate in force, at the same index as each
                // note.
                phrase.notes.push_back({phrase.length, length, *note, token_velocity});
                gates.push_back(gate);
                start = plus + 1;
            }
        }
        phrase.length += length;
        // The limit is tested after each token, so the phrase fails at the first token that
        // carries it past kMaxTick.
        if (phrase.length > kMaxTick) fail(node, "the phrase is longer than a track can hold");
    }
    // Gates are applied last: held = floor(length × gate), and never less than 1 tick. A tied note
    // of 96 + 48 ticks at gate 0.9 holds floor(129.6) = 129 ticks. The phrase length and later
    // note starts are unchanged, so a gate leaves a gap rather than moving notes.
    for (size_t i = 0; i < phrase.notes.size(); ++i) {
        const double held = std::floor(phrase.notes[i].length * gates[i]);
        phrase.notes[i].length = std::max<uint32_t>(1, static_cast<uint32_t>(held));
    }
    return phrase;
}

std::map<std::string, Phrase> read_phrases(const YAML::Node& node, const Timing& timing, CollectedEvents& out) {
    std::map<std::string, Phrase> phrases;
    // A missing phrases node gives an empty map, so a score without phrases still works.
    if (!node) return phrases;
    if (!node.IsMap()) fail(node, "phrases must be a map of name: notes");
    for (const auto& entry : node) {
        const std::string name = text_of(entry.first, "phrase name");
        // A name seen before fails instead of replacing the first definition.
        if (phrases.count(name)) fail(entry.first, "phrase '" + name + "' is defined twice");
        const YAML::Node& value = entry.second;
        Phrase phrase;
        // A phrase is either a plain string of tokens, or a map with notes and optional bars/beats
        // that set its length.
        if (value.IsMap()) {
            check_keys(value, keys::phrase, "phrase");
            phrase = parse_phrase(value["notes"], name, text_of(value["notes"], "notes"), timing, out);
            // bars and beats add together: bars 2 and beats 1 at 4 beats per bar is 9 beats. The
            // given length may only lengthen the phrase, adding silence before the next copy; a
            // shorter length fails.
            if (value["bars"] || value["beats"]) {
                double beats = value["beats"] ? decimal_of(value["beats"], "beats") : 0.0;
                if (value["bars"]) beats += decimal_of(value["bars"], "bars") * timing.beats_per_bar;
                const uint32_t length = ticks_of_beats(value, beats, timing);
                if (length < phrase.length) fail(value, "phrase '" + name + "' is longer than the length given for it");
                phrase.length = length;
            }
        } else {
            phrase = parse_phrase(value, name, text_of(value, "notes"), timing, out);
        }
        phrases.emplace(name, std::move(phrase));
    }
    return phrases;
}

void read_event_item(const YAML::Node& item, const Timing& timing, CollectedEvents& out) {
    if (!item.IsMap()) fail(item, "an event is a map with channel, a position and a note or a controller");
    // Channel and position are read before the kind is known, so both are required for notes and
    // controllers. With neither note nor controller, the keys are checked against both key sets
    // together, so an unknown key is reported before the missing kind.
    const int channel = channel_of(item);
    const uint32_t tick = position_of(item, timing);
    if (item["note"]) {
        check_keys(item, keys::note_event, "note event");
        // The default velocity of 100 is the same as the phrase default.
        const int velocity = item["velocity"] ? static_cast<int>(unsigned_of(item["velocity"], "velocity", 255)) : 100;
        add_note(out, timing, item.Mark(), channel, tick, length_of(item, timing), note_of(item["note"], "note"),
                 velocity);
    } else if (item["controller"]) {
        check_keys(item, keys::controller_event, "controller event");
        if (!item["value"]) fail(item, "a controller event needs a value");
        add_control(out, timing, item.Mark(), channel, tick,
                    static_cast<int>(unsigned_of(item["controller"], "controller", 127)),
                    static_cast<int>(unsigned_of(item["value"], "value", 255)));
    } else {
        check_keys(item, either_keys(keys::note_event, keys::controller_event), "event");
        fail(item, "an event needs a note or a controller");
    }
}

// A score entry places either a phrase (repeated, spaced and transposed) or a controller value or
// ramp at one position on one channel.
void read_score_item(const YAML::Node& item, const Timing& timing, const std::map<std::string, Phrase>& phrases,
                     CollectedEvents& out) {
    if (!item.IsMap()) fail(item, "a score entry is a map");
    const int channel = channel_of(item);
    const uint32_t start = position_of(item, timing);
    if (item["phrase"]) {
        check_keys(item, keys::score_phrase, "score entry");
        const std::string name = text_of(item["phrase"], "phrase");
        const auto found = phrases.find(name);
        if (found == phrases.end()) fail(item["phrase"], "no phrase is named '" + name + "'");
        const Phrase& phrase = found->second;
        const uint64_t repeat = item["repeat"] ? unsigned_of(item["repeat"], "repeat", 100000) : 1;
        if (repeat == 0) fail(item["repeat"], "repeat: a phrase is played at least once (leave the entry out to play it never)");
        const int64_t transpose = item["transpose"] ? signed_of(item["transpose"], "transpose", -255, 255) : 0;
        // velocity here scales each note's own velocity. The result is rounded and clamped to
        // 1–255 below, so scaling never gives a note velocity 0.
        const double velocity_scale = item["velocity"] ? decimal_of(item["velocity"], "velocity") : 1.0;
        // Copies start every phrase.length ticks unless every: gives another spacing in beats. A
        // spacing shorter than the phrase makes copies overlap.
        uint64_t every = phrase.length;
        if (item["every"]) {
            every = ticks_of_beats(item["every"], decimal_of(item["every"], "every"), timing);
            if (every == 0) fail(item["every"], "every: the copies of a phrase need a spacing above 0");
        } else if (repeat > 1) {
            // Copies back to back that end inside a bar: the phrase is likely a note value short or long.
            const uint64_t bar = uint64_t{timing.ticks_per_beat} * timing.beats_per_bar;
            // bar is 0 when the grid is unknown, and then no warning is possible. Example at 96
            // ticks per beat and 4 beats per bar: a 288-tick phrase played 3 times spans 864
            // ticks, which is 2.25 bars, so the warning fires. Played 4 times it spans 1152 ticks,
            // exactly 3 bars, and no warning is given.
            const uint64_t span = phrase.length * repeat;
            if (bar > 0 && span % bar != 0)
                out.warnings.emplace_back(
                    item["repeat"].Mark(),
                    "phrase '" + name + "' played " + std::to_string(repeat) + " times lasts " +
                        beats_text(static_cast<double>(span) / timing.ticks_per_beat) +
                        ", not whole bars: its copies drift off the bar lines (give it bars: or every:)");
        }
        // Each copy's notes go through add_note, so every copy is checked on its own against the
        // tick limits, the song end and kMaxEvents. transpose is added before that, and add_note
        // rejects a note outside 0–255.
        for (uint64_t r = 0; r < repeat; ++r) {
            for (const PhraseNote& n : phrase.notes) {
                const int velocity = std::clamp(static_cast<int>(std::lround(n.velocity * velocity_scale)), 1, 255);
                add_note(out, timing, item.Mark(), channel, start + r * every + n.start, n.length,
                         static_cast<int>(n.note + transpose), velocity);
            }
        }
    } else if (item["controller"]) {
        check_keys(item, keys::score_controller, "controller entry");
        const int controller = static_cast<int>(unsigned_of(item["controller"], "controller", 127));
        // A value gives a single change at the position and ends the entry.
        if (item["value"]) {
            add_control(out, timing, item.Mark(), channel, start, controller,
                        static_cast<int>(unsigned_of(item["value"], "value", 255)));
            return;
        }
        if (!item["from"] || !item["to"]) fail(item, "a controller entry needs a value, or from and to for a ramp");
        const double from = static_cast<double>(unsigned_of(item["from"], "from", 255));
        const double to = static_cast<double>(unsigned_of(item["to"], "to", 255));
        const uint32_t length = length_of(item, timing);
        uint64_t steps = item["steps"] ? unsigned_of(item["steps"], "steps", 65535) : 0;
        // Without steps, a ramp gets one step per unit of value change, at most one per tick of
        // length, and never fewer than two. From 0 to 127 over 64 ticks gives min(65, 128) = 65
        // steps, and from 10 to 10 gives 2. An explicit steps of 1 fails below.
        if (steps == 0) steps = std::max<uint64_t>(2, std::min<uint64_t>(length + 1, std::llabs(static_cast<long long>(to - from)) + 1));
        if (steps < 2) fail(item, "a ramp needs at least two steps");
        for (uint64_t i = 0; i < steps; ++i) {
            // Step i falls at start + length × i / (steps − 1) in integer division, so the first
            // step is at start and the last at start + length. With more steps than ticks, several
            // steps share a tick. The value is interpolated the same way and rounded to the
            // nearest integer.
            const uint64_t tick = start + (static_cast<uint64_t>(length) * i) / (steps - 1);
            const double value = from + (to - from) * static_cast<double>(i) / static_cast<double>(steps - 1);
            add_control(out, timing, item.Mark(), channel, tick, controller, static_cast<int>(std::lround(value)));
        }
    } else {
        check_keys(item, either_keys(keys::score_phrase, keys::score_controller), "score entry");
        fail(item, "a score entry needs a phrase or a controller");
    }
}

uint32_t track_kind_of(const YAML::Node& node) {
    const std::string text = text_of(node, "track kind");
    // The names map to kinds 0 (note_off), 1 (note_on) and 3 (controller). Any other kind is given
    // as a number from 0 to 15.
    if (text == "note_off") return 0;
    if (text == "note_on") return 1;
    if (text == "controller") return 3;
    const auto value = parse_unsigned(text);
    if (!value || *value > 15) fail(node, "track kind must be note_on, note_off, controller or a number 0 to 15");
    return static_cast<uint32_t>(*value);
}

// An exact track is kept as written apart from range checks. Its events are not sorted, not
// counted toward kMaxEvents, and not checked against the song end.
RawTrack read_track(const YAML::Node& item, const Timing& timing) {
    if (!item.IsMap()) fail(item, "a track is a map with kind, channel and events");
    check_keys(item, keys::track, "track");
    if (!item["kind"]) fail(item, "a track needs a kind");
    // controller is 0 unless the track gives one.
    RawTrack track{track_kind_of(item["kind"]), static_cast<uint32_t>(channel_of(item)), 0, {}};
    if (item["controller"]) track.controller = static_cast<uint32_t>(unsigned_of(item["controller"], "controller", 255));
    const YAML::Node& events = item["events"];
    if (events && !events.IsSequence()) fail(events, "events must be a list of [tick, value] entries");
    // Only note-on tracks (kind 1) carry a velocity, so their entries have three elements. Every
    // other kind uses [tick, value].
    const size_t width = track.kind == 1 ? 3 : 2;
    if (events) {
        // The 65535 limit is the same per-track maximum at which append_gathered splits gathered
        // events.
        if (events.size() > 0xFFFF) fail(events, "a track holds at most 65535 events");
        for (const auto& e : events) {
            if (!e.IsSequence() || e.size() != width)
                fail(e, width == 3 ? "a note-on event is [tick, note, velocity]" : "an event is [tick, value]");
            const uint32_t tick = static_cast<uint32_t>(unsigned_of(e[0], "tick", kMaxTick));
            check_tick(e.Mark(), tick, timing);
            // Kind 3 reads a plain value up to 255. Every other kind reads the second element
            // through note_of, so note names are accepted there.
            const int value = track.kind == 3 ? static_cast<int>(unsigned_of(e[1], "value", 255)) : note_of(e[1], "note");
            const int velocity = width == 3 ? static_cast<int>(unsigned_of(e[2], "velocity", 255)) : 0;
            track.events.push_back({tick, static_cast<uint8_t>(value), static_cast<uint8_t>(velocity)});
        }
    }
    return track;
}

// Sorted by tick (keeping the written order within a tick) and cut into
// tracks of at most 65535 events.
void append_gathered(std::vector<uint8_t>& out, uint32_t kind, uint32_t channel, uint32_t controller,
                     std::vector<TickEvent> events) {
    // stable_sort keeps events with equal ticks in the order they were gathered. For example, ramp
    // steps that share a tick stay in step order.
    std::stable_sort(events.begin(), events.end(), [](const TickEvent& a, const TickEvent& b) { return a.tick < b.tick; });
    size_t i = 0;
    // The do/while writes at least one track, so an empty list still gives an empty track. 70000
    // events become tracks of 65535 and 4465.
    do {
        const size_t n = std::min<size_t>(0xFFFF, events.size() - i);
        RawTrack track{kind, channel, controller, {events.begin() + static_cast<long>(i), events.begin() + static_cast<long>(i + n)}};
        append_track(out, track.kind, track.channel, track.controller, track.events);
        i += n;
    } while (i < events.size());
}

}  // namespace

std::string position_text(uint64_t tick, const Timing& timing) {
    // Without a grid, the raw tick is given. At 96 ticks per beat and 4 beats per bar, tick 480 is
    // beat 5, so 'bar 2 beat 2'. Tick 500 is in the same beat and adds ' (tick 500)'.
    if (timing.ticks_per_beat == 0) return "tick " + std::to_string(tick);
    const uint64_t beat = tick / timing.ticks_per_beat;
    std::string text = "bar " + std::to_string(beat / timing.beats_per_bar + 1) + " beat " +
                       std::to_string(beat % timing.beats_per_bar + 1);
    if (tick % timing.ticks_per_beat != 0) text += " (tick " + std::to_string(tick) + ")";
    return text;
}

uint32_t position_of(const YAML::Node& item, const Timing& timing) {
    // at is added in ticks on top of the bar/beat position, and a missing bar or beat counts as 1.
    // At 96 ticks per beat and 4 per bar, bar 2, beat 1.5, at 10 gives (4 + 0.5) × 96 + 10 = 442.
    uint64_t tick = item["at"] ? unsigned_of(item["at"], "at", kMaxTick) : 0;
    if (item["bar"] || item["beat"]) {
        if (timing.ticks_per_beat == 0) fail(item, "bar and beat positions need ticks_per_beat at the top of the song");
        const double bar = item["bar"] ? decimal_of(item["bar"], "bar") : 1.0;
        const double beat = item["beat"] ? decimal_of(item["beat"], "beat") : 1.0;
        if (bar < 1 || beat < 1) fail(item, "bars and beats count from 1");
        const double beats = (bar - 1) * timing.beats_per_bar + (beat - 1);
        tick += ticks_of_beats(item, beats, timing);
    }
    // The sum is checked again because each part can be within the limit on its own.
    if (tick > kMaxTick) fail(item, "the position is past the last tick a track can hold (16777215)");
    return static_cast<uint32_t>(tick);
}

void collect_events(const YAML::Node& top, const Timing& timing, CollectedEvents& out) {
    // Sections are read in a fixed order: events, phrases, score, then tracks. Phrases must be
    // read before the score that names them. Because the sort is stable, events: items come before
    // score items that share their tick and channel list.
    if (const YAML::Node events = top["events"]) {
        if (!events.IsSequence()) fail(events, "events must be a list");
        for (const auto& item : events) read_event_item(item, timing, out);
    }
    const auto phrases = read_phrases(top["phrases"], timing, out);
    if (const YAML::Node score = top["score"]) {
        if (!score.IsSequence()) fail(score, "score must be a list");
        for (const auto& item : score) read_score_item(item, timing, phrases, out);
    }
    if (const YAML::Node tracks = top["tracks"]) {
        if (!tracks.IsSequence()) fail(tracks, "tracks must be a list");
        for (const auto& item : tracks) {
            out.tracks.push_back(read_track(item, timing));
            // Exact tracks raise last_tick too, so the default song length covers them.
            for (const TickEvent& e : out.tracks.back().events) out.last_tick = std::max(out.last_tick, e.tick);
            out.any = true;
        }
    }
    // The bytes are stored as given, and build_tracks appends them after every track.
    if (const YAML::Node unread = top["unread_event_bytes"]) {
        const auto bytes = parse_hex_bytes(text_of(unread, "unread_event_bytes"));
        if (!bytes) fail(unread, "unread_event_bytes must be hexadecimal bytes");
        out.unread = *bytes;
    }
}

// Fills the same collection from an in-memory list, with null marks since there is no source
// position. Notes arrive as separate on and off events and skip add_note, so only their channel
// and tick are checked. Controller changes go through add_control with all its checks.
void collect_event_list(const EventList& list, const Timing& timing, CollectedEvents& out) {
    const YAML::Mark none = YAML::Mark::null_mark();
    for (const EventList::Note& n : list.notes) {
        if (n.channel < 0 || n.channel > 15) fail(none, "event channel " + std::to_string(n.channel) + " is outside 0 to 15");
        check_tick(none, n.tick, timing);
        auto& c = out.channels[static_cast<size_t>(n.channel)];
        (n.on ? c.ons : c.offs).push_back({n.tick, static_cast<uint8_t>(n.note), static_cast<uint8_t>(n.on ? n.velocity : 0)});
        out.last_tick = std::max(out.last_tick, n.tick);
        out.any = true;
    }
    for (const EventList::Control& c : list.controls) {
        if (c.channel < 0 || c.channel > 15) fail(none, "event channel " + std::to_string(c.channel) + " is outside 0 to 15");
        add_control(out, timing, none, c.channel, c.tick, c.controller, c.value);
    }
}

std::vector<uint8_t> build_tracks(const CollectedEvents& events) {
    std::vector<uint8_t> out;
    // Controller tracks come first, in channel order. Within a channel they follow ascending
    // controller number, since controls is a std::map.
    for (uint32_t c = 0; c < 16; ++c)
        for (const auto& [controller, list] : events.channels[c].controls)
            append_gathered(out, 3, c, static_cast<uint32_t>(controller), list);
    for (uint32_t c = 0; c < 16; ++c) {
        const auto& channel = events.channels[c];
        // A channel with no note events produces no note tracks. Otherwise its off track is
        // written before its on track, each split at 65535 events.
        if (channel.ons.empty() && channel.offs.empty()) continue;
        append_gathered(out, 0, c, 0, channel.offs);
        append_gathered(out, 1, c, 0, channel.ons);
    }
    // Exact tracks are written as read, after all gathered ones, and the unread bytes go last,
    // unchanged.
    for (const RawTrack& t : events.tracks) append_track(out, t.kind, t.channel, t.controller, t.events);
    out.insert(out.end(), events.unread.begin(), events.unread.end());
    return out;
}

}  // namespace auralith::authoring::detail
