// MIDI import: events, timing, channel mapping and malformed files.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "midi_import.h"
#include "tools/midi_builder.h"

namespace auralith {
namespace {

using namespace authoring;

MidiSong read(const std::vector<uint8_t>& bytes, uint32_t spt = 64, std::array<int, 16> map = MidiOptions{}.channel_map) {
    MidiOptions options;
    options.samples_per_tick = spt;
    options.channel_map = map;
    return read_midi(bytes, "song.mid", options);
}

using Note = EventList::Note;

TEST(MidiImport, NotesControllersAndTimes) {
    // 120 bpm, 96 ticks a quarter: a quarter is 22050 frames, 98 ticks of 225 frames.
    Midi m;
    m.format = 0;
    m.tempo(0, 0, 500000)
        .ev(0, 0, {0x90, 60, 100})
        .ev(0, 0, {64, 90})         // running status: a second note-on
        .ev(0, 48, {0xB0, 7, 100})  // controller at an eighth
        .ev(0, 48, {0x80, 60, 0})   // note-off at a quarter
        .ev(0, 0, {0x90, 64, 0})    // note-on with velocity 0 ends the other
        .ev(0, 0, {0xC0, 5})        // a program change is ignored
        .ev(0, 0, {0xFF, 0x03, 4, 'L', 'e', 'a', 'd'});
    const MidiSong song = read(m.bytes(), 225);
    ASSERT_TRUE(song.ok()) << song.error;
    EXPECT_EQ(song.tempo, 120.0f);
    EXPECT_EQ(song.title, "Lead");
    ASSERT_EQ(song.events.notes.size(), 4u);
    EXPECT_EQ(song.events.notes[0].tick, 0u);
    EXPECT_TRUE(song.events.notes[1].on);
    EXPECT_EQ(song.events.notes[1].note, 64);
    EXPECT_EQ(song.events.notes[2].tick, 98u);
    EXPECT_FALSE(song.events.notes[2].on);
    EXPECT_FALSE(song.events.notes[3].on);
    EXPECT_EQ(song.events.notes[3].note, 64);
    ASSERT_EQ(song.events.controls.size(), 1u);
    EXPECT_EQ(song.events.controls[0].tick, 49u);
    EXPECT_EQ(song.events.controls[0].value, 100);
    EXPECT_EQ(song.last_tick, 98u);
    ASSERT_EQ(song.notes.size(), 1u);
    EXPECT_NE(song.notes[0].find("not imported: 1 program changes"), std::string::npos) << song.notes[0];
}

TEST(MidiImport, FormatOneMergesTracksAndMapsChannels) {
    Midi m;
    m.tempo(0, 0, 400000);  // 150 bpm
    m.ev(1, 96, {0x99, 36, 127}).ev(1, 96, {0x89, 36, 0});
    m.ev(2, 0, {0x91, 48, 80}).ev(2, 500, {0x81, 48, 0});
    std::array<int, 16> map = MidiOptions{}.channel_map;
    map[9] = 2;   // drums to song channel 2
    map[1] = -1;  // channel 1 dropped
    const MidiSong song = read(m.bytes(), 64, map);
    ASSERT_TRUE(song.ok()) << song.error;
    EXPECT_EQ(song.tempo, 150.0f);
    ASSERT_EQ(song.events.notes.size(), 2u);
    EXPECT_EQ(song.events.notes[0].channel, 2);
    // 96 ticks at 400000 us a quarter: 0.4 s = 17640 frames = 275.6 ticks of 64.
    EXPECT_EQ(song.events.notes[0].tick, 276u);
    EXPECT_EQ(song.events.notes[1].tick, 551u);
    EXPECT_TRUE(song.notes.empty());
}

TEST(MidiImport, ShortAndUnreleasedNotesStillEnd) {
    Midi m;
    m.format = 0;
    m.ev(0, 0, {0x90, 60, 100}).ev(0, 1, {0x80, 60, 0});  // shorter than a tick
    m.ev(0, 10, {0x90, 62, 100});                          // never released
    const MidiSong song = read(m.bytes(), 4096);
    ASSERT_TRUE(song.ok()) << song.error;
    ASSERT_EQ(song.events.notes.size(), 4u);
    EXPECT_EQ(song.events.notes[1].tick, 1u);  // one tick after its note-on
    EXPECT_FALSE(song.events.notes[3].on);
    EXPECT_EQ(song.events.notes[3].note, 62);
    EXPECT_EQ(song.events.notes[3].tick, 2u);
    EXPECT_NE(song.notes[0].find("1 notes were never released"), std::string::npos);
    // The file ends on the last note's release (tick 2), then the release tail.
    EXPECT_EQ(song.length_frames, 2u * 4096u + kReleaseTailFrames);
}

TEST(MidiImport, MalformedFilesGiveOneClearError) {
    Midi good;
    good.ev(0, 0, {0x90, 60, 100}).ev(0, 96, {0x80, 60, 0});
    const std::vector<uint8_t> valid = good.bytes();
    auto with = [&](size_t at, std::vector<uint8_t> bytes) {
        std::vector<uint8_t> b = valid;
        for (size_t i = 0; i < bytes.size() && at + i < b.size(); ++i) b[at + i] = bytes[i];
        return b;
    };
    struct Case {
        std::vector<uint8_t> bytes;
        const char* message;
    };
    Midi no_status;
    no_status.ev(0, 0, {60, 100});
    Midi long_number;
    long_number.ev(0, 0, {}).tracks[0] = {0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x90, 60, 100};
    Midi status_in_data;
    status_in_data.ev(0, 0, {0x90, 0x90, 100});
    Midi system;
    system.ev(0, 0, {0xF8});
    Midi format2 = good;
    format2.format = 2;
    Midi no_division = good;
    no_division.division = 0;
    std::vector<uint8_t> fewer_tracks = valid;
    fewer_tracks[11] = 2;
    std::vector<uint8_t> cut_event = good.bytes(false);
    cut_event.pop_back();
    cut_event[21] = static_cast<uint8_t>(cut_event[21] - 1);  // the track length agrees with the cut
    const Case cases[] = {
        {{}, "no MThd header"},
        {{'R', 'I', 'F', 'F', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "no MThd header"},
        {with(4, {0, 0, 0, 100}), "MThd header is cut short"},
        {format2.bytes(), "format 2 files"},
        {no_division.bytes(), "0 ticks per quarter note"},
        {with(18, {0, 0, 1, 0}), "track 1 runs past the end of the file"},
        {fewer_tracks, "ends after 1 of its 2 tracks"},
        {cut_event, "track 1 ends inside an event"},
        {no_status.bytes(), "data byte with no status"},
        {long_number.bytes(), "longer than four bytes"},
        {status_in_data.bytes(), "status byte where a data byte belongs"},
        {system.bytes(), "system message"},
    };
    for (const Case& c : cases) {
        const MidiSong song = read(c.bytes);
        EXPECT_EQ(song.error.rfind("song.mid: ", 0), 0u) << song.error;
        EXPECT_NE(song.error.find(c.message), std::string::npos) << song.error;
        EXPECT_EQ(song.error.find('\n'), std::string::npos);
        EXPECT_NE(song.error.find("(byte "), std::string::npos) << song.error;
    }

    // Every cut and many damaged copies of a file: an error or a song, never a crash.
    std::mt19937 rng(5);
    for (size_t n = 0; n < valid.size(); ++n) read(std::vector<uint8_t>(valid.begin(), valid.begin() + static_cast<long>(n)));
    for (int i = 0; i < 2000; ++i) {
        std::vector<uint8_t> b = valid;
        b[rng() % b.size()] = static_cast<uint8_t>(rng());
        b[rng() % b.size()] = static_cast<uint8_t>(rng());
        read(b);
    }
}

TEST(MidiImport, SongTakesInstrumentsFromTheSource) {
    const auto dir = std::filesystem::temp_directory_path() / "auralith_midi_import_test";
    std::filesystem::create_directories(dir);
    const auto source = dir / "instruments.yaml";
    std::ofstream(source) << R"(
title: Imported
samples_per_tick: 128
ticks_per_beat: 96  # the source's grid, which the imported events do not use
instruments:
  - name: piano
    layers: [{polyphony: 16}]
    voice:
      - {name: out, kind: VoiceOutput, in: osc, amplitude: env, alive: alive}
      - {name: osc, kind: UnisonOscillator, flags: [follow_note]}
      - {name: env, kind: Envelope, release: 0.2}
      - {name: alive, kind: ActiveFlag, of: env}
channels:
  - {channel: 0, instrument: piano}
events:
  - {channel: 0, at: 0, note: C4, length: 1}
)";
    Midi m;
    m.format = 0;
    m.tempo(0, 0, 600000).ev(0, 0, {0x90, 67, 100}).ev(0, 192, {0x80, 67, 0});
    const MidiImport imported =
        import_midi(m.bytes(), "song.mid", instrument_set_file(source.string()), 0, MidiOptions{}.channel_map);
    ASSERT_TRUE(imported.result.ok()) << imported.result.error;
    // The file's tempo does not fit the source's bars, but nothing is placed on them.
    EXPECT_TRUE(imported.result.warnings.empty()) << imported.result.warnings.front();
    const SongImage& song = imported.result.song;
    EXPECT_EQ(song.title, "Imported");
    EXPECT_EQ(song.sequence.tempo, 100.0f);
    EXPECT_EQ(song.sequence.samples_per_tick, 128u);
    // 2 quarters at 0.6 s: 52920 frames, 413.4 ticks; then the release tail.
    EXPECT_EQ(song.sequence.song_length, 413u * 128u + kReleaseTailFrames);
    const std::vector<uint8_t> tracks = decode_events(song.sequence.coded);
    ASSERT_EQ(tracks.size(), 2u * (4 + 4) + 1);  // note-off and note-on track of one event each
    EXPECT_EQ(tracks[7], 67u);                    // the note-off's note: the file's note, not the source's
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace auralith
