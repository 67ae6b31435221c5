// Every evaluation path renders generated songs to the same bits as voices
// pulled node by node, and the generated songs are worth comparing.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/render.h"
#include "song/kind_info.h"
#include "song/validate.h"
#include "support/evaluation_mismatch.h"
#include "support/generated_song.h"
#include "support/song_listing.h"

namespace auralith {
namespace {

using testing::Feature;
using testing::GeneratedSong;

constexpr uint32_t kSeeds = 200;

// AURALITH_GENERATED_SEEDS=n compares the songs of n seeds instead, from
// AURALITH_FIRST_SEED (default 0) on: more of them when hunting for a
// mismatch, new ones when the first thousands are known to pass.
uint32_t env_count(const char* name, uint32_t otherwise) {
    const char* n = std::getenv(name);
    return n != nullptr && std::atoi(n) > 0 ? static_cast<uint32_t>(std::atoi(n)) : otherwise;
}
uint32_t compared_seeds() { return env_count("AURALITH_GENERATED_SEEDS", kSeeds); }
uint32_t first_seed() { return env_count("AURALITH_FIRST_SEED", 0); }

struct Frames {
    std::vector<float> samples;  // interleaved stereo, every frame rendered
};

Frames render(const GeneratedSong& song, bool flat_programs) {
    Engine engine(song.image, song.waves, {.flat_programs = flat_programs});
    RenderBuffer buffer(song.image.sequence.song_length);
    render_song(engine, buffer);
    const float* begin = buffer.frames();
    return {std::vector<float>(begin, begin + 2 * buffer.frames_rendered())};
}

bool sounds(const Frames& frames) {
    for (float s : frames.samples)
        if (s != 0.0f && std::isfinite(s)) return true;
    return false;
}

TEST(EvaluationPaths, FlatOrderRendersTheSameBitsAsNodeByNode) {
    bool listed = false;
    for (uint32_t seed = first_seed(); seed < first_seed() + compared_seeds(); ++seed) {
        const GeneratedSong song = testing::generated_song(seed);
        const std::string invalid = validate_song(song.image);
        if (!invalid.empty()) {
            ADD_FAILURE() << "seed " << seed << " made an invalid song: " << invalid;
            continue;
        }
        // The flat orders alone, then with voice blocks.
        for (const bool blocks : {false, true}) {
            const auto mismatch = compare_evaluation_paths(song.image, song.waves, blocks);
            if (!mismatch) continue;
            // The node list of the first failing song only: one is enough to start from.
            ADD_FAILURE() << "seed " << seed << (blocks ? " with voice blocks: " : ": ") << testing::mismatch_text(*mismatch)
                          << (listed ? "" : "\n" + testing::describe_nodes(song.image));
            listed = true;
        }
    }
}

TEST(GeneratedSongs, AreValid) {
    for (uint32_t seed = 0; seed < kSeeds; ++seed)
        EXPECT_EQ(validate_song(testing::generated_song(seed).image), "") << "seed " << seed;
}

// So that the comparison above means something: a sample of the songs,
// rendered once.
TEST(GeneratedSongs, MostSound) {
    constexpr uint32_t kSampled = 50;
    uint32_t sounding = 0;
    for (uint32_t seed = 0; seed < kSampled; ++seed) sounding += sounds(render(testing::generated_song(seed), false));
    EXPECT_GE(sounding, kSampled * 8 / 10) << "of " << kSampled << " songs";
}

// The generator keeps making what the comparison is for: every wiring in
// some songs, every node kind built both shared and per voice.
TEST(GeneratedSongs, CoverEveryWiringAndEveryKindInBothModes) {
    std::array<uint32_t, testing::kFeatureCount> features{};
    std::array<uint32_t, kKindCount> shared{}, per_voice{};
    for (uint32_t seed = 0; seed < kSeeds; ++seed) {
        const GeneratedSong song = testing::generated_song(seed);
        for (int f = 0; f < testing::kFeatureCount; ++f) features[static_cast<size_t>(f)] += song.has(static_cast<Feature>(f));
        std::array<bool, kKindCount> seen_shared{}, seen_voice{};
        for (const testing::ListedNode& n : testing::list_nodes(song.image)) {
            if (!n.reached) continue;
            (n.shared ? seen_shared : seen_voice)[static_cast<size_t>(n.kind)] = true;
        }
        for (int k = 0; k < kKindCount; ++k) {
            shared[static_cast<size_t>(k)] += seen_shared[static_cast<size_t>(k)];
            per_voice[static_cast<size_t>(k)] += seen_voice[static_cast<size_t>(k)];
        }
    }
    for (int f = 0; f < testing::kFeatureCount; ++f)
        EXPECT_GE(features[static_cast<size_t>(f)], kSeeds / 25) << "feature " << f;
    for (int k = 0; k < kKindCount; ++k) {
        const KindInfo* info = kind_info(k);
        if (info == nullptr) continue;
        EXPECT_GE(shared[static_cast<size_t>(k)], 1u) << info->name << " shared";
        EXPECT_GE(per_voice[static_cast<size_t>(k)], 1u) << info->name << " per voice";
    }
}

}  // namespace
}  // namespace auralith
