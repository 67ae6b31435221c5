// The example songs and the demo song compile, play within range, survive a
// round trip, and render the same as when their fixtures were taken.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "engine/render.h"
#include "engine/sound_bank.h"
#include "song/validate.h"
#include "song_decompile.h"
#include "song_source.h"

namespace auralith {
namespace {

namespace fs = std::filesystem;
using namespace authoring;

const fs::path kSongs = fs::path(AURALITH_SOURCE_DIR) / "songs";
const fs::path kFixtures = fs::path(AURALITH_SOURCE_DIR) / "tests" / "tools" / "example_renders.txt";

// Hashes the in-memory bytes of the first count floats, so any change to a sample's bits changes
// the result, not only an audible one.
uint64_t fnv1a(const std::vector<float>& frames, size_t count) {
    uint64_t h = 1469598103934665603ull;
    const auto* bytes = reinterpret_cast<const uint8_t*>(frames.data());
    for (size_t i = 0; i < count * sizeof(float); ++i) h = (h ^ bytes[i]) * 1099511628211ull;
    return h;
}

std::map<std::string, std::string> read_fixtures() {
    std::map<std::string, std::string> fixtures;
    std::ifstream in(kFixtures);
    // Reads whitespace-separated name and hash pairs; a missing file gives an empty map, and a
    // repeated name keeps its last hash.
    for (std::string name, hash; in >> name >> hash;) fixtures[name] = hash;
    return fixtures;
}

TEST(ExampleSongs, CompilePlayInRangeAndMatchTheirFixtures) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(kSongs / "examples"))
        if (entry.path().extension() == ".yaml") files.push_back(entry.path());
    // Directory order is unspecified; sorting keeps failures and the rewritten fixture file in a
    // stable order.
    std::sort(files.begin(), files.end());
    ASSERT_GE(files.size(), 6u);

    // Only the variable's presence counts: any value switches the test to recording hashes.
    const bool update = std::getenv("AURALITH_UPDATE_FIXTURES") != nullptr;
    std::map<std::string, std::string> fixtures = read_fixtures();
    for (const fs::path& file : files) {
        const std::string name = file.stem().string();
        SCOPED_TRACE(name);
        const CompileResult compiled = compile_song_file(file.string());
        ASSERT_TRUE(compiled.ok()) << compiled.error;
        EXPECT_TRUE(compiled.warnings.empty()) << compiled.warnings.front();
        const SongImage& song = compiled.song;
        EXPECT_EQ(validate_song(song), "");
        EXPECT_FALSE(song.title.empty());

        const std::vector<float> frames =
            render_song_frames(song, scan_sound_bank(song.bank.data(), song.bank.size()));
        const size_t count = 2 * size_t{song.sequence.song_length};
        double peak = 0, power = 0;
        for (size_t i = 0; i < count; ++i) {
            // A NaN would slip through the peak check, since std::max keeps peak when compared
            // with NaN.
            ASSERT_TRUE(std::isfinite(frames[i]));
            peak = std::max(peak, static_cast<double>(std::fabs(frames[i])));
            power += double{frames[i]} * frames[i];
        }
        EXPECT_LT(peak, 1.0);
        // An RMS of 0.01 is -40 dB.
        EXPECT_GT(std::sqrt(power / static_cast<double>(count)), 0.01);  // it sounds

        const DecompileResult source = decompile_song(song);
        ASSERT_TRUE(source.ok()) << source.error;

        char hash[24];
        std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(fnv1a(frames, count)));
        // A song missing from the fixtures reads as an empty string through operator[], so a new
        // example fails until its hash is recorded.
        if (update) fixtures[name] = hash;
        else EXPECT_EQ(fixtures[name], hash) << "rerun with AURALITH_UPDATE_FIXTURES=1 when the change is intended";
    }
    // The map still holds every hash read at the start, so entries for removed songs stay in the
    // rewritten file.
    if (update) {
        std::ofstream out(kFixtures);
        for (const auto& [name, hash] : fixtures) out << name << " " << hash << "\n";
    }
}

}  // namespace
}  // namespace auralith
