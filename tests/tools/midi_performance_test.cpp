// MIDI import of a performance: the tempo map, the sustain pedal, pitch bend and its range, programs and channel allocation.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "midi_import.h"
#include "tools/midi_builder.h"

namespace auralith {
namespace {

using namespace authoring;

MidiSong read(const Midi& m, bool general_midi = false, uint32_t spt = 1) {
    MidiOptions options;
    options.samples_per_tick = spt;
    options.general_midi = general_midi;
    return read_midi(m.bytes(), "song.mid", options);
}

std::vector<uint32_t> on_ticks(const MidiSong& song) {
    std::vector<uint32_t> out;
    for (const auto& n : song.events.notes)
        if (n.on) out.push_back(n.tick);
    std::sort(out.begin(), out.end());
    return out;
}

// The last value a song channel's controller takes at or before a tick, -1 if none.
int control_at(const MidiSong& song, int channel, int controller, uint32_t tick) {
    int value = -1;
    for (const auto& c : song.events.controls)
        if (c.channel == channel && c.controller == controller && c.tick <= tick) value = c.value;
    return value;
}

TEST(MidiPerformance, EveryEventLandsAtItsTimeThroughTheTempoMap) {
    struct Tempo {
        uint32_t at, us;
    };
    const struct Case {
        const char* name;
        std::vector<Tempo> tempos;  // file ticks, microseconds per quarter
        std::vector<uint32_t> expected_frames;  // of notes at file ticks 0, 96, 192, 288, 384
        float song_tempo;
    } cases[] = {
        // 120 bpm for two beats (1 s), then 60: the later beats last a second each.
        {"120 then 60 bpm", {{0, 500000}, {192, 1000000}}, {0, 22050, 44100, 88200, 132300}, 60.0f},
        // A placeholder tempo replaced half a beat in: only that half beat is slow.
        {"placeholder tempo", {{0, 1000000}, {48, 500000}}, {0, 33075, 55125, 77175, 99225}, 120.0f},
        {"no tempo: 120 bpm", {}, {0, 22050, 44100, 66150, 88200}, 120.0f},
    };
    for (const Case& c : cases) {
        Midi m;
        uint32_t at = 0;
        for (const Tempo& t : c.tempos) {
            m.tempo(0, t.at - at, t.us);
            at = t.at;
        }
        for (int i = 0; i < 5; ++i) m.ev(1, i == 0 ? 0 : 86, {0x90, 60, 100}).ev(1, 10, {0x80, 60, 0});
        const MidiSong song = read(m);
        ASSERT_TRUE(song.ok()) << song.error;
        EXPECT_EQ(on_ticks(song), c.expected_frames) << c.name;
        EXPECT_EQ(song.tempo, c.song_tempo) << c.name;
    }
}

TEST(MidiPerformance, TheSongRunsToTheEndOfTrackOrTheReleaseTail) {
    Midi m;
    m.ev(0, 0, {0x90, 60, 100}).ev(0, 96, {0x80, 60, 0});
    Midi long_end = m;
    long_end.ev(0, 96 * 16, {0xFF, 0x01, 0});  // eight seconds of trailing bars, a text event marks them
    EXPECT_EQ(read(m).length_frames, 22050u + kReleaseTailFrames);
    EXPECT_EQ(read(long_end).length_frames, 22050u * 17);
}

TEST(MidiPerformance, TheSustainPedalHoldsNotesUntilItIsReleased) {
    Midi m;
    m.ev(0, 0, {0xB0, 64, 127})   // pedal down
        .ev(0, 0, {0x90, 60, 100})
        .ev(0, 10, {0x80, 60, 0})  // held by the pedal
        .ev(0, 0, {0x90, 62, 100})
        .ev(0, 10, {0x80, 62, 0})  // held, then struck again:
        .ev(0, 10, {0x90, 62, 90}) // the held one ends here
        .ev(0, 10, {0xB0, 64, 0})  // pedal up at 40: 60 ends; the new 62 still sounds
        .ev(0, 10, {0x80, 62, 0})  // 50
        .ev(0, 10, {0x90, 64, 100})
        .ev(0, 10, {0x80, 64, 0});  // 70: no pedal, on time
    m.division = 100;
    m.tempo(1, 0, 1000000);  // a second a beat: a file tick is 441 frames, one song tick
    const MidiSong song = read(m, false, 441);
    ASSERT_TRUE(song.ok()) << song.error;
    std::vector<std::pair<int, uint32_t>> offs;
    for (const auto& n : song.events.notes)
        if (!n.on) offs.push_back({n.note, n.tick});
    std::sort(offs.begin(), offs.end(), [](auto a, auto b) { return a.second != b.second ? a.second < b.second : a.first < b.first; });
    const std::vector<std::pair<int, uint32_t>> expected = {{62, 30}, {60, 40}, {62, 50}, {64, 70}};
    EXPECT_EQ(offs, expected);
}

TEST(MidiPerformance, PitchBendFollowsItsRange) {
    const struct Case {
        const char* name;
        std::vector<std::vector<uint8_t>> setup;  // controller messages before the bend
        int bend;                                 // 0 to 16383, 8192 centre
        int whole, fraction;                      // controllers 101 and 100
    } cases[] = {
        {"centre", {}, 8192, 64, 0},
        {"default range, down", {}, 0, 62, 0},
        {"default range, a semitone up", {}, 12288, 65, 0},
        {"default range, a quarter tone down", {}, 6144, 63, 64},
        {"default range, full up", {}, 16383, 66, 0},
        {"RPN 0 to 12 semitones", {{0xB0, 101, 0}, {0xB0, 100, 0}, {0xB0, 6, 12}}, 12288, 70, 0},
        {"RPN 0 to 12.5 semitones", {{0xB0, 101, 0}, {0xB0, 100, 0}, {0xB0, 6, 12}, {0xB0, 38, 50}}, 12288, 70, 32},
        {"RPN 0 to 24, down", {{0xB0, 101, 0}, {0xB0, 100, 0}, {0xB0, 6, 24}}, 0, 40, 0},
        {"another RPN leaves the range", {{0xB0, 101, 0}, {0xB0, 100, 1}, {0xB0, 6, 12}}, 12288, 65, 0},
        {"an NRPN leaves the range", {{0xB0, 101, 0}, {0xB0, 100, 0}, {0xB0, 99, 1}, {0xB0, 98, 2}, {0xB0, 6, 12}},
         12288, 65, 0},
    };
    for (const bool general_midi : {false, true}) {
        for (const Case& c : cases) {
            Midi m;
            for (const auto& message : c.setup) m.ev(0, 0, message);
            m.ev(0, 0, {0x90, 60, 100})
                .ev(0, 10, {0xE0, static_cast<uint8_t>(c.bend & 0x7F), static_cast<uint8_t>(c.bend >> 7)})
                .ev(0, 10, {0x80, 60, 0});
            const MidiSong song = read(m, general_midi);
            ASSERT_TRUE(song.ok()) << song.error;
            const uint32_t before = 0;
            EXPECT_EQ(control_at(song, 0, 101, before), 64) << c.name;
            EXPECT_EQ(control_at(song, 0, 100, before), 0) << c.name;
            EXPECT_EQ(control_at(song, 0, 101, 1u << 20), c.whole) << c.name;
            EXPECT_EQ(control_at(song, 0, 100, 1u << 20), c.fraction) << c.name;
            // The RPN controllers themselves never reach the song as values of their own.
            for (const auto& e : song.events.controls) EXPECT_TRUE(e.controller != 6 && e.controller != 38) << c.name;
        }
    }
}

TEST(MidiPerformance, ProgramChangesSwitchTheChannelFromTheNextNote) {
    Midi m;
    m.ev(0, 0, {0xC0, 0})
        .ev(0, 0, {0x90, 60, 100})  // program 0
        .ev(0, 10, {0xC0, 40})
        .ev(0, 0, {0x90, 64, 100})  // program 40 while 60 still sounds on program 0
        .ev(0, 10, {0x80, 60, 0})   // ends on program 0's channel
        .ev(0, 0, {0x80, 64, 0})
        .ev(0, 0, {0xB0, 7, 80});   // reaches both of channel 1's song channels
    m.ev(1, 0, {0x91, 62, 100}).ev(1, 5, {0x81, 62, 0});  // MIDI channel 2, program 0: a channel of its own
    m.ev(2, 0, {0xC9, 5}).ev(2, 0, {0x99, 36, 100}).ev(2, 5, {0x89, 36, 0});  // drums ignore programs
    const MidiSong song = read(m, true);
    ASSERT_TRUE(song.ok()) << song.error;
    ASSERT_EQ(song.placements.size(), 4u);
    const std::vector<std::pair<int, int>> pairs = {{0, 0}, {0, 40}, {1, 0}, {9, kDrumProgram}};
    for (size_t s = 0; s < pairs.size(); ++s) {
        EXPECT_EQ(song.placements[s].midi_channel, pairs[s].first);
        EXPECT_EQ(song.placements[s].program, pairs[s].second);
        EXPECT_EQ(song.placements[s].notes, 1u);
    }
    const std::map<int, int> channel_of_note = {{60, 0}, {64, 1}, {62, 2}, {36, 3}};
    for (const auto& n : song.events.notes) EXPECT_EQ(n.channel, channel_of_note.at(n.note)) << n.note << " at " << n.tick;
    EXPECT_EQ(control_at(song, 0, 7, 1u << 20), 80);
    EXPECT_EQ(control_at(song, 1, 7, 1u << 20), 80);
    EXPECT_EQ(control_at(song, 2, 7, 1u << 20), 100);  // the General MIDI default
    EXPECT_EQ(control_at(song, 2, 11, 0), 127);
    EXPECT_EQ(control_at(song, 2, 10, 0), 64);
}

TEST(MidiPerformance, MoreThanSixteenPairsMergeTheSmallestIntoTheirChannelsLargest) {
    // MIDI channel 1 plays programs 0 to 17, program p with p + 1 notes; the drums play too: 19 pairs.
    Midi m;
    for (uint8_t p = 0; p < 18; ++p) {
        m.ev(0, 0, {0xC0, p});
        for (int n = 0; n <= p; ++n) m.ev(0, 0, {0x90, 60, 100}).ev(0, 2, {0x80, 60, 0});
    }
    m.ev(1, 0, {0x99, 36, 100}).ev(1, 2, {0x89, 36, 0});
    const MidiSong song = read(m, true);
    ASSERT_TRUE(song.ok()) << song.error;
    ASSERT_EQ(song.placements.size(), 16u);
    // Programs 0, 1 and 2 (1, 2 and 3 notes) go to program 17, which has 18 notes.
    EXPECT_EQ(song.placements[0].program, 3);
    EXPECT_EQ(song.placements[14].program, 17);
    EXPECT_EQ(song.placements[14].notes, 18u + 1 + 2 + 3);
    EXPECT_EQ(song.placements[15].program, kDrumProgram);
    uint32_t on_last = 0;
    for (const auto& n : song.events.notes)
        if (n.on && n.channel == 14) ++on_last;
    EXPECT_EQ(on_last, 24u);
    ASSERT_EQ(song.notes.size(), 1u);
    EXPECT_EQ(song.notes[0],
              "more than 16 (MIDI channel, program) pairs play notes; merged: channel 1 program 0 (1 notes) as program 17, "
              "channel 1 program 1 (2 notes) as program 17, channel 1 program 2 (3 notes) as program 17");
}

TEST(MidiPerformance, WhatIsNotImportedIsCountedOnOneLine) {
    Midi m;
    m.ev(0, 0, {0xF0, 3, 0x7E, 0x7F, 0xF7})  // system exclusive
        .ev(0, 0, {0xA0, 60, 10})            // key pressure
        .ev(0, 0, {0xD0, 10})                // channel pressure
        .ev(0, 0, {0xD0, 20})
        .ev(0, 0, {0xB0, 121, 0})            // reset all controllers
        .ev(0, 0, {0xB0, 91, 40})            // reverb send
        .ev(0, 0, {0xB0, 7, 90})             // volume: imported
        .ev(0, 0, {0x90, 60, 100})
        .ev(0, 1, {0x80, 60, 0});
    const MidiSong song = read(m, true);
    ASSERT_TRUE(song.ok()) << song.error;
    ASSERT_EQ(song.notes.size(), 1u);
    EXPECT_EQ(song.notes[0], "not imported: 1 key pressure, 1 system exclusive messages");
    // An ordinary source has no use for pressure or the General MIDI controllers.
    const MidiSong plain = read(m, false);
    ASSERT_EQ(plain.notes.size(), 1u);
    EXPECT_EQ(plain.notes[0], "not imported: 2 channel pressure, 1 key pressure, 1 system exclusive messages");
}

TEST(MidiPerformance, GeneralMidiChannelMessagesActAsAPlayerDoes) {
    // Each case: messages on MIDI channel 1 after delta file ticks, then what a song channel 0 controller
    // holds at the end, and the note-offs (key, song tick) with a song tick of one file tick.
    struct Ev {
        uint32_t at;
        std::vector<uint8_t> bytes;
    };
    const struct Case {
        const char* name;
        std::vector<Ev> events;
        std::vector<std::pair<int, int>> controls;  // controller, value at the end
        std::vector<std::pair<int, uint32_t>> offs;
        std::vector<int> velocities;  // of the note-ons, in order
    } cases[] = {
        {"sends and breath pass on",
         {{0, {0xB0, 91, 70}}, {0, {0xB0, 93, 20}}, {0, {0xB0, 2, 50}}, {0, {0x90, 60, 100}}, {10, {0x80, 60, 0}}},
         {{91, 70}, {93, 20}, {2, 50}},
         {{60, 10}},
         {100}},
        {"channel pressure is the breath controller",
         {{0, {0x90, 60, 100}}, {5, {0xD0, 77}}, {5, {0x80, 60, 0}}},
         {{2, 77}},
         {{60, 10}},
         {100}},
        {"reset all controllers keeps volume, pan and sends",
         {{0, {0xB0, 1, 90}}, {0, {0xB0, 11, 40}}, {0, {0xB0, 7, 50}}, {0, {0xB0, 10, 20}}, {0, {0xB0, 91, 60}},
          {0, {0xE0, 0, 0}}, {0, {0xD0, 30}}, {0, {0x90, 60, 100}}, {5, {0xB0, 121, 0}}, {5, {0x80, 60, 0}}},
         {{1, 0}, {11, 127}, {101, 64}, {100, 0}, {2, 0}, {7, 50}, {10, 20}, {91, 60}},
         {{60, 10}},
         {100}},
        {"reset all controllers lifts the sustain pedal",
         {{0, {0xB0, 64, 127}}, {0, {0x90, 60, 100}}, {5, {0x80, 60, 0}}, {5, {0xB0, 121, 0}}},
         {},
         {{60, 10}},
         {100}},
        {"all notes off ends every sounding key",
         {{0, {0x90, 60, 100}}, {0, {0x90, 64, 100}}, {10, {0xB0, 123, 0}}, {20, {0x80, 60, 0}}},
         {},
         {{60, 10}, {64, 10}},
         {100, 100}},
        {"all notes off waits for the sustain pedal",
         {{0, {0xB0, 64, 127}}, {0, {0x90, 60, 100}}, {10, {0xB0, 123, 0}}, {10, {0xB0, 64, 0}}},
         {},
         {{60, 20}},
         {100}},
        {"all sound off and mode messages end notes too",
         {{0, {0x90, 60, 100}}, {10, {0xB0, 120, 0}}, {0, {0x90, 62, 100}}, {10, {0xB0, 126, 1}}},
         {},
         {{60, 10}, {62, 20}},
         {100, 100}},
        {"the soft pedal softens the notes struck while it is down",
         {{0, {0xB0, 67, 127}}, {0, {0x90, 60, 100}}, {10, {0xB0, 67, 0}}, {0, {0x90, 62, 100}}, {10, {0x80, 60, 0}},
          {0, {0x80, 62, 0}}},
         {},
         {{60, 20}, {62, 20}},
         {84, 100}},
        {"bank select plays the program of its number",
         {{0, {0xB0, 0, 8}}, {0, {0xB0, 32, 1}}, {0, {0xC0, 5}}, {0, {0x90, 60, 100}}, {10, {0x80, 60, 0}}},
         {},
         {{60, 10}},
         {100}},
    };
    for (const Case& c : cases) {
        Midi m;
        m.division = 100;
        m.tempo(0, 0, 1000000);  // a second a beat: a file tick is 441 frames, one song tick
        for (const Ev& e : c.events) m.ev(0, e.at, e.bytes);
        const MidiSong song = read(m, true, 441);
        ASSERT_TRUE(song.ok()) << c.name << ": " << song.error;
        EXPECT_TRUE(song.notes.empty()) << c.name << ": " << (song.notes.empty() ? "" : song.notes[0]);
        for (const auto& [controller, value] : c.controls)
            EXPECT_EQ(control_at(song, 0, controller, 1u << 20), value) << c.name << ", controller " << controller;
        std::vector<std::pair<int, uint32_t>> offs;
        std::vector<int> velocities;
        for (const auto& n : song.events.notes) {
            if (n.on) velocities.push_back(n.velocity);
            else offs.push_back({n.note, n.tick});
        }
        std::sort(offs.begin(), offs.end());
        EXPECT_EQ(offs, c.offs) << c.name;
        EXPECT_EQ(velocities, c.velocities) << c.name;
    }
}

TEST(MidiPerformance, AFileLongerThanASongCanHoldIsRefused) {
    Midi m;
    m.division = 1;
    m.tempo(0, 0, 0xFFFFFF).ev(0, 0x0FFFFFFF, {0x90, 60, 100});  // centuries at 16.7 s a beat
    const MidiSong song = read(m, true, 64);
    EXPECT_EQ(song.error, "song.mid: the file is longer than a song can hold at 64 samples per tick");
}

}  // namespace
}  // namespace auralith
