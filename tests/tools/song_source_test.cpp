// The song source compiler: layout, named fields, events and its messages.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "song_source.h"

namespace auralith {
namespace {

using namespace authoring;

// With the fixed nodes (root 3 words, channels 48, 16 empty sums) and the
// mixer the compiler makes (17 words), the first listed node is at word 84.
constexpr uint32_t kFirstNode = 84;

// Every test that calls this gets "song.yaml" as the file name that begins its messages. Any path
// containing "bank.bin" reads as the three bytes 1, 2, 3, and every other path fails to read. So
// "bank_file: bank.bin" gives a bank, and "bank_file: missing.wav" gives the "cannot read" error.
CompileResult compile(const std::string& text) {
    SourceOptions options;
    options.file_name = "song.yaml";
    options.read_file = [](const std::string& path) -> std::optional<std::vector<uint8_t>> {
        if (path.find("bank.bin") != std::string::npos) return std::vector<uint8_t>{1, 2, 3};
        return std::nullopt;
    };
    return compile_song_source(text, options);
}

// A float constant takes two 16-bit words, low half first. For example, 1.0f (bits 0x3F800000) is
// stored as 0x0000 at w and 0x3F80 at w + 1. memcpy turns the rebuilt bits into a float without
// breaking aliasing rules.
float constant_at(const SongImage& song, uint32_t w) {
    const uint32_t bits = uint32_t{song.words[w]} | (uint32_t{song.words[w + 1]} << 16);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// One decoded track. kind, channel and controller come from its 4-byte header, and each event
// holds its tick, its value (a note or a controller value) and a velocity.
struct Track {
    uint32_t kind, channel, controller;
    std::vector<std::array<uint32_t, 3>> events;  // tick, value, velocity
};

// Walks the decoded bytes track by track. Each track is a little-endian 4-byte header followed by
// its events stored as planes: n low tick bytes, n middle, n high, then n values, and for kind 1 a
// further n velocities.
std::vector<Track> tracks_of(const SongImage& song) {
    const std::vector<uint8_t> bytes = decode_events(song.sequence.coded);
    std::vector<Track> tracks;
    size_t pos = 0;
    // Stops once fewer than four bytes remain, so trailing bytes too short for a header are
    // ignored.
    while (pos + 4 <= bytes.size()) {
        uint32_t header = 0;
        for (int i = 0; i < 4; ++i) header |= uint32_t{bytes[pos + static_cast<size_t>(i)]} << (8 * i);
        const TrackHeader h = split_track_header(header);
        Track t{h.kind, h.channel, h.controller, {}};
        const size_t n = h.event_count;
        const uint8_t* p = &bytes[pos + 4];
        // The tick is rebuilt as 24 bits from three planes. Only note-on tracks (kind 1) carry a
        // velocity plane, and the other kinds report 0.
        for (size_t i = 0; i < n; ++i)
            t.events.push_back({uint32_t{p[i]} | (uint32_t{p[n + i]} << 8) | (uint32_t{p[2 * n + i]} << 16), p[3 * n + i],
                                h.kind == 1 ? p[4 * n + i] : 0u});
        tracks.push_back(t);
        // The next header starts after this track's planes, which take track_planes(kind) bytes
        // for each event.
        pos += 4 + track_planes(h.kind) * n;
    }
    return tracks;
}

// The fixed layout comes first: the root at word 0, 16 channels of 3 words each from word 3, 16
// empty sums at words 51 to 66, and the mixer at word 67. The mixer's 16 inputs at words 68 to 83
// point back at each channel.
TEST(SongSource, FixedNodesAndDefaults) {
    const CompileResult r = compile("title: Tiny\nauthor: Auralith\ntempo: 100\nsamples_per_tick: 32\nlength_frames: 1000\n");
    ASSERT_TRUE(r.ok()) << r.error;
    const SongImage& s = r.song;
    EXPECT_EQ(s.words[0], make_node_word(0, 2, true));
    EXPECT_EQ(s.words[1], 67u);  // the mixer, right after the empty sums
    for (int c = 0; c < 16; ++c) {
        EXPECT_EQ(s.words[channel_word(c)], make_node_word(1, 2, true));
        EXPECT_EQ(s.words[channel_word(c) + 1], 51u + static_cast<uint32_t>(c));  // its own sum
        EXPECT_EQ(s.words[51 + static_cast<size_t>(c)], make_node_word(2, 0, true));
        EXPECT_EQ(s.words[68 + static_cast<size_t>(c)], channel_word(c));
    }
    EXPECT_EQ(s.first_constant_word, kFirstNode);
    // 86 words: the 84 layout words plus one 2-word constant.
    EXPECT_EQ(s.total_words, kFirstNode + 2);  // one constant: 1.0, the volumes
    EXPECT_EQ(constant_at(s, kFirstNode), 1.0f);
    // With no arp_patterns, nothing is appended after the last constant.
    EXPECT_EQ(s.words.size(), s.total_words);  // no arpeggio area
    EXPECT_EQ(s.sequence.tempo, 100.0f);
    EXPECT_EQ(s.sequence.samples_per_tick, 32u);
    EXPECT_EQ(s.sequence.song_length, 1000u);
    EXPECT_EQ(s.title, "Tiny");
    EXPECT_TRUE(s.sequence.coded.empty());
}

// Each case compiles one node and compares the parameter words that follow its node word and
// inputs. For example, Controller channel 11 number 1 gives 11 * 128 + 1 = 1409. For the
// VoiceManager, keys C2 and C6 give 36 | 84 << 8.
TEST(SongSource, ParameterWordsFromNamedFields) {
    struct Case {
        const char* node;
        std::vector<uint16_t> params;
    };
    const Case cases[] = {
        {"{kind: UnisonOscillator, waveform: saw, voices: 3, flags: [follow_note, random_phase]}", {0x1201 | 0x0800}},
        {"{kind: UnisonOscillator, waveform: smooth_random}", {8}},
        {"{kind: Lfo, waveform: triangle, flags: [tempo_sync, negative_offset]}", {0x0903}},
        {"{kind: Envelope, flags: [exponential, decibel_level]}", {0xC0}},
        {"{kind: BiquadFilter, in: 0, mode: high_shelf, stages: 4, flags: [key_track]}", {0x0288}},
        {"{kind: BiquadFilter, in: 0, mode: low_pass, stages: 1}", {0}},
        {"{kind: StateVariableFilter, in: 0, outputs: [low, minus_high], stages: 6, flags: [squared_cutoff]}", {0x0349}},
        {"{kind: FeedbackDelay, in: 0, mode: medium, flags: [ping_pong]}", {0x82}},
        {"{kind: Delay, in: 0, mode: 12}", {12}},
        {"{kind: Shaper, in: 0, mode: sine_fold}", {4}},
        {"{kind: Controller, channel: 11, number: 1}", {11 * 128 + 1}},
        {"{kind: WaveSource, wave: 300}", {300}},
        {"{kind: SamplePlayer, wave: 0, bits: 0xBEEF}", {0xBEEF}},
        {"{kind: VoiceManager, template: 0, keys: [C2, C6], polyphony: 16, "
         "arp: {mode: chord, octaves: 2, pattern: 5, restart: true}}",
         {36 | (84 << 8), 0x3 | (2 << 4) | (5 << 8) | (2 << 13) | 0x8000}},
        {"{kind: VoiceManager, template: 0, key_low: 60, polyphony: 8}", {60 | (127 << 8), 3 << 13}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node);
        // The VoiceManager cases name a constant as template; only the layout is checked here.
        const std::string text = std::string("nodes:\n  - ") + c.node + "\n";
        SourceOptions options;
        const CompileResult r = compile_song_source(text, options);
        // A VoiceManager whose template is the constant 0 must be rejected. It is then compiled
        // again with "template: 0" (11 characters) replaced by "template: v", a VoiceOutput listed
        // before it.
        if (std::string(c.node).find("VoiceManager") != std::string::npos) {
            EXPECT_NE(r.error.find("must be a node"), std::string::npos) << r.error;
            const CompileResult ok = compile(std::string("nodes:\n  - {name: v, kind: VoiceOutput, per_voice: true, in: 0, alive: 0}\n  - ") +
                                             std::string(c.node).replace(std::string(c.node).find("template: 0"), 11, "template: v") + "\n");
            ASSERT_TRUE(ok.ok()) << ok.error;
            // The VoiceOutput takes 4 words (node word and 3 inputs). The VoiceManager's node word
            // and 4 inputs come next, so its parameters start 5 words further on.
            const uint32_t at = kFirstNode + 4;  // after the VoiceOutput
            for (size_t i = 0; i < c.params.size(); ++i) EXPECT_EQ(ok.song.words[at + 5 + i], c.params[i]);
            continue;
        }
        ASSERT_TRUE(r.ok()) << r.error;
        const uint16_t node_word = r.song.words[kFirstNode];
        // Parameters start after the node word and as many input words as node_input_count reads
        // from it.
        const uint32_t params = kFirstNode + 1 + static_cast<uint32_t>(node_input_count(node_word));
        for (size_t i = 0; i < c.params.size(); ++i) EXPECT_EQ(r.song.words[params + i], c.params[i]);
    }
}

TEST(SongSource, InputsByNameByValueAndDefaults) {
    const CompileResult r = compile(R"(
nodes:
  - {name: lfo, kind: Lfo, rate: 0.25, gain: [0.5, -0.5]}
  - {name: pan, kind: Panner, in: lfo, position: 12st}
  - {name: level, kind: Gain, in: pan, gain: -6dB}
  - {name: loop, kind: Add, a: loop, b: f32:0x7FC00001}
)");
    ASSERT_TRUE(r.ok()) << r.error;
    const SongImage& s = r.song;
    // Node sizes here are Lfo 6 words (node word, 4 inputs, 1 parameter), then Panner 3 and Gain
    // 3.
    const uint32_t lfo = kFirstNode, pan = lfo + 6, level = pan + 3, loop = level + 3;
    EXPECT_EQ(s.words[lfo], make_node_word(6, 4, true));
    EXPECT_EQ(constant_at(s, s.words[lfo + 1]), 0.25f);
    EXPECT_EQ(constant_at(s, s.words[lfo + 2]), 0.0f);   // phase default
    EXPECT_EQ(constant_at(s, s.words[lfo + 3]), 0.5f);   // shape default
    // A two-value gain becomes a stereo constant at or after first_stereo_word. Its second value
    // lies 2 words on, because each float takes 2 words.
    EXPECT_GE(s.words[lfo + 4], s.first_stereo_word);    // the stereo gain
    EXPECT_EQ(constant_at(s, s.words[lfo + 4] + 2), -0.5f);
    EXPECT_EQ(s.words[pan + 1], lfo);
    // A value in semitones is stored divided by 128, so 12st gives 0.09375.
    EXPECT_EQ(constant_at(s, s.words[pan + 2]), 12.0f / 128.0f);
    // -6dB is expected as 0.75 - 6/128 = 0.703125.
    EXPECT_EQ(constant_at(s, s.words[level + 2]), 0.75f - 6.0f / 128.0f);
    EXPECT_EQ(s.words[loop + 1], loop);  // a node may read itself
    // The f32: form keeps the exact bits, here a NaN. The bits are compared instead of the float,
    // because a NaN never compares equal.
    uint32_t bits = uint32_t{s.words[s.words[loop + 2]]} | (uint32_t{s.words[s.words[loop + 2] + 1]} << 16);
    EXPECT_EQ(bits, 0x7FC00001u);
    // Constants in order of first use, each value once: 1.0 (root volume) first.
    EXPECT_EQ(constant_at(s, s.first_constant_word), 1.0f);
}

TEST(SongSource, InstrumentsChannelsAndEffectChains) {
    const CompileResult r = compile(R"(
instruments:
  - name: lead
    layers:
      - {keys: [C3, C7], polyphony: 8}
    voice:
      - {name: out, kind: VoiceOutput, in: osc, amplitude: env, alive: alive}
      - {name: osc, kind: UnisonOscillator, waveform: saw, flags: [follow_note]}
      - {name: env, kind: Envelope, attack: 0.1}
      - {name: alive, kind: ActiveFlag, of: env}
channels:
  - channel: 2
    name: leads
    instrument: lead
    volume: 0.5
    effects:
      - {kind: BiquadFilter, mode: low_pass, cutoff: 0.6}
      - {kind: Reverb, mix: 0.2}
)");
    ASSERT_TRUE(r.ok()) << r.error;
    const SongImage& s = r.song;
    // The sum of channel 2 sits at word 51 + 2. Its one input is the instrument's layer.
    const uint32_t sum2 = 53;
    EXPECT_EQ(s.words[sum2], make_node_word(2, 1, true));
    const uint32_t layer = s.words[sum2 + 1];
    EXPECT_EQ(s.words[layer], make_node_word(3, 4, true));
    const uint32_t out = s.words[layer + 1];
    EXPECT_EQ(s.words[out], make_node_word(4, 3, false));  // voice nodes are per-voice
    // The layer (7 words), then its voice nodes (4 + 8 + 7 + 2 words), then the effects.
    const uint32_t filter = layer + 28, reverb = filter + 6;
    EXPECT_EQ(s.words[filter], make_node_word(9, 4, true));
    EXPECT_EQ(s.words[filter + 1], sum2);  // the chain starts at the instrument
    EXPECT_EQ(s.words[reverb + 1], filter);
    EXPECT_EQ(s.words[channel_word(2) + 1], reverb);  // and ends at the channel
    // The channel's second input is its volume constant.
    EXPECT_EQ(constant_at(s, s.words[channel_word(2) + 2]), 0.5f);
}

// The beat is 96 ticks, so a bar of 4 beats is 384 and l8 makes each note 48 ticks. The first pass
// gives C4, E4 and G4 at 0, 48 and 144, the chord at 240 and A4 at 528. Transpose 12 turns C4 (60)
// into 72, and repeat 2 gives 12 note-ons.
TEST(SongSource, PhrasesScoreAndControllerRamps) {
    const CompileResult r = compile(R"(
tempo: 123.046875
samples_per_tick: 224
ticks_per_beat: 96
phrases:
  riff: "l8 v90 C4 E4 r G4:4 | C4+G4:2@70 ~:4 g0.5 A4:16"
score:
  - {channel: 3, bar: 2, phrase: riff, repeat: 2, transpose: 12}
  - {channel: 3, controller: 7, bar: 1, beat: 2, value: 64}
  - {channel: 3, controller: 1, at: 0, from: 0, to: 4, beats: 1, steps: 3}
events:
  - {channel: 9, at: 5, note: 36, length: 10, velocity: 127}
)");
    ASSERT_TRUE(r.ok()) << r.error;
    const auto tracks = tracks_of(r.song);
    // Controller tracks come first, ordered by controller number, and then each channel's note-off
    // track before its note-on track.
    ASSERT_EQ(tracks.size(), 6u);  // two controllers, then off/on for channels 3 and 9
    EXPECT_EQ(tracks[0].kind, 3u);
    EXPECT_EQ(tracks[0].controller, 1u);
    // The ramp from 0 to 4 over one beat in 3 steps lands at ticks 0, 48 and 96 with values 0, 2
    // and 4.
    EXPECT_EQ(tracks[0].events, (std::vector<std::array<uint32_t, 3>>{{0, 0, 0}, {48, 2, 0}, {96, 4, 0}}));
    EXPECT_EQ(tracks[1].controller, 7u);
    // Bar 1 beat 2 is tick 96, because bars and beats count from 1.
    EXPECT_EQ(tracks[1].events, (std::vector<std::array<uint32_t, 3>>{{96, 64, 0}}));
    const uint32_t bar2 = 4 * 96;
    // 3 eighths (C4, E4, rest) + G4:4 + the half + the tied quarter + A4:16 = 144 + 96 + 192 + 96
    // + 24 = 552 ticks.
    const uint32_t period = 48 * 3 + 96 + 192 + 96 + 24;  // the phrase's length
    const Track& on = tracks[3];
    ASSERT_EQ(on.kind, 1u);
    ASSERT_EQ(on.events.size(), 12u);
    EXPECT_EQ(on.events[0], (std::array<uint32_t, 3>{bar2, 72, 90}));
    EXPECT_EQ(on.events[1], (std::array<uint32_t, 3>{bar2 + 48, 76, 90}));
    EXPECT_EQ(on.events[2], (std::array<uint32_t, 3>{bar2 + 144, 79, 90}));
    EXPECT_EQ(on.events[3], (std::array<uint32_t, 3>{bar2 + 240, 72, 70}));
    EXPECT_EQ(on.events[4], (std::array<uint32_t, 3>{bar2 + 240, 79, 70}));
    EXPECT_EQ(on.events[5], (std::array<uint32_t, 3>{bar2 + 528, 81, 90}));
    EXPECT_EQ(on.events[6][0], bar2 + period);
    const Track& off = tracks[2];
    ASSERT_EQ(off.kind, 0u);
    // The chord is tied over a quarter: 192 + 96 ticks; the gate halves the last note.
    EXPECT_EQ(off.events[3], (std::array<uint32_t, 3>{bar2 + 240 + 288, 72, 0}));
    // g0.5 halves A4:16 from 24 ticks to 12.
    EXPECT_EQ(off.events[5], (std::array<uint32_t, 3>{bar2 + 528 + 12, 81, 0}));
    EXPECT_EQ(tracks[4].channel, 9u);
    EXPECT_EQ(tracks[5].events, (std::vector<std::array<uint32_t, 3>>{{5, 36, 127}}));
    // Without a length the song ends four seconds after its last event.
    const uint32_t last = bar2 + period + 528 + 12;
    // The last note-off is at 384 + 552 + 540 = 1476 ticks, which is 330624 frames. Adding 4 *
    // 44100 gives 507024, which is rounded up to a whole tick: 2264 * 224 = 507136.
    EXPECT_EQ(r.song.sequence.song_length, (last * 224 + 4 * 44100 + 223) / 224 * 224);
}

TEST(SongSource, ArpeggioPatternsAndBank) {
    const CompileResult r = compile(R"(
arp_patterns:
  - {name: up, loop: 4, steps: "100 _ 80:+12 60:-3:1.5"}
bank_file: bank.bin
)");
    ASSERT_TRUE(r.ok()) << r.error;
    const SongImage& s = r.song;
    // After the nodes come one word for the pattern count, then the pattern's loop word and its 32
    // step words.
    ASSERT_EQ(s.words.size(), s.total_words + 1 + 33);
    EXPECT_EQ(s.words[s.total_words], 1u);
    EXPECT_EQ(s.words[s.total_words + 1], 4u);
    // The velocity goes in the high byte, bits 6 and 7 hold 1 by default and 2 for 1.5, and the
    // semitone offset is stored plus 32, so +12 gives 44 and -3 gives 29. "_" is an empty step,
    // and the 4 steps repeat 8 times to fill 32.
    const uint16_t steps[4] = {static_cast<uint16_t>((100 << 8) | (1 << 6) | 32), 0,
                               static_cast<uint16_t>((80 << 8) | (1 << 6) | 44),
                               static_cast<uint16_t>((60 << 8) | (2 << 6) | 29)};
    for (int i = 0; i < 32; ++i) EXPECT_EQ(s.words[s.total_words + 2 + static_cast<size_t>(i)], steps[i % 4]);
    EXPECT_EQ(s.bank, (std::vector<uint8_t>{1, 2, 3}));
}

// Messages give the file, line and column, counted from 1, of the offending value. For example,
// 'fast' in "tempo: fast" begins at column 8.
TEST(SongSource, MistakesNameTheLineAndWhatIsWrong) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"tempo: fast\n", "song.yaml:1:8: tempo: 'fast' is not a number"},
        {"nodes:\n  - {kind: Oscillator}\n", "song.yaml:2:12: 'Oscillator' is not a node kind"},
        {"nodes:\n  - {kind: Lfo, wavefrom: saw}\n", "song.yaml:2:17: Lfo has no setting 'wavefrom'"},
        {"nodes:\n  - {kind: Lfo, waveform: square}\n", "song.yaml:2:27: waveform: 'square' is not one of sine, saw"},
        {"nodes:\n  - {kind: Gain}\n", "song.yaml:2:5: Gain needs its input 'in'"},
        {"nodes:\n  - {kind: Gain, in: nowhere}\n", "song.yaml:2:22: no node or constant is named 'nowhere'"},
        {"nodes:\n  - {kind: UnisonOscillator, voices: 9}\n", "voices: 9 is above the largest allowed, 8"},
        {"nodes:\n  - {kind: BiquadFilter, in: 0, stages: 3}\n", "stages must be 1 or an even number"},
        {"nodes:\n  - {kind: Lfo, flags: [loud]}\n", "Lfo has no flag 'loud'"},
        {"nodes:\n  - {name: a, kind: Add}\n  - {name: a, kind: Add}\n", "song.yaml:3:12: two nodes are named 'a'"},
        {"channels:\n  - {channel: 16}\n", "channel: 16 is above the largest allowed, 15"},
        {"channels:\n  - {channel: 1, layers: [x]}\nnodes:\n  - {name: x, kind: Add}\n",
         "the layers of channel 1 must be shared VoiceManager nodes"},
        {"channels:\n  - {channel: 1, layers: [bas]}\n", "song.yaml:2:27: no layer (VoiceManager node) is named 'bas'"},
        {"instruments:\n  - name: kit\n    layers: [{template: kick_outt}]\n    voice: [{kind: VoiceGate}]\n",
         "song.yaml:3:25: no node is named 'kick_outt'"},
        {"instruments:\n  - name: kit\n    layers: [{template: 0.5}]\n", "song.yaml:3:25: the template of VoiceManager"},
        {"events:\n  - {channel: 0, at: 0, note: H4, length: 1}\n", "song.yaml:2:31: note: 'H4' is not a note"},
        {"events:\n  - {channel: 0, at: 0, note: C4, length: 0}\n", "a note needs a length of at least one tick"},
        {"events:\n  - {channel: 0, bar: 2, note: C4, length: 4}\n", "need ticks_per_beat"},
        {"ticks_per_beat: 10\nphrases:\n  a: \"C4:16\"\n", "is not a whole number of ticks"},
        {"score:\n  - {channel: 0, phrase: nope}\n", "no phrase is named 'nope'"},
        {"arp_patterns:\n  - {steps: \"1 2 3\"}\n", "32 steps, or 1, 2, 4, 8 or 16"},
        {"nodes: [\n", "song.yaml:2:1: YAML syntax: end of sequence flow not found (a '[' is not closed with ']')"},
        // Tabs are named as such, wherever the YAML reader stumbles over them.
        {"title: x\n\tauthor: y\n", "song.yaml:2:1: a tab in the indentation"},
        {"\ttitle: x\n", "song.yaml:1:1: a tab in the indentation"},
        {"nodes:\n  - {kind: Add}\n\t- {kind: Add}\n", "song.yaml:3:1: a tab in the indentation"},
        {"nodes:\n  - kind: Add\n  \ta: 1\n", "song.yaml:3:3: a tab in the indentation"},
        // A quote left open would otherwise take in the rest of the song as text.
        {"title: \"Lost\nchannels: [{channel: 0}]\n", "song.yaml:1:8: this text has no closing \""},
        {"author: x\ntitle: 'Lost\n", "song.yaml:2:8: this text has no closing '"},
        {"bank_file: missing.wav\n", "cannot read"},
        {"tempo: 120\ntempo: 130\n", "'tempo' is given twice"},
    };
    // Each expected text only has to appear somewhere in the error, so partial messages also
    // match.
    for (const Case& c : cases) {
        const CompileResult r = compile(c.text);
        EXPECT_NE(r.error.find(c.message), std::string::npos) << c.text << "gave: " << r.error;
    }
}

// A grid of ticks that does not fit the tempo is worth a warning that says which tempo fits.
TEST(SongSource, GridOffTheTempoWarnsWithTheTempoThatFits) {
    const CompileResult off = compile("tempo: 120\nsamples_per_tick: 224\nticks_per_beat: 96\n");
    ASSERT_TRUE(off.ok()) << off.error;
    ASSERT_EQ(off.warnings.size(), 1u);
    EXPECT_EQ(off.warnings[0], "song.yaml:3:17: a beat of 96 ticks lasts 21504 frames, but at this tempo a beat lasts "
                               "22050.0: tempo-synced nodes will drift from the bars (tempo 123.046875 fits them)");
    EXPECT_TRUE(compile("tempo: 123.046875\nsamples_per_tick: 224\nticks_per_beat: 96\n").warnings.empty());
}

// Notes no layer takes make no sound: a warning says where, the song is still made.
TEST(SongSource, NotesNoLayerTakesAreWarnedAbout) {
    // 4 ticks of 5376 frames is again 21504 frames, so this tempo gives no grid warning. The
    // layers take only C0 to B3 and C5.
    const std::string instrument = R"(
tempo: 123.046875
samples_per_tick: 5376
ticks_per_beat: 4
instruments:
  - name: low
    layers: [{keys: [C0, B3]}, {keys: [C5, C5]}]
    voice:
      - {name: out, kind: VoiceOutput, in: 0, alive: 0}
channels:
  - {channel: 1, instrument: low}
)";
    // In the third case, C4 falls between the ranges, note 200 lies beyond them, and D5 lies above
    // them. The first one named is the earliest by tick (tick 3, still beat 1 of 4-tick beats),
    // not the first one listed.
    const struct {
        const char* events;
        std::vector<std::string> warnings;
    } cases[] = {
        {"events:\n  - {channel: 1, at: 0, note: B3, length: 1}\n  - {channel: 1, at: 2, note: C5, length: 1}\n", {}},
        {"events:\n  - {channel: 2, at: 0, note: C2, length: 1}\n",
         {"song.yaml: channel 2 has notes but no instrument: they make no sound"}},
        {"events:\n  - {channel: 1, bar: 2, beat: 2, note: C4, length: 1}\n"
         "  - {channel: 1, at: 30, note: 200, length: 1}\n  - {channel: 1, at: 3, note: D5, length: 1}\n",
         {"song.yaml: channel 1: 3 notes lie outside the key ranges of its layers and make no sound "
          "(the first: D5 at bar 1 beat 1 (tick 3))"}},
    };
    for (const auto& c : cases) {
        const CompileResult r = compile(instrument + c.events);
        ASSERT_TRUE(r.ok()) << r.error;
        EXPECT_EQ(r.warnings, c.warnings) << c.events;
    }
}

// Quotes that do close, with their escapes, are read as written, last in the file too.
TEST(SongSource, ClosedQuotesAtTheEndAreText) {
    const struct {
        const char* text;
        const char* title;
    } cases[] = {
        {"title: 'it''s'\n", "it's"},
        {"title: \"say \\\"hi\\\"\"\n", "say \"hi\""},
        {"title: \"back\\\\\"\n\n", "back\\"},
        {"title: \"two\n  lines\"\n", "two lines"},
    };
    for (const auto& c : cases) {
        const CompileResult r = compile(c.text);
        ASSERT_TRUE(r.ok()) << c.text << r.error;
        EXPECT_EQ(r.song.title, c.title);
    }
}

// Damaged sources give a one-line message or a song, never a crash.
TEST(SongSource, DamagedSourcesNeverCrash) {
    // Each of 300 rounds overwrites 3 random bytes of an example song with characters that YAML
    // treats specially. The fixed seed 3 makes every run damage the same bytes. The song's length
    // never changes.
    std::ifstream in(std::string(AURALITH_SOURCE_DIR) + "/songs/examples/drums.yaml");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(text.empty());
    std::mt19937 rng(3);
    const std::string junk = " :-[]{},#\"'|>&*!%@`\n\t0123456789abcxyz.";
    SourceOptions options;
    options.file_name = "damaged.yaml";
    // Any bank_file reads as an empty bank, so a missing file cannot be what stops the compile.
    options.read_file = [](const std::string&) { return std::optional<std::vector<uint8_t>>(std::vector<uint8_t>{}); };
    for (int i = 0; i < 300; ++i) {
        std::string damaged = text;
        for (int k = 0; k < 3; ++k) damaged[rng() % damaged.size()] = junk[rng() % junk.size()];
        const CompileResult r = compile_song_source(damaged, options);
        // Only a one-line message is required: a round may compile or fail, but it must return.
        EXPECT_EQ(r.error.find('\n'), std::string::npos) << r.error;
    }
}

}  // namespace
}  // namespace auralith
