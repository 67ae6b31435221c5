// Voices run in their flat evaluation order give the bits that pulling every
// node gives, frame for frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/render.h"
#include "engine/sound_bank.h"
#include "song/embedded_song.h"
#include "support/many_layers_song.h"
#include "support/reference_song.h"
#include "support/voice_heavy_song.h"

namespace auralith {
namespace {

struct SongCase {
    std::string name;
    std::function<SongImage()> make;
};

SongImage opening(SongImage song, uint32_t frames) {
    song.sequence.song_length = std::min(song.sequence.song_length, frames);
    return song;
}

TEST(EvaluationOrder, FlatAndPulledVoicesGiveTheSameFrames) {
    const std::vector<SongCase> cases = {
        {"reference song", [] { return testing::reference_song(3); }},
        {"voice-heavy song", [] { return testing::voice_heavy_song(2); }},
        // Voices that each own a delay line, stolen and restarted.
        {"many layers", [] { return testing::many_layers_song({{0, 0, 40}, {0, 10, 52}, {1, 20, 64}}, 22050); }},
        // Every kind, arpeggios, sample players and shared modulators in voices.
        {"built-in song, first 12 s", [] { return opening(embedded_song(), 12 * 44100); }},
    };
    for (const SongCase& c : cases) {
        SCOPED_TRACE(c.name);
        const SongImage song = c.make();
        const auto mismatch = compare_evaluation_paths(song, scan_sound_bank(song.bank.data(), song.bank.size()));
        if (mismatch)
            ADD_FAILURE() << "frame " << mismatch->frame << ": flat (" << mismatch->flat[0] << ", "
                          << mismatch->flat[1] << "), pulled (" << mismatch->pulled[0] << ", " << mismatch->pulled[1]
                          << ")";
    }
}

}  // namespace
}  // namespace auralith
