// auralith-song's subcommands on real files: compile, decompile, and their messages.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/render.h"
#include "player/level_meter.h"
#include "song/song_file.h"
#include "general_midi_placement.h"
#include "song_commands.h"
#include "song_tool.h"
#include "tools/midi_builder.h"

namespace auralith {
namespace {

using namespace authoring;
namespace fs = std::filesystem;

class SongCommands : public ::testing::Test {
protected:
    // The directory name carries the process id, so test processes running at the same time do not
    // share scratch files. Each test gets a fresh directory from SetUp, and TearDown removes it
    // with everything in it.
    fs::path dir = fs::temp_directory_path() / ("auralith_song_commands_" + std::to_string(::getpid()));
    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override { fs::remove_all(dir); }
    std::string path(const char* name) const { return (dir / name).string(); }
    // The temporary stream closes at the end of the statement, so the file is complete before any
    // command in the test reads it.
    void write(const char* name, const std::string& text) const { std::ofstream(path(name)) << text; }
    // Binary mode returns bytes such as the bank's unchanged. A file that does not exist reads as
    // an empty string rather than failing.
    std::string read(const std::string& p) const {
        std::ifstream in(p, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
};

TEST_F(SongCommands, CompileDecompileCompileGivesTheSameFile) {
    write("song.yaml", R"(
title: Commands
instruments:
  - name: beep
    layers: [{}]
    voice:
      - {name: out, kind: VoiceOutput, in: osc, amplitude: env, alive: alive}
      - {name: osc, kind: UnisonOscillator, waveform: pulse, flags: [follow_note]}
      - {name: env, kind: Envelope, decay: 0.2, sustain: 0}
      - {name: alive, kind: ActiveFlag, of: env}
channels:
  - {channel: 0, instrument: beep}
events:
  - {channel: 0, at: 0, note: A4, length: 100}
bank_base64: AQID
)");
    std::ostringstream err, out;
    // An empty output path leaves the name to the command, which writes song.aurs beside the
    // source, as the next read shows.
    ASSERT_EQ(compile_command(path("song.yaml"), "", err), 0) << err.str();
    const std::string first = read(path("song.aurs"));
    ASSERT_FALSE(first.empty());

    ASSERT_EQ(decompile_command(path("song.aurs"), path("back.yaml"), out, err), 0) << err.str();
    EXPECT_EQ(read(path("back.bank")), std::string("\x01\x02\x03"));
    EXPECT_NE(read(path("back.yaml")).find("bank_file: \"back.bank\""), std::string::npos);
    ASSERT_EQ(compile_command(path("back.yaml"), path("again.aurs"), err), 0) << err.str();
    EXPECT_EQ(read(path("again.aurs")), first);

    // With no output path the source goes to the out stream, and the bank is written inline there
    // because there is no file to put beside it.
    ASSERT_EQ(decompile_command(path("song.aurs"), "", out, err), 0) << err.str();
    EXPECT_NE(out.str().find("bank_base64: |"), std::string::npos);  // inline when printed
}

// The chunks of a song file, as (tag, data) in file order, and back.
using Chunks = std::vector<std::pair<std::string, std::string>>;
// Chunks start after the 12-byte RIFF header (tag, size, form type). Each chunk is a 4-byte tag, a
// 32-bit little-endian size, then its data. The loop stops when fewer than 8 bytes remain for a
// header.
Chunks chunks_of(const std::string& file) {
    Chunks chunks;
    for (size_t at = 12; at + 8 <= file.size();) {
        uint32_t size = 0;
        // The size is assembled from the byte at +7 down to +4, so the lowest byte comes last. For
        // example, bytes 05 01 00 00 give 0x105 = 261.
        for (int i = 3; i >= 0; --i) size = size << 8 | static_cast<uint8_t>(file[at + 4 + static_cast<size_t>(i)]);
        chunks.emplace_back(file.substr(at, 4), file.substr(at + 8, size));
        // Odd-sized data is followed by one pad byte, so a 3-byte chunk advances the position by 8
        // + 3 + 1 = 12.
        at += 8 + size + (size & 1u);
    }
    return chunks;
}
// This is the inverse of chunks_of. It writes the form type AURS and each chunk with its size and
// a pad byte when the size is odd, then wraps the body in a RIFF header whose size counts the
// whole body.
std::string riff_of(const Chunks& chunks) {
    auto u32 = [](size_t v) {
        std::string b;
        // The low byte is written first, so 261 becomes 05 01 00 00.
        for (int i = 0; i < 4; ++i) b += static_cast<char>(v >> (8 * i));
        return b;
    };
    std::string body = "AURS";
    for (const auto& [tag, data] : chunks) body += tag + u32(data.size()) + data + (data.size() & 1u ? std::string(1, '\0') : "");
    return "RIFF" + u32(body.size()) + body;
}

// A song file that reads as a song decompiles; where its source would not
// compile back to the same bytes, one warning line says what is not kept.
TEST_F(SongCommands, DecompileSaysWhatTheSourceDoesNotKeep) {
    write("song.yaml", "title: Kept\nauthor: Someone\nchannels: [{channel: 0}]\n");
    std::ostringstream compile_err;
    ASSERT_EQ(compile_command(path("song.yaml"), path("song.aurs"), compile_err), 0) << compile_err.str();
    const Chunks chunks = chunks_of(read(path("song.aurs")));
    // The indices used in the cases below depend on exactly these four chunks.
    ASSERT_EQ(chunks.size(), 4u);  // head, word, sequ, LIST
    // The LIST data begins with its form type; the extra-field case appends an ICMT entry (size 4,
    // "hi!" and a terminating zero) after it.
    const std::string info = chunks[3].second;
    const struct {
        const char* what;
        Chunks chunks;
        const char* warning;  // "" when the file comes back as it was
    } cases[] = {
        {"as written", chunks, ""},
        {"an unknown chunk", {chunks[0], chunks[1], chunks[2], chunks[3], {"junk", "abc"}}, "unknown chunk 'junk'"},
        {"an extra info field", {chunks[0], chunks[1], chunks[2], {"LIST", info + "ICMT" + std::string("\4\0\0\0hi!\0", 8)}},
         "info field 'ICMT'"},
        {"an unknown LIST", {chunks[0], chunks[1], chunks[2], chunks[3], {"LIST", "adtl"}}, "LIST of form 'adtl'"},
        {"chunks in another order", {chunks[1], chunks[0], chunks[2], chunks[3]}, "chunk order"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = riff_of(c.chunks);
        std::ofstream(path("odd.aurs"), std::ios::binary) << file;
        std::ostringstream out, err;
        ASSERT_EQ(decompile_command(path("odd.aurs"), path("odd.yaml"), out, err), 0) << err.str();
        // Both commands write to the same err stream, so the one-line check below also requires
        // compile to print nothing.
        ASSERT_EQ(compile_command(path("odd.yaml"), path("back.aurs"), err), 0) << err.str();
        const bool same = read(path("back.aurs")) == file;
        EXPECT_EQ(same, *c.warning == '\0');
        const std::string said = err.str();
        if (same) {
            EXPECT_EQ(said, "");
        } else {
            EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
            // rfind at position 0 is a prefix test: the warning must begin with the tool name, the
            // word warning and the file's path.
            EXPECT_EQ(said.rfind("auralith-song: warning: " + path("odd.aurs") + ": the source does not keep its ", 0), 0u)
                << said;
            EXPECT_NE(said.find(c.warning), std::string::npos) << said;
        }
    }
}

// --measure renders the compiled song in memory and prints its levels line;
// a source whose song clips also gets the warning.
TEST_F(SongCommands, MeasurePrintsTheLevelsOfTheCompiledSong) {
    const std::string fm = std::string(AURALITH_SOURCE_DIR) + "/songs/examples/fm_bell.yaml";
    std::ostringstream out, err;
    // Passing the out stream as the fourth argument asks for the levels line. An empty err means
    // this song gets no clip warning.
    ASSERT_EQ(compile_command(fm, path("bell.aurs"), err, &out), 0) << err.str();
    const std::string line = out.str();
    EXPECT_EQ(line.rfind("Levels: sample peak ", 0), 0u) << line;
    EXPECT_NE(line.find(" dBTP, loudness "), std::string::npos) << line;
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
    EXPECT_EQ(err.str(), "");
    // Measured while it renders: the same line as all the frames measured at once.
    const SongLoad compiled = read_song_file(path("bell.aurs"));
    ASSERT_TRUE(compiled.ok()) << compiled.error;
    // The reference renders every frame first and measures song_length frames in one call. The
    // string must equal the line the command measured while rendering.
    const std::vector<float> frames = render_song_frames(compiled.song);
    EXPECT_EQ(line, levels_line(measure_levels(frames.data(), compiled.song.sequence.song_length)) + "\n");
}

// Inputs that cannot be used are status 2, as on the player; 1 is for work that failed.
TEST_F(SongCommands, FailuresAreOneLineNamingTheFile) {
    write("bad.yaml", "tempo: 120\nnodes:\n  - {kind: Lfo, rate: fast}\n");
    // This source parses but describes a song that cannot be played. It is still status 2, and no
    // .aurs file may be left behind.
    write("unplayable.yaml", "nodes:\n  - {name: v, kind: VoiceGate, per_voice: true}\nmaster: {volume: v}\n");
    write("not_a_song.aurs", "RIFF");
    std::ostringstream e1, e2, e3, e4, out;
    EXPECT_EQ(compile_command(path("bad.yaml"), "", e1), 2);
    EXPECT_NE(e1.str().find("bad.yaml:3:23: no node or constant is named 'fast'"), std::string::npos) << e1.str();
    EXPECT_EQ(compile_command(path("unplayable.yaml"), "", e2), 2);
    EXPECT_NE(e2.str().find("unplayable.yaml: the song it describes cannot be played"), std::string::npos) << e2.str();
    EXPECT_FALSE(fs::exists(path("unplayable.aurs")));
    EXPECT_EQ(decompile_command(path("not_a_song.aurs"), "", out, e3), 2);
    EXPECT_EQ(compile_command(path("missing.yaml"), "", e4), 2);
    EXPECT_NE(e4.str().find("missing.yaml: cannot be read"), std::string::npos);
    // Every failure message, whatever the command, starts with the tool name and fits on one line.
    for (const std::string& text : {e1.str(), e2.str(), e3.str(), e4.str()}) {
        EXPECT_EQ(text.rfind("auralith-song: ", 0), 0u) << text;
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    }
}

// A directory named where a file is wanted is read as nothing, not thrown about.
TEST_F(SongCommands, DirectoriesGiveOneLineNotACrash) {
    fs::create_directories(dir / "folder.yaml");
    fs::create_directories(dir / "folder.mid");
    fs::create_directories(dir / "folder.wav");
    write("song.yaml", "channels: [{channel: 0}]\n");
    write("banked.yaml", "bank: [folder.wav]\n");
    // The smallest MIDI file: format 0, one track holding only its end.
    write("tune.mid", std::string("MThd\0\0\0\6\0\0\0\1\0\x60MTrk\0\0\0\4\0\xFF\x2F\0", 22));
    // An identity map: each MIDI channel i goes to song channel i.
    const std::array<int, 16> map = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    struct Case {
        const char* name;
        std::function<int(std::ostream&)> run;
        std::string expected;
    };
    // In each case exactly one input is a directory. In the bank case the error points at 1:8,
    // where folder.wav begins in "bank: [folder.wav]".
    const std::vector<Case> cases = {
        {"compile a directory", [&](std::ostream& e) { return compile_command(path("folder.yaml"), path("x.aurs"), e); },
         "folder.yaml: cannot be read: it is a directory"},
        {"bank wave is a directory", [&](std::ostream& e) { return compile_command(path("banked.yaml"), path("x.aurs"), e); },
         "banked.yaml:1:8: cannot read"},
        {"import a directory",
         [&](std::ostream& e) { return import_command(path("folder.mid"), path("song.yaml"), path("x.aurs"), 0, map, e); },
         "folder.mid: cannot be read: it is a directory"},
        {"instruments from a directory",
         [&](std::ostream& e) { return import_command(path("tune.mid"), path("folder.yaml"), path("x.aurs"), 0, map, e); },
         "folder.yaml: cannot be read: it is a directory"},
    };
    for (const Case& c : cases) {
        std::ostringstream err;
        EXPECT_EQ(c.run(err), 2) << c.name << ": an input that cannot be used";
        const std::string text = err.str();
        EXPECT_NE(text.find(c.expected), std::string::npos) << c.name << ": " << text;
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << c.name << ": " << text;
        // No case may leave x.aurs behind. This also keeps a later case from finding an earlier
        // case's output.
        EXPECT_FALSE(fs::exists(path("x.aurs"))) << c.name;
    }
}

TEST_F(SongCommands, ImportWithoutInstrumentsUsesTheGeneralMidiSet) {
    Midi m;
    // The instrument comes from the program change to 56 that comes before the note.
    m.ev(0, 0, {0xC0, 56}).ev(0, 0, {0x90, 60, 100}).ev(0, 96, {0x80, 60, 0});  // a trumpet
    const std::vector<uint8_t> bytes = m.bytes();
    std::ofstream(path("tune.mid"), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                              static_cast<std::streamsize>(bytes.size()));
    std::ostringstream err;
    // No instrument file is given, so import falls back to the built-in General MIDI set. The
    // title is taken from the MIDI file's name.
    ASSERT_EQ(song_tool_main({"import", path("tune.mid"), "-o", path("tune.yaml")}, std::cout, err), 0) << err.str();
    EXPECT_EQ(err.str(), "");
    const std::string text = read(path("tune.yaml"));
    EXPECT_NE(text.find("title: \"tune\""), std::string::npos) << text.substr(0, 200);
    // The imported source must compile, which shows the instruments it brought in are usable.
    ASSERT_EQ(compile_command(path("tune.yaml"), path("tune.aurs"), err), 0) << err.str();
}

// compile-set writes what the build embeds: the built-in set, read back,
// is the one the player carries; a set it cannot place is one line.
TEST_F(SongCommands, CompileSetWritesTheSetThePlayerCarries) {
    std::ostringstream err;
    // Without a source file, compile-set writes the built-in set. Its bytes must equal
    // write_compiled_set of that set.
    ASSERT_EQ(song_tool_main({"compile-set", "-o", path("gm.aurg")}, std::cout, err), 0) << err.str();
    const std::string bytes = read(path("gm.aurg"));
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), write_compiled_set(builtin_general_midi()));

    const struct Case {
        const char* name;
        std::string text;
        const char* message;
    } cases[] = {
        {"no map", "title: plain\n", "has no general_midi map"},
        {"a name no node has", "instruments:\n  - name: t\n    layers: [{}]\n    voice:\n"
                               "      - {name: o, kind: VoiceOutput, in: nowhere, amplitude: 1, alive: 1}\n"
                               "general_midi: {programs: [" + [] {
                                   // This builds "t, t, …, t" with 128 entries, one per program,
                                   // so the map itself is complete and only the input named
                                   // 'nowhere' at 5:42 is at fault.
                                   std::string p;
                                   for (int i = 0; i < 128; ++i) p += i ? ", t" : "t";
                                   return p;
                               }() + "], drums: t}\n",
         "bad.yaml:5:42: no node or constant is named 'nowhere'"},
    };
    for (const Case& c : cases) {
        write("bad.yaml", c.text);
        std::ostringstream message;
        // A set that cannot be placed is status 2, gives one line, and writes no bad.aurg.
        EXPECT_EQ(song_tool_main({"compile-set", path("bad.yaml"), "-o", path("bad.aurg")}, std::cout, message), 2) << c.name;
        const std::string text = message.str();
        EXPECT_NE(text.find(c.message), std::string::npos) << c.name << ": " << text;
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << c.name;
        EXPECT_FALSE(fs::exists(path("bad.aurg"))) << c.name;
    }
}

// Mistakes on the command line: one line naming the tool, status 2, as the player does.
TEST(SongToolCommandLine, UsageMistakesAreOneLineAndStatusTwo) {
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{}, "auralith-song: A subcommand is required (see --help)\n"},
        {{"compile"}, "auralith-song: SOURCE is required (see --help)\n"},
        {{"import", "tune.mid", "-i", "x.yaml", "--samples-per-tick", "0"}, "--samples-per-tick: Value 0 not in range"},
        {{"import", "tune.mid", "-i", "x.yaml", "--map", "9:16"}, "auralith-song: --map 9:16: expected FROM:TO"},
    };
    // Each mistake must give status 2, exactly one line on err, and nothing on out.
    for (const auto& c : cases) {
        std::ostringstream out, err;
        EXPECT_EQ(song_tool_main(c.args, out, err), 2) << c.message;
        const std::string text = err.str();
        EXPECT_NE(text.find(c.message), std::string::npos) << text;
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
        EXPECT_TRUE(out.str().empty()) << out.str();
    }
    std::ostringstream out, err;
    // --help on a subcommand counts as success and writes only to out.
    EXPECT_EQ(song_tool_main({"compile", "--help"}, out, err), 0);
    EXPECT_NE(out.str().find("Usage: auralith-song compile [OPTIONS] SOURCE"), std::string::npos) << out.str();
    EXPECT_TRUE(err.str().empty());
}

TEST(SongCommandsMapping, ChannelMappings) {
    std::array<int, 16> map = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    // "FROM:TO" sets map[FROM] = TO. A "-" for TO stores -1, as the next check shows.
    EXPECT_TRUE(parse_channel_mapping("9:2", map));
    EXPECT_EQ(map[9], 2);
    EXPECT_TRUE(parse_channel_mapping("3:-", map));
    EXPECT_EQ(map[3], -1);
    // These are refused: a missing colon, 16 on either side, letters, and an empty side.
    for (const char* bad : {"9", "16:1", "1:16", "a:b", ":1", "1:"}) EXPECT_FALSE(parse_channel_mapping(bad, map)) << bad;
}

}  // namespace
}  // namespace auralith
