// Song validation: what a song image must keep for the engine to render it safely.
#include "song/validate.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/fp_env.h"
#include "engine/render.h"
#include "song/song_file.h"
#include "song/test_song.h"

namespace auralith {
namespace {

using testing::TestSong;

// Builds the prefix that validation puts before a node's problem; at_word(40, "Envelope") gives
// "node at word 40 (Envelope)", so expected messages match the validator's text exactly.
std::string at_word(uint32_t w, const char* kind) {
    return "node at word " + std::to_string(w) + " (" + kind + ")";
}
std::string num(uint64_t v) { return std::to_string(v); }

// Input words follow the node word directly, so input i of the node at word 40 sits at word 41 +
// i. The value is cut to 16 bits, the width of an input word.
void set_input(SongImage& s, uint32_t node, int i, uint32_t input) {
    s.words[node + 1 + static_cast<uint32_t>(i)] = static_cast<uint16_t>(input);
}
// Rewrites only the node word. The words that follow keep their old meaning, so the new input
// count may no longer match what is laid out after it.
void set_node_word(SongImage& s, uint32_t node, int kind, int inputs, bool shared) {
    s.words[node] = make_node_word(kind, inputs, shared);
}
// Cases describe tracks in decoded form. The image stores only the coded bytes, which are what
// validation and the file reader see.
void set_tracks(SongImage& s, const std::vector<uint8_t>& decoded) { s.sequence.coded = encode_events(decoded); }
void put_header(std::vector<uint8_t>& out, uint32_t events, uint32_t controller, uint32_t kind, uint32_t channel) {
    // Packs the track header: event count in bits 0 to 15, controller in 16 to 23, kind from bit
    // 24, channel from bit 28. For example, put_header(v, 5, 0, 1, 0) gives 0x01000005.
    const uint32_t h = events | (controller << 16) | (kind << 24) | (channel << 28);
    // Writes the header low byte first, so 0x01000005 becomes the bytes 05 00 00 01. The tails in
    // TheTrackListEndsAtTheFirstEndMarker are written in this order.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(h >> (8 * i)));
}

// Word of the master mixer: the builder lays it right after the Sum chain.
uint32_t mixer_word(const TestSong& t) {
    // Channel 15's Sum is the last link of the chain.
    const uint32_t last_sum = t.word(t.b.instrument(15));
    // Skips the Sum's node word and its input words. In the skeleton below, the last Sum is at
    // word 66 with 0 inputs, so the mixer is at 66 + 1 + 0 = 67.
    return last_sum + 1 + static_cast<uint32_t>(node_input_count(t.song.words[last_sum]));
}

// An empty string means validation found no problem.
TEST(Validate, TestSongIsValid) {
    const TestSong t;
    EXPECT_EQ(validate_song(t.song), "");
}

// One damaging edit, labelled so that a failure names the case.
struct BrokenImage {
    const char* what;
    // Breaks the test song and returns the problem validation must report.
    std::function<std::string(SongImage&, const TestSong&)> make;
};

TEST(Validate, BrokenImagesAreRejectedWithTheirProblem) {
    const TestSong t;
    // The node area runs from word 0 to fc, mono constants from fc to fs, and stereo constants
    // from fs to total.
    const uint32_t fc = t.song.first_constant_word, fs = t.song.first_stereo_word, total = t.song.total_words;
    const uint32_t env = t.word(t.envelope), ctl = t.word(t.controller), voice = t.word(t.voice_out);
    const std::string env_at = at_word(env, "Envelope"), ctl_at = at_word(ctl, "Controller");

    const std::vector<BrokenImage> cases = {
        // Counts.
        {"first_constant_word above first_stereo_word",
         [&](SongImage& s, const TestSong&) {
             // The counts must not fall, fc ≤ fs ≤ total. This breaks the first pair, and the
             // order check is reported before any area-size check.
             s.first_constant_word = fs + 2;
             return "counts out of order: first_constant_word " + num(fs + 2) + " is above first_stereo_word " + num(fs);
         }},
        {"first_stereo_word above total_words",
         [&](SongImage& s, const TestSong&) {
             s.first_stereo_word = total + 4;
             return "counts out of order: first_stereo_word " + num(total + 4) + " is above total_words " + num(total);
         }},
        {"more words than 16-bit inputs can name",
         [&](SongImage& s, const TestSong&) {
             // 2^16 = 65536 words are all a 16-bit input can name. fs is moved along with total so
             // the counts stay in order and the size limit is what gets reported, even though the
             // stream is now far shorter than 65540.
             s.first_stereo_word = s.total_words = 65540;
             return std::string("total_words 65540 is above 65536, the most 16-bit input words can name");
         }},
        {"word stream shorter than total_words",
         [&](SongImage& s, const TestSong&) {
             s.words.resize(total - 1);
             return "total_words is " + num(total) + " but the word stream holds only " + num(total - 1) + " words";
         }},
        {"odd mono area",
         [&](SongImage& s, const TestSong&) {
             // Mono constants take 2 words each (see the "every 2 words" message below). Moving fc
             // down by one leaves fs − fc odd.
             s.first_constant_word = fc - 1;
             return "the mono constant area (words " + num(fc - 1) + " to " + num(fs) + ") has an odd number of words";
         }},
        {"stereo area not a multiple of 4",
         [&](SongImage& s, const TestSong&) {
             // Stereo constants take 4 words each, so moving fs up by 2 leaves total − fs at 2
             // modulo 4.
             s.first_stereo_word = fs + 2;
             return "the stereo constant area (words " + num(fs + 2) + " to " + num(total) +
                    ") is not a multiple of 4 words";
         }},
        {"stream longer than the arpeggio area",
         [&](SongImage& s, const TestSong&) {
             // 1057 is one leading word plus 32 patterns of 33 words. Pattern words run from total
             // + 33p + 1 (see the arpeggio case), and the pattern number is the 5-bit field under
             // 0x1F00. 1058 words past total is one too many.
             s.words.resize(total + 1058);
             return std::string("the word stream runs 1058 words past total_words; the arpeggio area holds at most 1057");
         }},

        // Fixed positions.
        {"root not shared",
         [&](SongImage& s, const TestSong&) {
             // Bit 15 of a node word is the shared flag, so clearing it makes the root per-voice.
             s.words[0] &= 0x7FFF;
             return std::string("the root at word 0 must be a shared node with 2 inputs and no parameter words");
         }},
        {"channel node of another kind",
         [&](SongImage& s, const TestSong&) {
             // The root takes words 0 to 2 and each channel node takes 3 words after it, so
             // channel c sits at 3 + 3c; channel 5 is at 18.
             set_node_word(s, channel_word(5), static_cast<int>(NodeKind::Add), 2, true);
             return std::string("word 18 must hold the ChannelOutput of channel 5: shared, kind 1, 2 inputs");
         }},
        {"Sum chain holding a Mixer",
         [&](SongImage& s, const TestSong& t) {
             const uint32_t sum = t.word(t.b.instrument(3));
             set_node_word(s, sum, static_cast<int>(NodeKind::Mixer), 0, true);
             return "word " + num(sum) + " must hold the Sum of channel 3: shared, kind 2";
         }},
        {"channel not reachable from the root",
         [&](SongImage& s, const TestSong& t) {
             // The mixer's input c normally names channel c's node (input 4 names word 15).
             // Pointing it at channel 3 leaves channel 4 with no path from the root.
             set_input(s, mixer_word(t), 4, channel_word(3));
             return std::string("the ChannelOutput of channel 4 at word 15 is not reachable from the root");
         }},
        {"Sum input not a VoiceManager",
         [&](SongImage& s, const TestSong&) {
             // 51 = 3 + 16 × 3, the first word after the channel nodes. A Sum's inputs must be
             // layers, meaning shared VoiceManagers, and a Controller is not one.
             set_input(s, kSumChainWord, 0, ctl);
             return "the Sum of channel 0 at word 51: input 0 names word " + num(ctl) +
                    ", which is not a shared VoiceManager";
         }},

        // Nodes and their inputs.
        {"input past the constants",
         [&](SongImage& s, const TestSong&) {
             // total is one past the last constant, so it names no word at all.
             set_input(s, ctl, 0, total);
             return ctl_at + ": input 0 names word " + num(total) + ", past the constants (total_words " + num(total) + ")";
         }},
        {"input into the middle of a mono constant",
         [&](SongImage& s, const TestSong& t) {
             // half is a mono constant, so +1 lands on its second word.
             set_input(s, ctl, 0, t.word(t.half) + 1);
             return ctl_at + ": input 0 names word " + num(t.word(t.half) + 1) + ", inside a mono constant (slots start at word " +
                    num(fc) + ", every 2 words)";
         }},
        {"input into the middle of a stereo constant",
         [&](SongImage& s, const TestSong& t) {
             // pan is a stereo constant, so +2 lands on its third word.
             set_input(s, ctl, 0, t.word(t.pan) + 2);
             return ctl_at + ": input 0 names word " + num(t.word(t.pan) + 2) +
                    ", inside a stereo constant (slots start at word " + num(fs) + ", every 4 words)";
         }},
        {"kind with no routine",
         [&](SongImage& s, const TestSong&) {
             set_node_word(s, env, 10, 5, false);
             return "node at word " + num(env) + " has kind 10, which has no routine";
         }},
        {"Constant in the node area",
         [&](SongImage& s, const TestSong&) {
             set_node_word(s, env, 64, 5, false);
             return "node at word " + num(env) + " has kind 64 (Constant), which never stands in the node area";
         }},
        {"more than 16 inputs",
         [&](SongImage& s, const TestSong&) {
             set_node_word(s, env, static_cast<int>(NodeKind::Envelope), 17, false);
             return env_at + " has 17 inputs (at most 16)";
         }},
        {"fewer inputs than the kind reads",
         [&](SongImage& s, const TestSong&) {
             // The VoiceOutput reads inputs 0 to 2; with a count of 2, only 0 and 1 exist.
             set_node_word(s, voice, static_cast<int>(NodeKind::VoiceOutput), 2, false);
             return at_word(voice, "VoiceOutput") + " reads input 2 but has 2 inputs";
         }},
        {"input words past the node area",
         [&](SongImage& s, const TestSong&) {
             const uint32_t top = s.words[1];  // the last node laid out
             // Three input words after this node word reach into the constant area at fc.
             set_node_word(s, top, static_cast<int>(NodeKind::Add), 3, true);
             return at_word(top, "Add") + ": its 3 input words run past the node area, which ends at word " + num(fc);
         }},
        {"Reverb whose inputs reach its state slots",
         [&](SongImage& s, const TestSong& t) {
             // By the expected message, a Reverb's state takes input slots 8 to 11, so more than 8
             // inputs would overlap it.
             set_node_word(s, t.word(t.reverb), static_cast<int>(NodeKind::Reverb), 9, true);
             return at_word(t.word(t.reverb), "Reverb") + " has 9 inputs; its state takes input slots 8 to 11";
         }},
        {"shared node reading a per-voice node",
         [&](SongImage& s, const TestSong&) {
             // A shared node must not read a per-voice node, because the shared node has no single
             // voice to take the value from.
             set_input(s, ctl, 0, env);
             return "shared " + ctl_at + " reads per-voice " + env_at + " as input 0";
         }},
        {"shared node below a voice template reading a per-voice node",
         [&](SongImage& s, const TestSong& t) {
             // level is only reached through a voice template but is still shared, so the same
             // rule holds.
             set_input(s, t.word(t.level), 1, t.word(t.note));
             return "shared " + at_word(t.word(t.level), "Gain") + " reads per-voice " +
                    at_word(t.word(t.note), "VoiceNote") + " as input 1";
         }},

        // Parameters used as indexes.
        {"Controller entry 2048",
         [&](SongImage& s, const TestSong&) {
             // The Controller has one input, so ctl + 2 is its parameter word. The generator
             // writes it as channel × 128 + number, which gives at most 15 × 128 + 127 = 2047.
             s.words[ctl + 2] = 2048;
             return ctl_at + " reads controller entry 2048 (at most 2047)";
         }},
        {"WaveSource 512",
         [&](SongImage& s, const TestSong& t) {
             // A WaveSource has no inputs, so its wave index is the word right after the node
             // word.
             s.words[t.word(t.wave) + 1] = 512;
             return at_word(t.word(t.wave), "WaveSource") + " names wave 512 (at most 511)";
         }},
        {"SamplePlayer reading a constant as its wave",
         [&](SongImage& s, const TestSong& t) {
             // Input 0 of a SamplePlayer must be a WaveSource node. A constant is refused as well
             // as a node of another kind (next case).
             set_input(s, t.word(t.player), 0, t.word(t.half));
             return at_word(t.word(t.player), "SamplePlayer") + ": input 0 names word " + num(t.word(t.half)) +
                    ", which is not a WaveSource";
         }},
        {"SamplePlayer reading another node as its wave",
         [&](SongImage& s, const TestSong& t) {
             set_input(s, t.word(t.player), 0, ctl);
             return at_word(t.word(t.player), "SamplePlayer") + ": input 0 names word " + num(ctl) +
                    ", which is not a WaveSource";
         }},
        {"RandomValue reading itself",
         [&](SongImage& s, const TestSong& t) {
             // A RandomValue draws through its input 0. A loop made only of such links would never
             // reach a value.
             set_input(s, t.word(t.random), 0, t.word(t.random));
             return at_word(t.word(t.random), "RandomValue") +
                    " reaches itself through input 0 of RandomValue nodes only, so it would draw forever";
         }},
        {"arpeggio pattern outside the stream",
         [&](SongImage& s, const TestSong& t) {
             const uint32_t arp = t.word(t.arp_manager);
             // Bits 8 to 12 of the manager's word arp + 6 hold the pattern number. The mask keeps
             // the other bits and sets the field to 5.
             s.words[arp + 6] = static_cast<uint16_t>((s.words[arp + 6] & ~0x1F00) | (5 << 8));  // pattern 5
             // Pattern p fills words total + 33p + 1 to total + 33p + 33. The test song stores
             // pattern 0 alone, so pattern 5 starts at total + 166.
             const uint32_t first = total + 33 * 5 + 1;
             return at_word(arp, "VoiceManager") + " plays arpeggio pattern 5, whose words " + num(first) + " to " +
                    num(first + 32) + " lie past the end of the word stream (" + num(s.words.size()) + " words)";
         }},
        {"arpeggio pattern cut short",
         [&](SongImage& s, const TestSong& t) {
             // The stream held total + 34 words: one leading word, then pattern 0 at total + 1 to
             // total + 33. Dropping one word cuts pattern 0's last step.
             s.words.pop_back();
             return at_word(t.word(t.arp_manager), "VoiceManager") + " plays arpeggio pattern 0, whose words " +
                    num(total + 1) + " to " + num(total + 33) + " lie past the end of the word stream (" +
                    num(total + 33) + " words)";
         }},
        {"arpeggio loop-back step 32",
         [&](SongImage& s, const TestSong& t) {
             // The first word of pattern 0 is its loop-back step, which must name one of steps 0
             // to 31.
             s.words[total + 1] = 32;
             return at_word(t.word(t.arp_manager), "VoiceManager") +
                    " plays arpeggio pattern 0, which loops back to step 32 (at most 31)";
         }},

        // Sequence.
        {"samples_per_tick 0",
         [&](SongImage& s, const TestSong&) {
             s.sequence.samples_per_tick = 0;
             return std::string("samples_per_tick is 0 (at least 1)");
         }},
        {"song too long for a WAV file",
         [&](SongImage& s, const TestSong&) {
             // One frame above the longest length accepted; LimitsThemselvesAreAccepted passes
             // with 536870907.
             s.sequence.song_length = 536870908;
             return std::string("song_length 536870908 frames is too long (at most 536870907)");
         }},
        {"track running past the coded bytes",
         [&](SongImage& s, const TestSong&) {
             std::vector<uint8_t> tracks;
             // A kind-1 track of 5 events at 5 bytes each needs 4 + 25 = 29 bytes, but only 14 are
             // stored.
             put_header(tracks, 5, 0, 1, 0);
             tracks.resize(14, 0);
             set_tracks(s, tracks);
             return std::string("track 0 at coded byte 0 (5 events, 29 bytes) runs past the coded bytes (14)");
         }},
        {"track header cut off",
         [&](SongImage& s, const TestSong&) {
             std::vector<uint8_t> tracks;
             // An all-zero header is a track of 0 events, so the next header starts at byte 4.
             // Only 2 bytes remain there, for 6 in all.
             put_header(tracks, 0, 0, 0, 0);
             tracks.push_back(0);
             tracks.push_back(0);
             set_tracks(s, tracks);
             return std::string("track 1 at coded byte 4: its header runs past the coded bytes (6)");
         }},
        {"more than 65536 tracks",
         [&](SongImage& s, const TestSong&) {
             std::vector<uint8_t> tracks;
             // One past the limit; each header is empty, so only the count is wrong.
             for (int i = 0; i < 65537; ++i) put_header(tracks, 0, 0, 0, static_cast<uint32_t>(i) & 15);
             set_tracks(s, tracks);
             return std::string("more than 65536 tracks");
         }},
        {"controller 128",
         [&](SongImage& s, const TestSong&) {
             std::vector<uint8_t> tracks;
             put_header(tracks, 1, 128, 3, 2);
             // The one event of a controller track takes 4 bytes.
             tracks.insert(tracks.end(), {0, 0, 0, 64});
             set_tracks(s, tracks);
             return std::string("track 0 at coded byte 0 sets controller 128 (at most 127)");
         }},
    };

    for (const BrokenImage& c : cases) {
        // Each case starts from a fresh copy, so damage from earlier cases never adds up.
        SongImage song = t.song;
        const std::string problem = c.make(song, t);
        EXPECT_EQ(validate_song(song), problem) << c.what;
        // The same image in a file: rejected with the file's name in front.
        EXPECT_EQ(read_song_bytes(write_song_bytes(song), "bad.aurs").error, "bad.aurs: " + problem) << c.what;
    }
}

TEST(Validate, ParameterWordsPastTheStream) {
    // Only a node at the very end of a stream without constants can do this:
    // the skeleton alone, with channel 0's volume a Shaper whose mode word is missing.
    SongImage s;
    // 3 root words plus 16 × 3 channel words put the first Sum at 51, and 16 one-word Sums end at
    // 67.
    const uint16_t mixer = 67;
    s.words = {make_node_word(0, 2, true), mixer, mixer};
    for (int c = 0; c < 16; ++c) {
        s.words.push_back(make_node_word(1, 2, true));
        // Both inputs of channel c name its Sum at word 51 + c.
        s.words.push_back(static_cast<uint16_t>(51 + c));
        s.words.push_back(static_cast<uint16_t>(51 + c));
    }
    for (int c = 0; c < 16; ++c) s.words.push_back(make_node_word(2, 0, true));
    // The mixer node, given 16 inputs.
    s.words.push_back(make_node_word(21, 16, true));
    // Input c names channel c's node at 3c + 3.
    for (int c = 0; c < 16; ++c) s.words.push_back(static_cast<uint16_t>(3 * c + 3));
    // 67 + 1 + 16 = 84 words. With no constants, all three counts equal 84.
    ASSERT_EQ(s.words.size(), 84u);
    s.first_constant_word = s.first_stereo_word = s.total_words = 84;
    s.sequence.song_length = 100;
    ASSERT_EQ(validate_song(s), "");

    // A 3-word Shaper at words 84 to 86. A Shaper reads a mode word after its inputs (the
    // generator always gives it one), which would be word 87, one past the stream.
    s.words.insert(s.words.end(), {make_node_word(30, 2, true), 51, 51});
    s.first_constant_word = s.first_stereo_word = s.total_words = 87;
    // Word 5 is channel 0's second input (3 + 1 + 1). Pointing it at 84 makes the Shaper
    // reachable, so it is checked.
    s.words[5] = 84;  // channel 0's volume
    EXPECT_EQ(validate_song(s), "node at word 84 (Shaper): its parameter words run past the end of the word stream (87 words)");
}

TEST(Validate, LimitsThemselvesAreAccepted) {
    const TestSong t;
    SongImage s = t.song;
    s.words[t.word(t.controller) + 2] = 2047;
    s.words[t.word(t.wave) + 1] = 511;
    s.words[s.total_words + 1] = 31;  // loop-back step
    // Setting bit 7 changes no check, so bit 7 lies outside the kind field.
    s.words[t.word(t.envelope)] |= 0x80;  // bit 7 is not part of the kind
    s.sequence.song_length = 536870907;
    s.sequence.samples_per_tick = 1;
    std::vector<uint8_t> tracks;
    // 65535 empty tracks plus the one below make exactly 65536, the most allowed.
    for (int i = 0; i < 65535; ++i) put_header(tracks, 0, 0, static_cast<uint32_t>(i) & 15, static_cast<uint32_t>(i) & 15);
    put_header(tracks, 1, 0, 2, 0);  // kind 2 is a note-off track: four planes
    // The kind-2 track's single event takes 4 bytes.
    tracks.insert(tracks.end(), {1, 0, 0, 60});
    set_tracks(s, tracks);
    EXPECT_EQ(validate_song(s), "");

    // A song without patterns may end at total_words or one word later.
    SongBuilder plain;
    plain.set_timing(120.0f, 1000, 64);
    SongImage p = plain.build();
    // Without arpeggio patterns the builder stops at total_words; one extra word is still
    // accepted.
    EXPECT_EQ(p.words.size(), p.total_words);
    EXPECT_EQ(validate_song(p), "");
    p.words.push_back(7);
    EXPECT_EQ(validate_song(p), "");
}

// The track list ends at the first end marker; what follows is never read,
// so it neither makes the song invalid nor changes a sample.
TEST(Validate, TheTrackListEndsAtTheFirstEndMarker) {
    const TestSong t;
    const std::vector<float> plain = render_song_frames(t.song);
    const std::vector<uint8_t> tracks = decode_events(t.song.sequence.coded);
    struct Tail {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Tail> tails = {
        {"a track running past the coded bytes", {0xFF, 0xFF, 0xFF, 0xFF, 5, 0, 0, 1, 9}},
        {"a header cut short", {0xFF, 0xFF, 0xFF, 0xFF, 0, 0}},
        {"a controller track for controller 200", {0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 200, 0x23, 0, 0, 0, 64}},
        {"a header the stored end marker completes", {0xFF, 0xFF}},
    };
    // After the end marker, 65537 headers; since none are read, even too many tracks pass.
    Tail many{"more than 65536 tracks", {0xFF, 0xFF, 0xFF, 0xFF}};
    for (int i = 0; i < 65537; ++i) put_header(many.bytes, 0, 0, 0, 0);
    tails.push_back(many);
    for (const Tail& tail : tails) {
        SongImage song = t.song;
        std::vector<uint8_t> longer = tracks;
        longer.insert(longer.end(), tail.bytes.begin(), tail.bytes.end());
        set_tracks(song, longer);
        EXPECT_EQ(validate_song(song), "") << tail.what;
        // The file keeps the unread tail byte for byte, and rendering ignores it.
        const SongLoad load = read_song_bytes(write_song_bytes(song), "tail.aurs");
        ASSERT_TRUE(load.ok()) << tail.what << ": " << load.error;
        EXPECT_EQ(load.song.sequence.coded, song.sequence.coded) << tail.what;
        EXPECT_EQ(render_song_frames(song), plain) << tail.what;
    }
}

TEST(Validate, RandomValueRingOfTwoIsRejectedButAChainIsNot) {
    TestSong t;
    // A second RandomValue reading the first; the tone reads it, so the two form a chain that ends
    // at a real value.
    const Ref second = t.b.voice_node(NodeKind::RandomValue, {t.random});
    t.b.set_input(t.tone, 1, second);
    SongImage chain = t.b.build();
    EXPECT_EQ(validate_song(chain), "");

    // Now the first reads the second back, which makes a ring of two with no other way out.
    t.b.set_input(t.random, 0, second);
    SongImage ring = t.b.build();
    EXPECT_NE(validate_song(ring).find("reaches itself through input 0 of RandomValue nodes only"), std::string::npos);
}

TEST(Validate, MemoryAVoiceCouldNeedIsNoReasonToRefuse) {
    // Sixteen 64-voice layers whose voices each hold 60 delay lines of 2.8 MB:
    // 170 GB with every voice playing, but memory is taken as voices start.
    SongBuilder b;
    b.set_timing(120.0f, 1000, 64);
    Ref signal = b.voice_node(NodeKind::VoiceNote, {b.mono(1.0f)});
    // Each Delay is per-voice, so every voice of every layer would carry all 60 lines.
    for (int i = 0; i < 60; ++i) signal = b.voice_node(NodeKind::Delay, {signal, b.mono(0.5f)}, {0});
    const Ref flag = b.voice_node(NodeKind::ActiveFlag, {signal});
    Layer layer;
    layer.voice = b.voice_node(NodeKind::VoiceOutput, {signal, b.mono(1.0f), flag});
    // Sixteen layers on channel 0, each a copy of the same template.
    for (int i = 0; i < 16; ++i) b.add_layer(0, layer);
    EXPECT_EQ(validate_song(b.build()), "");
}

TEST(Validate, DeepGraphIsWalkedWithoutRecursion) {
    // A chain of 21000 nodes, about as deep as 16-bit words allow.
    SongBuilder b;
    b.set_timing(120.0f, 1000, 64);
    Ref node = b.mono(1.0f);
    // Each Add is a node word plus 2 inputs, so 21000 of them make 63000 node words before any
    // constants.
    for (int i = 0; i < 21000; ++i) node = b.node(NodeKind::Add, {node, b.mono(0.0f)});
    b.probe(node);
    const SongImage s = b.build();
    ASSERT_GT(s.total_words, 63000u);
    EXPECT_EQ(validate_song(s), "");
}

// Sets the song up and runs what the render thread would: event sweeps,
// samples, and one voice of every voice template, started and released.
void exercise(const SongImage& song) {
    Engine engine(song);
    RenderFpEnv env;
    engine.start_sequence();
    const uint32_t spt = song.sequence.samples_per_tick;
    // Eight ticks, at most 16 samples each, so a large samples_per_tick stays quick.
    for (uint32_t tick = 0; tick < 8; ++tick) {
        engine.fire_due_events(tick * spt);
        for (uint32_t i = 0; i < spt && i < 16; ++i) engine.next_sample();
    }
    // Only words the engine built as nodes and that hold a VoiceManager are visited. Its input 0,
    // at w + 1, names the voice template to start.
    for (uint32_t w = 0; w < song.first_constant_word; ++w) {
        if (engine.word_node(w) == nullptr || node_kind(song.words[w]) != static_cast<int>(NodeKind::VoiceManager))
            continue;
        ++engine.voice_serial;
        Node* voice = engine.instantiate(song.words[w + 1], false);
        ASSERT_NE(voice, nullptr);
        // Four samples of the voice before releasing it: enough to run each of its nodes.
        for (int i = 0; i < 4; ++i) {
            tick_node(*voice, engine);
            engine.next_sample();
        }
        engine.release_graph(voice);
    }
}

TEST(Validate, EveryAcceptedMutantSetsUpAndRunsSafely) {
    // Random damage to a good song: whatever validation lets through must be
    // safe for the engine (run under a sanitizer to see a bad read).
    const TestSong t;
    const SongImage& good = t.song;
    // A fixed seed makes each round the same on every run.
    std::mt19937 rng(20261212);
    int accepted = 0;
    for (int round = 0; round < 3000; ++round) {
        SongImage s = good;
        const int changes = 1 + static_cast<int>(rng() % 3);
        for (int c = 0; c < changes; ++c) {
            // Damage stays within the node area; constants are never touched.
            const uint32_t w = rng() % s.first_constant_word;
            switch (rng() % 5) {
                // A value near the range of word indexes, so inputs that point just past
                // total_words come up often.
                case 0: s.words[w] = static_cast<uint16_t>(rng() % (s.total_words + 4)); break;  // another word
                case 1: s.words[w] = static_cast<uint16_t>(rng()); break;
                case 2: s.words[w] ^= 0x8000; break;  // shared flag
                // Adds 1 or 0xFF00 (−1 modulo 2^16) to the byte in bits 8 to 15, the input-count
                // byte in the mutation comments.
                case 3: s.words[w] = static_cast<uint16_t>(s.words[w] + (rng() % 2 ? 0x100 : 0xFF00)); break;  // inputs
                default: {
                    std::vector<uint8_t> tracks = decode_events(s.sequence.coded);
                    // One random byte of the decoded tracks changes. It is re-encoded so the image
                    // stays in stored form.
                    if (!tracks.empty()) tracks[rng() % tracks.size()] = static_cast<uint8_t>(rng());
                    s.sequence.coded = encode_events(tracks);
                }
            }
        }
        // Rejected mutants are skipped; only accepted ones are run.
        if (!validate_song(s).empty()) continue;
        ++accepted;
        exercise(s);
        // An ASSERT inside exercise ends only that call, so a fatal failure is checked here to
        // stop the rounds.
        if (::testing::Test::HasFatalFailure()) return;
    }
    // Without enough accepted mutants the run would exercise almost nothing.
    EXPECT_GT(accepted, 100);
}

}  // namespace
}  // namespace auralith
