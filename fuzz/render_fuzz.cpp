// Fuzz target: the render path. A song file that passes validation is rendered
// for a bounded time twice in step, once with the flat orders and voice blocks
// and once pulling every node, and the two must give the same bits.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/node_pool.h"
#include "engine/render.h"
#include "engine/sound_bank.h"
#include "song/song_file.h"

namespace {

// A quarter of a second: long enough for voices to start, glide, sleep and
// end, and for many blocks to open; short enough that an input renders in a
// fraction of a second under the sanitizers.
constexpr uint32_t kMaxFrames = 11025;
// A song may ask for more than the fuzzer's memory: the engine refuses past this.
constexpr size_t kMemoryLimit = size_t{384} << 20;

// A song without its own bank plays a few short waves, so the sample players
// and wave sources have something to read: a rising ramp, a sign flip, one
// held value, each of a different length.
const auralith::WaveDirectory& default_waves() {
    static const auralith::WaveDirectory waves = [] {
        auralith::WaveDirectory w;
        for (int k = 0; k < 4; ++k) {
            const uint32_t length = 16u << k;
            std::vector<auralith::StereoPair> frames(length);
            for (uint32_t i = 0; i < length; ++i) {
                const double x = k == 0 ? static_cast<double>(i) / length : k == 1 ? (i & 1 ? -0.5 : 0.5) : 0.25;
                frames[i] = auralith::StereoPair{_mm_set1_pd(x)};
            }
            auralith::set_wave(w, k, std::move(frames), k == 3 ? 2 * length : length);
        }
        return w;
    }();
    return waves;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    auralith::SongLoad load = auralith::read_song_bytes(bytes, "fuzz.aurs");
    if (!load.ok()) return 0;
    auralith::SongImage song = std::move(load.song);
    // Still a valid song: only shorter, with ticks no longer than the render.
    song.sequence.song_length = std::min(song.sequence.song_length, kMaxFrames);
    song.sequence.samples_per_tick = std::min(song.sequence.samples_per_tick, kMaxFrames);
    const auralith::WaveDirectory waves =
        song.bank.empty() ? default_waves() : auralith::scan_sound_bank(song.bank.data(), song.bank.size());
    try {
        const auto mismatch = auralith::compare_evaluation_paths(song, waves, true, kMemoryLimit);
        if (mismatch) {
            std::fprintf(stderr, "render: the voice blocks and the pulled order differ at frame %llu\n",
                         static_cast<unsigned long long>(mismatch->frame));
            std::abort();
        }
    } catch (const auralith::GraphMemoryExhausted&) {
        // Refused cleanly: what the player reports as one line.
    }
    return 0;
}
