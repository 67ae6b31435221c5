// A whole song through the voice system, in the render loop and through the player.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/fp_env.h"
#include "engine/render.h"
#include "layered_song.h"
#include "nodes/voice/channel_output.h"
#include "nodes/voice/voice_table.h"
#include "song/song_file.h"

namespace auralith {
namespace {

namespace fs = std::filesystem;
using testing::LayeredSong;

// Renders the song as the render loop does, noting the key of every voice
// each layer starts.
struct ObservedRender {
    std::array<std::vector<int>, 5> started;
    double peak = 0;
    bool finite = true;
};

ObservedRender render_observed(Engine& engine, const LayeredSong& s) {
    ObservedRender r;
    RenderFpEnv env;
    engine.start_sequence();
    const uint32_t length = s.song.sequence.song_length;
    for (uint32_t position = 0; position < length; position += 64) {
        engine.fire_due_events(position);
        for (int i = 0; i < 64; ++i) {
            const uint32_t seen = engine.voice_serial;
            const StereoPair out = engine.next_sample();
            for (double x : {left(out), right(out)}) {
                r.finite = r.finite && std::isfinite(x);
                r.peak = std::max(r.peak, std::fabs(x));
            }
            if (engine.voice_serial == seen) continue;
            for (size_t l = 0; l < s.layers.size(); ++l)
                for (const VoiceRecord& v : voice_table(*engine.word_node(s.builder.word_of(s.layers[l]))).voices)
                    if (v.root != nullptr && v.serial >= seen) r.started[l].push_back(static_cast<int>(left(v.key) * 128));
        }
    }
    return r;
}

TEST(LayeredSong, RendersEveryLayerAndFallsAsleep) {
    LayeredSong s;
    Engine engine(s.song);
    const ObservedRender r = render_observed(engine, s);
    EXPECT_TRUE(r.finite);
    EXPECT_GT(r.peak, 0.01);

    // Key splits: channel 0's notes below 60 went to its first layer only.
    EXPECT_EQ(r.started[0], (std::vector<int>{48, 51, 54, 57}));
    EXPECT_EQ(r.started[1].size(), 8u + 12u);
    for (int key : r.started[1]) EXPECT_GE(key, 60);
    EXPECT_EQ(r.started[2].size(), 12u);
    // Channel 2's voices never end: twelve notes went through its eight slots,
    // and the last eight hold them.
    EXPECT_EQ(r.started[3].size(), 12u);
    const VoiceTable& stolen = voice_table(*engine.word_node(s.builder.word_of(s.layers[3])));
    EXPECT_EQ(stolen.active_count, 8);
    for (int slot = 0; slot < 8; ++slot) EXPECT_GE(static_cast<int>(left(stolen.voices[slot].key) * 128), 54);
    // The arpeggio climbs octaves over 60 and 64 (step 3 is a rest); 67
    // joins while the walk stands on 64 of the second octave.
    ASSERT_GE(r.started[4].size(), 6u);
    EXPECT_EQ(std::vector<int>(r.started[4].begin(), r.started[4].begin() + 6),
              (std::vector<int>{60, 64, 72, 76, 79, 84}));
    // Every channel has gone back to sleep by the end.
    for (int c = 0; c < 16; ++c)
        EXPECT_TRUE(all_bits_zero(state_of<ChannelOutputState>(*engine.word_node(channel_word(c))).awake)) << c;
}

TEST(LayeredSong, RendersTheSameEveryTime) {
    LayeredSong s(3);
    EXPECT_EQ(render_song_frames(s.song), render_song_frames(s.song));
}

TEST(LayeredSong, PlayerRendersItWithNoPlay) {
    const fs::path player = fs::path(AURALITH_BINARY_DIR) / "auralith";
    if (!fs::exists(player)) GTEST_SKIP() << "the player is not built";
    char tmpl[] = "/tmp/auralith-voices-XXXXXX";
    const fs::path dir = mkdtemp(tmpl);
    LayeredSong s(3);
    const fs::path song_path = dir / "layered.aurs", wav_path = dir / "layered.wav";
    if (!write_song_file(song_path.string(), s.song).empty()) {
        fs::remove_all(dir);
        GTEST_SKIP() << "song files cannot be written in this build";
    }
    const std::string command = player.string() + " --no-play -o " + wav_path.string() + " " + song_path.string();
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(wav_path, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    const std::vector<float> expected = render_song_frames(s.song);
    ASSERT_EQ(bytes.size(), 44 + expected.size() * sizeof(float));
    EXPECT_EQ(std::memcmp(bytes.data() + 44, expected.data(), expected.size() * sizeof(float)), 0);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace auralith
