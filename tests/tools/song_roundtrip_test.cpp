// Decompiling a song image and compiling the source gives back the same bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "song/song_builder.h"
#include "song/song_file.h"
#include "song_decompile.h"
#include "song_source.h"
#include "tools/random_song.h"

namespace auralith {
namespace {

using namespace authoring;

// Every field the round trip must keep is compared, then the written bytes as a whole. Tempo is
// compared by bit pattern with memcmp, so a NaN, or -0 against 0, cannot slip past a float
// comparison.
void expect_same(const SongImage& a, const SongImage& b) {
    EXPECT_EQ(a.first_constant_word, b.first_constant_word);
    EXPECT_EQ(a.first_stereo_word, b.first_stereo_word);
    EXPECT_EQ(a.total_words, b.total_words);
    EXPECT_EQ(a.words, b.words);
    EXPECT_EQ(a.sequence.coded, b.sequence.coded);
    EXPECT_EQ(0, std::memcmp(&a.sequence.tempo, &b.sequence.tempo, sizeof(float)));
    EXPECT_EQ(a.sequence.song_length, b.sequence.song_length);
    EXPECT_EQ(a.sequence.samples_per_tick, b.sequence.samples_per_tick);
    EXPECT_EQ(a.title, b.title);
    EXPECT_EQ(a.author, b.author);
    EXPECT_EQ(a.bank, b.bank);
    EXPECT_EQ(write_song_bytes(a), write_song_bytes(b));
}

SongImage round_trip(const SongImage& song, std::string* text = nullptr) {
    const DecompileResult source = decompile_song(song);
    EXPECT_TRUE(source.ok()) << source.error;
    SourceOptions options;
    options.file_name = "decompiled.yaml";
    const CompileResult back = compile_song_source(source.text, options);
    EXPECT_TRUE(back.ok()) << back.error << "\n" << source.text;
    if (text) *text = source.text;
    return back.song;
}

TEST(SongRoundTrip, GeneratedImagesComeBackByteForByte) {
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const SongImage song = testing::RandomSong(seed).make();
        std::string text;
        expect_same(round_trip(song, &text), song);
        // HasFailure stays true after any failure, so the source of the first failing seed is
        // printed once and the loop stops instead of repeating for every later seed.
        if (::testing::Test::HasFailure()) {
            ADD_FAILURE() << text;
            break;
        }
    }
}

// A song built the ordinary way reads as instruments and channels, with the
// constants found from their uses rather than listed.
TEST(SongRoundTrip, BuiltSongReadsPlainly) {
    SongBuilder b;
    b.set_timing(120.0f, 44100, 64);
    b.set_info("Plain", "Auralith");
    const Ref env = b.voice_node(NodeKind::Envelope, {b.mono(0.0f), b.mono(0.3f), b.mono(0.5f), b.mono(0.2f), b.mono(1.0f)});
    const Ref osc = b.voice_node(NodeKind::UnisonOscillator,
                                 {b.mono(0.0f), b.mono(0.0f), b.mono(0.5f), b.mono(0.0f), b.mono(0.0f), b.mono(0.25f)},
                                 {0x0801});
    const Ref out = b.voice_node(NodeKind::VoiceOutput, {osc, env, b.node(NodeKind::ActiveFlag, {env}, {}, Sharing::PerVoice)});
    Layer layer;
    layer.voice = out;
    layer.key_low = 36;
    layer.polyphony = 2;
    b.add_layer(0, layer);
    b.note(0, 0, 100, 60, 100);
    b.controller(0, 1, 10, 64);
    const SongImage song = b.build();

    std::string text;
    // Below, the builder's key_low 36 reads back as C2 and note 60 as C4.
    expect_same(round_trip(song, &text), song);
    EXPECT_NE(text.find("waveform: saw"), std::string::npos) << text;
    EXPECT_NE(text.find("flags: [follow_note]"), std::string::npos) << text;
    EXPECT_NE(text.find("key_low: C2"), std::string::npos) << text;
    EXPECT_NE(text.find("polyphony: 16"), std::string::npos) << text;
    EXPECT_NE(text.find("layers: [layer_"), std::string::npos) << text;
    EXPECT_NE(text.find("[0, C4, 100]"), std::string::npos) << text;
}

// Damaged images are either described exactly (decompile checks that by
// compiling its own text) or refused with a message; never a crash.
TEST(SongRoundTrip, DamagedImagesAreDescribedExactlyOrRefused) {
    std::mt19937 rng(9);
    for (uint32_t seed = 1; seed <= 100; ++seed) {
        SongImage song = testing::RandomSong(seed).make();
        // Three random words are overwritten with random values, and the seeded generator makes
        // the damage the same on every run.
        for (int k = 0; k < 3; ++k) song.words[rng() % song.words.size()] = static_cast<uint16_t>(rng());
        const DecompileResult result = decompile_song(song);
        // Either the result is ok with text, or it is refused with empty text. ok() and an empty
        // text never agree.
        EXPECT_NE(result.ok(), result.text.empty());
    }
}

TEST(SongRoundTrip, ImagesTheSourceCannotDescribeAreRefused) {
    SongImage song = testing::RandomSong(7).make();
    SongImage inside = song;
    // Constants take two words, so first_constant_word + 1 is the second half of the first
    // constant.
    inside.words[2] = static_cast<uint16_t>(inside.first_constant_word + 1);  // the middle of a constant
    EXPECT_NE(decompile_song(inside).error.find("inside a constant"), std::string::npos);

    SongImage overlapping = song;
    overlapping.words[2] = 1;  // the root's own input word read as a node
    const DecompileResult result = decompile_song(overlapping);
    EXPECT_FALSE(result.ok());

    SongImage latin = song;
    // 0xE9 here has no continuation bytes, so the title is not valid UTF-8.
    latin.title = "caf\xE9";  // a song file holds UTF-8 text only
    EXPECT_NE(decompile_song(latin).error.find("must be UTF-8 text"), std::string::npos);
}

}  // namespace
}  // namespace auralith
