// The strict song compiler: unknown keys, events past the end, bar lines, UTF-8, units, any section order.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "engine/sound_bank.h"
#include "engine/render.h"
#include "song/validate.h"
#include "song_source.h"
#include "source_units.h"

namespace auralith {
namespace {

namespace fs = std::filesystem;
using namespace authoring;

CompileResult compile(const std::string& text) {
    SourceOptions options;
    options.file_name = "song.yaml";
    return compile_song_source(text, options);
}

float constant_at(const SongImage& song, uint32_t w) {
    const uint32_t bits = uint32_t{song.words[w]} | (uint32_t{song.words[w + 1]} << 16);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

const std::string kGrid = "tempo: 123.046875\nsamples_per_tick: 224\nticks_per_beat: 96\n";

TEST(SongSourceStrict, MistakesAreErrorsAtTheirPlace) {
    struct Case {
        std::string text;
        const char* message;
    };
    const Case cases[] = {
        // Unknown keys name what is allowed, and the likely one when it is a typo.
        {kGrid + "length: {bars: 16}\n", "song.yaml:4:10: length has no setting 'bars' (did you mean 'bar'?); allowed: at, bar, beat"},
        {"titel: x\n", "song.yaml:1:1: the song has no setting 'titel' (did you mean 'title'?); allowed: title,"},
        {"nodes:\n  - {kind: Lfo, wavefrom: saw}\n", "Lfo has no setting 'wavefrom' (did you mean 'waveform'?); allowed: name,"},
        {"nodes:\n  - {kind: Lfo, colour: 1}\n", "Lfo has no setting 'colour'; allowed: name,"},
        {"channels:\n  - {channel: 0, volumes: 1}\n", "channel has no setting 'volumes' (did you mean 'volume'?)"},
        {"events:\n  - {channel: 0, at: 0, notes: C4, length: 1}\n", "event has no setting 'notes' (did you mean 'note'?)"},
        {kGrid + "phrases: {a: C4}\nscore:\n  - {channel: 0, phrases: a}\n", "score entry has no setting 'phrases' (did you mean 'phrase'?)"},
        {"general_midi: [1, 2]\n", "song.yaml:1:15: general_midi must be a map"},
        // A phrase is played at least once.
        {kGrid + "phrases: {a: C4}\nscore:\n  - {channel: 0, phrase: a, repeat: 0}\n", "song.yaml:6:37: repeat: a phrase is played at least once"},
        // Events at or past a length the source gives.
        {kGrid + "length: {bar: 2}\nevents:\n  - {channel: 0, bar: 2, note: C4, beats: 1}\n",
         "song.yaml:6:5: a note at bar 2 beat 1 starts at or after the end of the song (bar 2 beat 1)"},
        {kGrid + "length: {bar: 2}\nphrases: {a: \"l1 C4\"}\nscore:\n  - {channel: 0, phrase: a, repeat: 2}\n",
         "song.yaml:7:5: a note at bar 2 beat 1 starts at or after"},
        {"length: 100\nevents:\n  - {channel: 3, at: 101, controller: 7, value: 1}\n",
         "a controller change at tick 101 comes after the end of the song (tick 100)"},
        {"length_frames: 6400\nsamples_per_tick: 64\nevents:\n  - {channel: 3, at: 100, note: C4, length: 1}\n",
         "a note at tick 100 starts at or after the end of the song (tick 100)"},
        // Copies on one spot would only pile up: no spacing of 0, and a bound on the events.
        {kGrid + "phrases: {a: C4}\nscore:\n  - {channel: 0, phrase: a, repeat: 9, every: 0}\n", "every: the copies of a phrase need a spacing above 0"},
        {kGrid + "phrases: {a: \"C4+D4+E4+F4+G4+A4+B4+C5+D5+E5+F5\"}\nscore:\n  - {channel: 0, phrase: a, repeat: 100000}\n",
         "the song has more than 1000000 notes and controller changes"},
        // Text must be UTF-8.
        {"title: \"caf\xE9\"\n", "song.yaml:1:8: title is not UTF-8 text"},
        {"author: \"\xC3\"\n", "author is not UTF-8 text"},
        {"title_bytes: ff\n", "a title or author must be UTF-8 text"},
        {kGrid + "phrases: {\"r\xFF\": C4}\n", "phrase name is not UTF-8 text"},
        // A bad number names the setting it was written for.
        {"nodes:\n  - {kind: BiquadFilter, in: 0, cutoff: 1/2}\n", "song.yaml:2:41: cutoff: '1/2' is not a number"},
        {"nodes:\n  - {kind: Lfo, gain: [1, loud]}\n", "gain (right): 'loud' is not a number"},
        {"master: {volume: 1.2.3}\n", "volume: '1.2.3' is not a number"},
        {"nodes:\n  - {kind: Add, inputs: [1, 2x]}\n", "b: '2x' is not a number"},
        // Units: out of range, the wrong quantity, or an input that is no time or frequency.
        {"nodes:\n  - {kind: Envelope, release: 12s}\n", "release: 12s: 12 s is outside 0.02268 ms to 9.487 s"},
        {"nodes:\n  - {kind: BiquadFilter, in: 0, cutoff: 30kHz}\n", "cutoff: 30kHz: 30 kHz is outside 21.53 Hz to 22 kHz"},
        {"nodes:\n  - {kind: BiquadFilter, in: 0, cutoff: 10Hz}\n", "10 Hz is outside 21.53 Hz to 22 kHz"},
        {"nodes:\n  - {kind: Envelope, attack: 5Hz}\n", "attack: 5Hz: this input is a time: write it in ms or s"},
        {"nodes:\n  - {kind: Lfo, rate: 1s}\n", "rate: 1s: this input is a frequency"},
        {"nodes:\n  - {kind: Lfo, rate: 1Hz, flags: [tempo_sync]}\n", "a tempo-synced rate counts from one cycle per beat"},
        {"nodes:\n  - {kind: BiquadFilter, in: 0, cutoff: 1kHz, flags: [key_track]}\n", "a key-tracked cutoff follows the note"},
        {"nodes:\n  - {kind: Delay, in: 0, length: 10ms}\n", "in tempo mode the length is a note length"},
        {"nodes:\n  - {kind: Delay, in: 0, mode: long, length: 5s}\n", "5 s is outside 0.0907 ms to 4 s"},
        {"nodes:\n  - {kind: Gain, in: 0, gain: 10ms}\n", "gain: 10ms: this input is no time or frequency"},
        {"nodes:\n  - {kind: Envelope, attack: -1ms}\n", "-1 ms is outside"},
    };
    for (const Case& c : cases) {
        const CompileResult r = compile(c.text);
        EXPECT_NE(r.error.find(c.message), std::string::npos) << c.text << "gave: " << r.error;
    }
}

TEST(SongSourceStrict, GeneralMidiMapIsAcceptedAndIgnored) {
    const CompileResult plain = compile("length_frames: 100\n");
    const CompileResult with_map =
        compile("length_frames: 100\ngeneral_midi:\n  programs: {0: piano}\n  drums: {36: kick}\n");
    ASSERT_TRUE(with_map.ok()) << with_map.error;
    EXPECT_EQ(with_map.song.words, plain.song.words);
}

TEST(SongSourceStrict, ChordsMayHaveSpacesAroundThePlus) {
    const std::string score = "score:\n  - {channel: 0, phrase: a}\n";
    const CompileResult tight = compile(kGrid + "phrases: {a: \"l4 C3+E3+G3 D3+F3 r\"}\n" + score);
    const CompileResult spaced = compile(kGrid + "phrases: {a: \"l4 C3 + E3 +G3 D3+ F3 r\"}\n" + score);
    ASSERT_TRUE(tight.ok()) << tight.error;
    ASSERT_TRUE(spaced.ok()) << spaced.error;
    EXPECT_EQ(spaced.song.sequence.coded, tight.song.sequence.coded);
    EXPECT_NE(compile(kGrid + "phrases: {a: \"C3 + \"}\n").error.find("'' is not a note"), std::string::npos);
}

// A bar line inside a bar, or a phrase of part bars repeated back to back,
// is likely a miscounted note value: a warning says which phrase.
TEST(SongSourceStrict, NotesBetweenTheBarLinesAreWarnedAbout) {
    const struct {
        const char* source;
        std::vector<std::string> warnings;
    } cases[] = {
        {"phrases: {a: \"l4 C4 D4 E4 F4 | G4:1 | A4:2 A4:2\"}\nscore:\n  - {channel: 0, phrase: a, repeat: 2}\n", {}},
        {"phrases: {a: \"l4 C4 D4 E4 | G4:1 | A4:2.\"}\nscore:\n  - {channel: 0, phrase: a}\n",
         {"song.yaml:8:14: phrase 'a': bar line 1 falls 3 beats into a bar: the notes before it do not fill whole bars"}},
        {"phrases: {a: \"l8 C4 D4 E4\"}\nscore:\n  - {channel: 0, phrase: a, repeat: 4}\n",
         {"song.yaml:10:37: phrase 'a' played 4 times lasts 6 beats, not whole bars: its copies drift off the bar "
          "lines (give it bars: or every:)"}},
        // Copies of a part of a bar that fill whole bars together stay on the bar lines.
        {"phrases: {a: \"l16 C4 D4 E4 F4\"}\nscore:\n  - {channel: 0, phrase: a, repeat: 8}\n", {}},
        // A phrase padded to whole bars, or spaced with `every`, stays on the bar lines.
        {"phrases: {a: {notes: \"l8 C4 D4 E4\", bars: 1}}\nscore:\n  - {channel: 0, phrase: a, repeat: 4}\n", {}},
        {"phrases: {a: \"l8 C4 D4 E4\"}\nscore:\n  - {channel: 0, phrase: a, repeat: 4, every: 4}\n", {}},
    };
    for (const auto& c : cases) {
        const CompileResult r = compile(kGrid + "instruments:\n  - {name: i, layers: [{}], voice: [{kind: VoiceOutput, in: 0, alive: 0}]}\n"
                                                "channels:\n  - {channel: 0, instrument: i}\n" + c.source);
        ASSERT_TRUE(r.ok()) << r.error;
        EXPECT_EQ(r.warnings, c.warnings) << c.source;
    }
}

std::string seconds_text(double frames) {
    char text[64];
    std::snprintf(text, sizeof text, "%.17gs", frames / 44100.0);
    return text;
}

// Each unit lands on the input value whose mapping in the kind gives it:
// points where the mapping is exact must come back exactly.
TEST(SongSourceStrict, UnitsInvertTheKindsOwnMapping) {
    const struct {
        int kind;
        const char* input;
        uint32_t params;
        std::string text;
        float value;
    } cases[] = {
        {5, "attack", 0, "0ms", 0.0f},
        {5, "release", 0, seconds_text(0.125 * 418381.75 + 1), 0.5f},        // x^3 * 418381.75 + 1 frames
        {5, "decay", 0, seconds_text(418381.75 + 1), 1.0f},
        {38, "attack", 0, seconds_text(0.25 * 5644.796875), 0.25f},          // x * 5644.8 frames
        {38, "release", 0, seconds_text(0.25 * 56447.96875), 0.25f},         // ten times that
        {9, "cutoff", 0, "689.0625Hz", 0.5f},                               // 22050 / 2^((1 - x) * 10)
        {43, "cutoff", 0, "21.533203125Hz", 0.0f},
        {43, "cutoff", 0, "2.75625kHz", 0.7f},
        {9, "cutoff", 0x40, "5512.5Hz", 0.5f},                              // squared: 22050 * x^2
        {32, "length", 4, "100ms", 4410.0f},                                // samples mode
        {33, "length", 3, "1s", 0.5f},                                      // long: two seconds at 1
        {33, "length", 1, seconds_text(820), 0.5f},                         // short: 1640 frames at 1
        {33, "length", 1, "0ms", 4.0f / 1640.0f},                           // never shorter than 4 frames
        {6, "rate", 0, "44.1Hz", 1.0f},                                     // 44.1 Hz * x^5
        {6, "rate", 0, "1.378125Hz", 0.5f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto unit = parse_unit_value(c.text);
        ASSERT_TRUE(unit.has_value());
        const UnitConversion converted = input_for_unit(*unit, c.kind, c.input, c.params);
        ASSERT_EQ(converted.error, "");
        EXPECT_NEAR(converted.value, c.value, std::abs(c.value) * 2e-7f);
    }
    // In a source: the envelope's time as a node input.
    const CompileResult r = compile("nodes:\n  - {kind: Envelope, attack: " + seconds_text(0.125 * 418381.75 + 1) + "}\n");
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(constant_at(r.song, r.song.words[84 + 1]), 0.5f);  // the first listed node sits at word 84
}

// Sections may come in any order: the example songs with their sections
// reversed (channels before instruments) compile to the same nodes and
// events, and one of them plays the same.
TEST(SongSourceStrict, SectionsInAnyOrder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(fs::path(AURALITH_SOURCE_DIR) / "songs" / "examples"))
        if (entry.path().extension() == ".yaml") files.push_back(entry.path());
    ASSERT_GE(files.size(), 6u);
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        std::ifstream in(file);
        std::vector<std::string> sections;
        for (std::string line; std::getline(in, line);) {
            const bool starts = !line.empty() && line[0] != ' ' && line[0] != '#' && line[0] != '-';
            if (starts || sections.empty()) sections.emplace_back();
            sections.back() += line + "\n";
        }
        std::string reversed;
        for (auto it = sections.rbegin(); it != sections.rend(); ++it) reversed += *it;
        ASSERT_LT(reversed.find("\nchannels:"), reversed.find("\ninstruments:"));

        SourceOptions options;
        options.file_name = file.string();
        options.base_dir = file.parent_path().string();
        const CompileResult original = compile_song_file(file.string());
        const CompileResult moved = compile_song_source(reversed, options);
        ASSERT_TRUE(original.ok()) << original.error;
        ASSERT_TRUE(moved.ok()) << moved.error;
        EXPECT_EQ(validate_song(moved.song), "");
        EXPECT_EQ(moved.song.words.size(), original.song.words.size());
        EXPECT_EQ(moved.song.sequence.coded, original.song.sequence.coded);
        if (file.filename() == "subtractive_lead.yaml") {
            EXPECT_EQ(render_song_frames(moved.song, scan_sound_bank(moved.song.bank.data(), moved.song.bank.size())),
                      render_song_frames(original.song,
                                         scan_sound_bank(original.song.bank.data(), original.song.bank.size())));
        }
    }
}

}  // namespace
}  // namespace auralith
