// The player's song inputs: song files, MIDI files and song sources, told apart by their bytes.
#include "player/song_input.h"

#include <gtest/gtest.h>

#include <string>

#include "song/song_file.h"
#include "support/temp_dir.h"
#include "tools/midi_builder.h"

namespace auralith {
namespace {

// Copies the text's characters as bytes, with no terminating zero.
std::vector<uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

// A song source in YAML: one instrument built from a voice graph, assigned to channel 0, and one
// note played on it.
const std::string kSource = R"(
title: From Source
instruments:
  - name: beep
    layers: [{}]
    voice:
      - {name: out, kind: VoiceOutput, in: osc, amplitude: env, alive: alive}
      - {name: osc, kind: UnisonOscillator, flags: [follow_note]}
      - {name: env, kind: Envelope, decay: 0.2, sustain: 0}
      - {name: alive, kind: ActiveFlag, of: env}
channels:
  - {channel: 0, instrument: beep}
events:
  - {channel: 0, at: 0, note: A4, length: 100}
)";

Midi tune(bool named) {
    Midi m;
    if (named) {
        m.ev(0, 0, {0xFF, 0x03, 5, 'T', 'i', 't', 'l', 'e'}).ev(0, 0, {0xFF, 0x02, 3, '(', 'c', ')'});
    }
    // A note-on for key 60 at velocity 100 and its note-off 96 ticks later, so the song has a
    // nonzero length.
    m.ev(1, 0, {0x90, 60, 100}).ev(1, 96, {0x80, 60, 0});
    return m;
}

TEST(SongInput, EachKindLoadsByItsBytes) {
    testing::TempDir dir;
    const SongInput source = load_song_input(dir.write("song.yaml", bytes_of(kSource)));
    ASSERT_TRUE(source.ok()) << source.error;
    // The .aurs file is written from the loaded source, so both give the same title.
    ASSERT_EQ(write_song_file(dir.file("song.aurs"), source.song), "");
    const struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string title, author;
    } cases[] = {
        {"song.aurs", testing::read_bytes(dir.file("song.aurs")), "From Source", ""},
        {"source.txt", bytes_of(kSource), "From Source", ""},  // a source by its text, whatever its name
        {"named.mid", tune(true).bytes(), "Title", "(c)"},
        {"Plain Tune.mid", tune(false).bytes(), "Plain Tune", ""},  // no track name: the file's name
        {"midi.aurs", tune(false).bytes(), "midi", ""},
    };
    // Some names don't match their contents, such as midi.aurs holding MIDI, so the result must
    // follow the bytes; MIDI with no track name takes the file name without its extension as
    // title.
    for (const Case& c : cases) {
        const SongInput input = load_song_input(dir.write(c.name, c.bytes));
        ASSERT_TRUE(input.ok()) << c.name << ": " << input.error;
        EXPECT_EQ(input.song.title, c.title) << c.name;
        EXPECT_EQ(input.song.author, c.author) << c.name;
        EXPECT_GT(input.song.sequence.song_length, 0u) << c.name;
    }
}

TEST(SongInput, BrokenInputsAreOneLineNamingTheFile) {
    testing::TempDir dir;
    std::vector<uint8_t> cut = tune(false).bytes();
    // Dropping the last 6 bytes leaves the final track shorter than its header says.
    cut.resize(cut.size() - 6);
    const struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* message;
    } cases[] = {
        {"cut.mid", cut, "cut.mid: track 2 runs past the end of the file (byte 30)"},
        {"bad.yaml", bytes_of("title: [unclosed\n"), "bad.yaml:"},
        {"noise.bin", {0x00, 0x01, 0x02, 0xFF}, "noise.bin: too short for a RIFF form"},
    };
    for (const Case& c : cases) {
        const SongInput input = load_song_input(dir.write(c.name, c.bytes));
        EXPECT_NE(input.error.find(c.message), std::string::npos) << input.error;
        // Each error stays on one line: it names the file and holds no line break.
        EXPECT_EQ(input.error.find('\n'), std::string::npos) << input.error;
    }
    // A file that does not exist is reported with its name too.
    EXPECT_NE(load_song_input(dir.file("missing.mid")).error.find("missing.mid: No such file"), std::string::npos);
}

}  // namespace
}  // namespace auralith
