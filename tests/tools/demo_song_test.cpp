// The demo song: built from its source into the program, complete, and mixed within range.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>

#include "engine/render.h"
#include "engine/sound_bank.h"
#include "node_schema.h"
#include "song/embedded_song.h"
#include "song/song_file.h"
#include "song_decompile.h"
#include "song_source.h"

namespace auralith {
namespace {

// Read from the source tree, so the test finds the YAML whatever directory it runs from.
const std::string kDemo = std::string(AURALITH_SOURCE_DIR) + "/songs/demo.yaml";

// Kinds of every node the player builds: the shared graph and the voice templates.
std::set<int> kinds_used(const SongImage& song) {
    // Walks the node graph depth first from word 0: each node is a header word followed by
    // node_input_count words, each holding the word index of an input, so a node at word 5 with
    // two inputs pushes words[6] and words[7].
    std::set<int> kinds;
    std::set<uint32_t> seen;
    std::vector<uint32_t> stack = {0};
    while (!stack.empty()) {
        const uint32_t w = stack.back();
        stack.pop_back();
        // Words at or past first_constant_word are constants rather than nodes, and the seen set
        // keeps shared nodes from being walked twice.
        if (w >= song.first_constant_word || !seen.insert(w).second) continue;
        kinds.insert(node_kind(song.words[w]));
        for (int i = 0; i < node_input_count(song.words[w]); ++i) stack.push_back(song.words[w + 1 + static_cast<uint32_t>(i)]);
    }
    return kinds;
}

TEST(DemoSong, IsTheEmbeddedSongCompiledFromItsSource) {
    const authoring::CompileResult source = authoring::compile_song_file(kDemo);
    ASSERT_TRUE(source.ok()) << source.error;
    EXPECT_TRUE(source.warnings.empty());
    // Comparing written bytes rather than the images means an embedded song that falls behind
    // demo.yaml fails here.
    EXPECT_EQ(write_song_bytes(embedded_song()), write_song_bytes(source.song));

    // And its decompiled form gives back the same file.
    const authoring::DecompileResult text = authoring::decompile_song(source.song);
    ASSERT_TRUE(text.ok()) << text.error;
    const authoring::CompileResult again = authoring::compile_song_source(text.text, {});
    ASSERT_TRUE(again.ok()) << again.error;
    EXPECT_EQ(write_song_bytes(again.song), write_song_bytes(source.song));
}

TEST(DemoSong, HasWhatTheDemoPromises) {
    const SongImage song = embedded_song();
    EXPECT_EQ(song.title, "Glass Harbour");
    EXPECT_EQ(song.author, "Auralith");
    // At least 150 seconds at 44100 frames per second, that is 6,615,000 frames.
    EXPECT_GE(song.sequence.song_length, 150u * 44100u);

    // Every kind but VoiceReserved, which only ever reads zero.
    const std::set<int> used = kinds_used(song);
    for (int kind = 0; kind <= 70; ++kind) {
        const authoring::KindSchema* schema = authoring::schema_of(kind);
        // Numbers in 0..70 with no schema are not kinds and are skipped.
        if (schema == nullptr || kind == static_cast<int>(NodeKind::VoiceReserved)) continue;
        EXPECT_TRUE(used.count(kind)) << schema->name << " is not used";
    }

    // Several channels play through effects of their own.
    int with_effects = 0;
    // The channel sums sit one after another from kSumChainWord, each taking 1 + its input count
    // words; a channel whose first input is not its own sum in that chain reads through something
    // else.
    uint32_t sum = kSumChainWord;
    for (int c = 0; c < kChannelCount; ++c) {
        if (song.words[channel_word(c) + 1] != sum) ++with_effects;
        sum += 1 + static_cast<uint32_t>(node_input_count(song.words[sum]));
    }
    EXPECT_GE(with_effects, 5);

    // Its own waves.
    const WaveDirectory waves = scan_sound_bank(song.bank.data(), song.bank.size());
    for (int k = 0; k < 4; ++k) EXPECT_GT(waves.wave_length[k], 0u) << "wave " << k;
}

TEST(DemoSong, NeverClipsAndIsAsLoudAsReleasedMusic) {
    const SongImage song = embedded_song();
    const std::vector<float> frames = render_song_frames(song, scan_sound_bank(song.bank.data(), song.bank.size()));
    const size_t count = 2 * size_t{song.sequence.song_length};
    double peak = 0, power = 0;
    for (size_t i = 0; i < count; ++i) {
        peak = std::max(peak, static_cast<double>(std::fabs(frames[i])));
        power += double{frames[i]} * frames[i];
    }
    EXPECT_LT(peak, 1.0);
    // Mean power to decibels: the window of -18 to -9 dB is an RMS amplitude of about 0.126 to
    // 0.355.
    const double rms_db = 10 * std::log10(power / static_cast<double>(count));
    EXPECT_GT(rms_db, -18.0);
    EXPECT_LT(rms_db, -9.0);
}

}  // namespace
}  // namespace auralith
