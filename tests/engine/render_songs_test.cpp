// Songs that once broke the render path, each kept as the song file that
// showed it: they render to their end, and the voice blocks and the flat
// orders give the bits that pulling every node gives. Run under AddressSanitizer
// and UBSan (AURALITH_SANITIZE), a fault in the fast paths stops the test.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "engine/render.h"
#include "engine/sound_bank.h"
#include "song/song_file.h"
#include "support/evaluation_mismatch.h"

namespace auralith {
namespace {

namespace fs = std::filesystem;

struct RenderSong {
    const char* file;
    const char* shows;
};

// The songs' nodes read no wave of the test bank: they play without one.
const RenderSong kSongs[] = {
    // Two voices run in turn, the partner's order reached through the
    // distance between two separate allocations: a block lane read at a
    // wrong place, or a step whose node is null.
    {"in_turn_lanes_a.aurs", "voices in turn, block lanes of the partner"},
    {"in_turn_lanes_b.aurs", "voices in turn, block lanes of the partner"},
    {"in_turn_null_node.aurs", "voices in turn, the partner's node"},
    {"in_turn_lanes_c.aurs", "voices in turn, block lanes of the partner"},
    {"in_turn_lanes_d.aurs", "voices in turn, block lanes of the partner"},
};

void PrintTo(const RenderSong& song, std::ostream* os) { *os << song.file; }

class RenderSongs : public ::testing::TestWithParam<RenderSong> {};

TEST_P(RenderSongs, RenderAlikeEveryWay) {
    const RenderSong& song = GetParam();
    const fs::path path = fs::path(AURALITH_SOURCE_DIR) / "tests" / "engine" / "songs" / song.file;
    const SongLoad load = read_song_file(path.string());
    ASSERT_TRUE(load.ok()) << load.error;
    const WaveDirectory waves = scan_sound_bank(load.song.bank.data(), load.song.bank.size());
    for (const bool blocks : {false, true}) {
        const auto mismatch = compare_evaluation_paths(load.song, waves, blocks);
        EXPECT_FALSE(mismatch) << song.file << " (" << song.shows << ")" << (blocks ? " with voice blocks: " : ": ")
                               << (mismatch ? testing::mismatch_text(*mismatch) : "");
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RenderSongs, ::testing::ValuesIn(kSongs),
                         [](const ::testing::TestParamInfo<RenderSong>& info) {
                             return fs::path(info.param.file).stem().string();
                         });

}  // namespace
}  // namespace auralith
