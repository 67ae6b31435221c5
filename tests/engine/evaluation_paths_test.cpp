// Every evaluation path renders generated songs to the same bits as voices
// pulled node by node, and the generated songs are worth comparing.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/render.h"
#include "song/kind_info.h"
#include "song/validate.h"
#include "support/generated_song.h"
#include "support/song_listing.h"

namespace auralith {
namespace {

using testing::Feature;
using testing::GeneratedSong;

constexpr uint32_t kSeeds = 200;

// AURALITH_GENERATED_SEEDS=n compares the songs of seeds 0 to n - 1 instead:
// more of them when hunting for a mismatch.
uint32_t compared_seeds() {
    const char* n = std::getenv("AURALITH_GENERATED_SEEDS");
    return n != nullptr && std::atoi(n) > 0 ? static_cast<uint32_t>(std::atoi(n)) : kSeeds;
}

struct Frames {
    std::vector<float> samples;  // interleaved stereo, every frame rendered
};

Frames render(const GeneratedSong& song, bool voice_programs) {
    Engine engine(song.image, song.waves);
    engine.voice_programs = voice_programs;
    RenderBuffer buffer(song.image.sequence.song_length);
    render_song(engine, buffer);
    const float* begin = buffer.frames();
    return {std::vector<float>(begin, begin + 2 * buffer.frames_rendered())};
}

uint32_t bits_of_float(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

std::string float_text(float f) {
    std::ostringstream out;
    out << f << " (0x" << std::hex << bits_of_float(f) << ')';
    return out.str();
}

// Empty when both renders hold the same bits, NaN payloads included.
std::string first_difference(const Frames& reference, const Frames& other) {
    if (reference.samples.size() != other.samples.size())
        return "rendered " + std::to_string(other.samples.size() / 2) + " frames, node by node " +
               std::to_string(reference.samples.size() / 2);
    for (size_t i = 0; i < reference.samples.size(); ++i) {
        if (bits_of_float(reference.samples[i]) == bits_of_float(other.samples[i])) continue;
        return "frame " + std::to_string(i / 2) + (i % 2 ? " right" : " left") + ": node by node " +
               float_text(reference.samples[i]) + ", voice programs " + float_text(other.samples[i]);
    }
    return {};
}

bool sounds(const Frames& frames) {
    for (float s : frames.samples)
        if (s != 0.0f && std::isfinite(s)) return true;
    return false;
}

// What each seed's song gave, rendered once per path for all the tests below.
struct SeedResult {
    std::string invalid;     // the validator's complaint, if any
    std::string difference;  // the first differing sample, if any
    bool sounds = false;
};

class EvaluationPaths : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        results_.assign(compared_seeds(), {});
        for (uint32_t seed = 0; seed < results_.size(); ++seed) {
            const GeneratedSong song = testing::generated_song(seed);
            SeedResult& r = results_[seed];
            r.invalid = validate_song(song.image);
            if (!r.invalid.empty()) continue;
            const Frames reference = render(song, false);
            r.difference = first_difference(reference, render(song, true));
            r.sounds = sounds(reference);
        }
    }
    static std::vector<SeedResult> results_;
};
std::vector<SeedResult> EvaluationPaths::results_;

TEST_F(EvaluationPaths, GeneratedSongsAreValid) {
    for (uint32_t seed = 0; seed < results_.size(); ++seed)
        EXPECT_EQ(results_[seed].invalid, "") << "seed " << seed;
}

TEST_F(EvaluationPaths, VoiceProgramsRenderTheSameBitsAsNodeByNode) {
    bool listed = false;
    for (uint32_t seed = 0; seed < results_.size(); ++seed) {
        const std::string& difference = results_[seed].difference;
        if (difference.empty()) continue;
        // The node list of the first failing song only: one is enough to start from.
        const std::string nodes = listed ? "" : "\n" + testing::describe_nodes(testing::generated_song(seed).image);
        listed = true;
        ADD_FAILURE() << "seed " << seed << ": " << difference << nodes;
    }
}

TEST_F(EvaluationPaths, MostGeneratedSongsSound) {
    uint32_t sounding = 0;
    for (const SeedResult& r : results_) sounding += r.sounds ? 1 : 0;
    EXPECT_GE(sounding, results_.size() * 8 / 10) << "of " << results_.size() << " songs";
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
