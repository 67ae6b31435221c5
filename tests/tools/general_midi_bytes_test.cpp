// MIDI imports give the same song bytes as they always have: the fuzz corpus
// and generated files that touch every program, the drum kit, merged
// channels, the effect sends and the controllers, each pinned by a hash of
// its song file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "general_midi_source.h"
#include "midi_import.h"
#include "song/song_file.h"
#include "tools/midi_builder.h"

namespace auralith {
namespace {

using namespace authoring;

uint64_t fnv1a(const std::vector<uint8_t>& bytes, uint64_t h = 1469598103934665603ull) {
    for (uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
    return h;
}

// The song file's bytes, then every warning the import gave.
uint64_t import_hash(const MidiImport& imported) {
    uint64_t h = fnv1a(write_song_bytes(imported.result.song));
    for (const std::string& w : imported.result.warnings) h = fnv1a(std::vector<uint8_t>(w.begin(), w.end()), h);
    return h;
}

std::vector<uint8_t> file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A small deterministic generator, the same on every machine.
struct Lcg {
    uint32_t state;
    uint32_t next(uint32_t n) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % n;
    }
};

// One track per MIDI channel in use: program changes part way, notes of
// every length, pitch bend with its range, volume, expression, pan, the mod
// wheel, the sustain pedal and, on some channels, the reverb and chorus sends.
Midi busy_file(uint32_t seed, int channels, int programs_per_channel, int first_program) {
    Lcg rng{seed};
    Midi m;
    m.tempo(0, 0, 500000 + 1000 * (seed % 7));
    for (int t = 0; t < channels; ++t) {
        const uint8_t ch = static_cast<uint8_t>(t == 9 ? 9 : t);
        const size_t track = static_cast<size_t>(t + 1);
        // RPN 0: a bend range of 2 + t % 5 semitones.
        m.ev(track, 0, {static_cast<uint8_t>(0xB0 | ch), 101, 0}).ev(track, 0, {static_cast<uint8_t>(0xB0 | ch), 100, 0});
        m.ev(track, 0, {static_cast<uint8_t>(0xB0 | ch), 6, static_cast<uint8_t>(2 + t % 5)});
        if (t % 3 == 0) m.ev(track, 0, {static_cast<uint8_t>(0xB0 | ch), 91, static_cast<uint8_t>(40 + t)});
        if (t % 4 == 1) m.ev(track, 0, {static_cast<uint8_t>(0xB0 | ch), 93, static_cast<uint8_t>(30 + t)});
        for (int p = 0; p < programs_per_channel; ++p) {
            const int program = (first_program + t * programs_per_channel + p) % 128;
            m.ev(track, p == 0 ? 0 : 24, {static_cast<uint8_t>(0xC0 | ch), static_cast<uint8_t>(program)});
            const int notes = 3 + static_cast<int>(rng.next(6));
            for (int n = 0; n < notes; ++n) {
                const uint8_t key = static_cast<uint8_t>(ch == 9 ? 27 + rng.next(61) : 36 + rng.next(60));
                const uint8_t velocity = static_cast<uint8_t>(20 + rng.next(107));
                m.ev(track, rng.next(48), {static_cast<uint8_t>(0x90 | ch), key, velocity});
                // Draws in a written order: the message's bytes, then its delay
                // (a call's arguments are evaluated in an order compilers choose).
                const uint8_t status = static_cast<uint8_t>(0xB0 | ch);
                std::vector<uint8_t> message;
                switch (rng.next(6)) {
                    case 0: {
                        const uint8_t low = static_cast<uint8_t>(rng.next(128));
                        const uint8_t high = static_cast<uint8_t>(rng.next(128));
                        message = {static_cast<uint8_t>(0xE0 | ch), low, high};
                        break;
                    }
                    case 1: message = {status, 7, static_cast<uint8_t>(rng.next(128))}; break;
                    case 2: message = {status, 10, static_cast<uint8_t>(rng.next(128))}; break;
                    case 3: message = {status, 11, static_cast<uint8_t>(rng.next(128))}; break;
                    case 4: message = {status, 1, static_cast<uint8_t>(rng.next(128))}; break;
                    default: message = {status, 64, static_cast<uint8_t>(rng.next(2) * 127)}; break;
                }
                const uint32_t delay = rng.next(20);
                m.ev(track, delay, message);
                m.ev(track, 1 + rng.next(96), {static_cast<uint8_t>(0x80 | ch), key, 0});
            }
        }
    }
    return m;
}

TEST(GeneralMidiBytes, ImportsGiveThePinnedSongBytes) {
    struct Case {
        std::string name;
        std::vector<uint8_t> midi;
        uint64_t hash;
    };
    const std::string corpus = std::string(AURALITH_SOURCE_DIR) + "/fuzz/corpus/midi/";
    const std::vector<Case> cases = {
        {"format0.mid", file_bytes(corpus + "format0.mid"), 0xac81d5eb8a26b6c3},
        {"format1.mid", file_bytes(corpus + "format1.mid"), 0xabf31f1771b1faf7},
        {"smpte.mid", file_bytes(corpus + "smpte.mid"), 0xceae4adfd6f169da},
        // Every program once over 16 channels (8 each), so pairs are merged.
        {"all programs", busy_file(1, 16, 8, 0).bytes(), 0x97a93afe378f6b3a},
        {"three channels, two programs each", busy_file(2, 3, 2, 40).bytes(), 0x6dc4a7d0edca7dba},
        {"the drums alone", busy_file(3, 10, 1, 0).bytes(), 0x3aff4984306b2a9f},
        {"sixteen channels, one program each", busy_file(4, 16, 1, 100).bytes(), 0xe35c195784d865a2},
        {"the same program twice", busy_file(5, 2, 1, 0).bytes(), 0xa50f086f2a527257},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(c.midi.empty()) << c.name;
        const MidiImport imported = import_midi(c.midi, c.name, general_midi_set(), 0, MidiOptions{}.channel_map);
        ASSERT_TRUE(imported.result.ok()) << c.name << ": " << imported.result.error;
        EXPECT_EQ(import_hash(imported), c.hash) << c.name;
        // The set the build compiled, as the player imports with it: the same song.
        const MidiImport built_in =
            import_general_midi(c.midi, c.name, builtin_general_midi(), 0, MidiOptions{}.channel_map);
        ASSERT_TRUE(built_in.result.ok()) << c.name << ": " << built_in.result.error;
        EXPECT_EQ(import_hash(built_in), c.hash) << c.name << ", built in";
    }
}

// A set of its own: named constants, an arpeggio pattern, two layers (one
// with its own template), a node kept per voice, an unnamed voice root, the
// effect buses and the channels read by name in the master.
constexpr const char* kSmallSet = R"(
samples_per_tick: 32
ticks_per_beat: 4
constants: {mono: [{name: half, value: 0.5}, 0.25, 0.5]}
arp_patterns: [{name: up, steps: "100 90:12 _ 80"}]
instruments:
  - name: tone
    layers: [{polyphony: 8, keys: [0, 59]}, {polyphony: 16, keys: [60, 100], template: tone_out2}]
    voice:
      - {name: tone_out, kind: VoiceOutput, in: tone_osc, amplitude: tone_env, alive: tone_alive}
      - {name: tone_bend, kind: Controller, number: 101}
      - {name: tone_wheel, kind: Controller, number: 1, scale: half}
      - {name: tone_vibrato, kind: Multiply, a: lfo, b: tone_wheel}
      - {name: tone_pitch, kind: Sum, inputs: [tone_bend, tone_vibrato, -0.5]}
      - {name: tone_osc, kind: UnisonOscillator, coarse: tone_pitch, flags: [follow_note]}
      - {name: tone_env, kind: Envelope, decay: 0.2, sustain: 0}
      - {name: tone_alive, kind: ActiveFlag, of: tone_env}
      - {name: tone_out2, kind: VoiceOutput, in: tone_osc, amplitude: [0.5, 0.25], alive: tone_alive}
      - {name: tone_kept, kind: Multiply, a: tone_wheel, b: 2, per_voice: true}
  - name: kit
    layers: [{keys: [35, 50], arp: {mode: up, pattern: up}}]
    voice:
      - {kind: VoiceOutput, in: kit_noise, amplitude: kit_env, alive: kit_alive}
      - {name: kit_noise, kind: Noise}
      - {name: kit_env, kind: Envelope, decay: 0.1, sustain: 0}
      - {name: kit_alive, kind: ActiveFlag, of: kit_env}
nodes:
  - {name: lfo, kind: Lfo, rate: 0.5}
  - {name: limiter, kind: Compressor, in: bus, ratio: -1}
  - {name: bus, kind: Mixer, inputs: [channel_0, channel_1, channel_2, reverb_feed, chorus_feed]}
master: {mix: limiter, volume: half}
)";

InstrumentSet small_set() {
    std::string text = kSmallSet;
    text += "general_midi: {programs: [";
    for (int p = 0; p < 128; ++p) text += p ? (p % 2 ? ", kit" : ", tone") : "tone";
    text += "], drums: kit}\n";
    InstrumentSet set;
    set.text = text;
    set.file_name = "small.yaml";
    set.base_dir = ".";
    return set;
}

TEST(GeneralMidiBytes, ASetOfItsOwnGivesThePinnedSongBytes) {
    const InstrumentSet set = small_set();
    const struct Case {
        const char* name;
        uint32_t seed;
        int channels, programs;
        uint64_t hash;
    } cases[] = {
        {"two copies of each", 6, 3, 2, 0x9cd378cd3bd1a977},
        {"the drums, out of the kit's keys", 7, 10, 1, 0x927b42c74fcd96d1},
    };
    // The set compiled, written as a build carries it and read back.
    CompiledSet compiled, carried;
    bool present = false;
    ASSERT_EQ(compile_general_midi_set(set, compiled, present), "");
    const std::vector<uint8_t> bytes = write_compiled_set(compiled);
    ASSERT_EQ(read_compiled_set(bytes, carried), "");
    EXPECT_EQ(write_compiled_set(carried), bytes);
    for (const Case& c : cases) {
        const std::vector<uint8_t> midi = busy_file(c.seed, c.channels, c.programs, 0).bytes();
        const MidiImport imported = import_midi(midi, "x.mid", set, 0, MidiOptions{}.channel_map);
        ASSERT_TRUE(imported.result.ok()) << c.name << ": " << imported.result.error;
        const uint64_t hash = import_hash(imported);
        EXPECT_EQ(import_hash(import_general_midi(midi, "x.mid", carried, 0, MidiOptions{}.channel_map)), c.hash)
            << c.name << ", carried";
        EXPECT_FALSE(imported.result.warnings.empty()) << c.name;  // notes outside the kit's keys
        EXPECT_EQ(hash, c.hash) << c.name;
    }
}

// Compiled set bytes from a damaged build or file: one line saying so,
// never a crash or a set that places nodes out of bounds.
TEST(GeneralMidiBytes, DamagedCompiledSetsAreRefused) {
    CompiledSet compiled;
    bool present = false;
    ASSERT_EQ(compile_general_midi_set(small_set(), compiled, present), "");
    const std::vector<uint8_t> good = write_compiled_set(compiled);
    CompiledSet read;
    // Every cut short of the whole.
    for (size_t n = 0; n < good.size(); ++n)
        ASSERT_NE(read_compiled_set(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(n)), read), "") << n;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* message;
    };
    std::vector<Case> cases = {
        {"another file", {'R', 'I', 'F', 'F', 0, 0, 0, 0}, "not a compiled instrument set"},
        {"a later format", good, "another format"},
        {"bytes after the end", good, "bytes after the end"},
        {"a huge node count", good, "damaged"},
    };
    cases[1].bytes[4] = 99;
    cases[2].bytes.push_back(0);
    // The node count follows the magic, the format and the file name.
    const size_t count_at = 8 + 4 + compiled.file_name.size();
    for (size_t i = 0; i < 4; ++i) cases[3].bytes[count_at + i] = 0xFF;
    for (const Case& c : cases) {
        const std::string error = read_compiled_set(c.bytes, read);
        EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
    }
    // A program that names an instrument past the set's.
    CompiledSet wrong = compiled;
    wrong.programs[5] = static_cast<uint32_t>(wrong.instruments.size());
    EXPECT_NE(read_compiled_set(write_compiled_set(wrong), read), "");
    // A voice input that leaves its instrument.
    wrong = compiled;
    for (SetNode& node : wrong.nodes)
        for (GraphInput& in : node.inputs)
            if (in.type == GraphInput::Type::Node) in.index = static_cast<uint32_t>(wrong.nodes.size() + 7);
    EXPECT_NE(read_compiled_set(write_compiled_set(wrong), read), "");
}

}  // namespace
}  // namespace auralith
