// Memory follows the voices that sound: taken as they start, kept for the
// next ones when they end, and a render that runs out stops with an error.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/node_pool.h"
#include "engine/render.h"
#include "song/validate.h"
#include "support/many_layers_song.h"

namespace auralith {
namespace {

using testing::kDelayLineBytes;
using testing::many_layers_song;
using testing::NoteAt;

// What the pool holds from the heap once the whole song has rendered.
size_t reserved_after_render(const SongImage& song, size_t* live_nodes_after = nullptr) {
    Engine engine(song);
    RenderBuffer buffer(song.sequence.song_length);
    render_song(engine, buffer);
    if (live_nodes_after != nullptr) *live_nodes_after = engine.pool().live_nodes();
    return engine.pool().reserved_bytes();
}

// Notes that sound together, each on a layer of its own.
std::vector<NoteAt> chord(int count, uint32_t tick, int first_channel = 0) {
    std::vector<NoteAt> notes;
    for (int i = 0; i < count; ++i) notes.push_back({first_channel + i / 3, tick, 20 + 42 * (i % 3)});
    return notes;
}

TEST(VoiceMemory, GrowsWithTheVoicesThatSoundNotWithThePolyphonyDeclared) {
    // 16 x 3 layers of 64 voices: 3072 delay lines, 8.7 GB, if all sounded.
    const SongImage silent = many_layers_song({});
    ASSERT_EQ(validate_song(silent), "");
    const size_t base = reserved_after_render(silent);
    EXPECT_EQ(base, Engine(silent).pool().reserved_bytes()) << "a song without notes takes nothing while it renders";
    EXPECT_LT(base, size_t{32} << 20);

    for (int voices : {1, 3, 7}) {
        const size_t grown = reserved_after_render(many_layers_song(chord(voices, 4))) - base;
        // One delay line per voice, and the voices' nodes in 100 KB chunks.
        EXPECT_GE(grown, voices * kDelayLineBytes) << voices << " voices";
        EXPECT_LE(grown, voices * kDelayLineBytes + (size_t{256} << 10)) << voices << " voices";
    }
}

TEST(VoiceMemory, VoicesThatEndHandTheirMemoryToTheNext) {
    const size_t base = reserved_after_render(many_layers_song({}));
    const size_t once = reserved_after_render(many_layers_song(chord(3, 4)));
    // The same three voices twice more, on other channels, each time after
    // the ones before have ended: nothing more is taken from the heap.
    std::vector<NoteAt> rounds = chord(3, 4);
    for (NoteAt n : chord(3, 200, 5)) rounds.push_back(n);
    for (NoteAt n : chord(3, 400, 10)) rounds.push_back(n);
    size_t live_nodes = 0;
    EXPECT_EQ(reserved_after_render(many_layers_song(rounds), &live_nodes), once);
    size_t live_nodes_silent = 0;
    reserved_after_render(many_layers_song({}), &live_nodes_silent);
    EXPECT_EQ(live_nodes, live_nodes_silent) << "every voice ended and was released";
    EXPECT_GT(once, base);
}

TEST(VoiceMemory, RunningOutStopsTheRenderWithWhatWasTaken) {
    const SongImage song = many_layers_song(chord(3, 4));
    const size_t base = Engine(song).pool().reserved_bytes();
    struct Case {
        const char* what;
        size_t limit;
    } cases[] = {
        {"while the graph is built", base / 2},
        {"when the second voice starts", base + kDelayLineBytes + (size_t{256} << 10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            Engine engine(song, {}, {.memory_limit = c.limit});
            RenderBuffer buffer(song.sequence.song_length);
            render_song(engine, buffer);
            ADD_FAILURE() << "rendered within " << c.limit << " bytes";
        } catch (const GraphMemoryExhausted& e) {
            const std::string what = e.what();
            EXPECT_EQ(what.rfind("out of memory with ", 0), 0u) << what;
            EXPECT_NE(what.find(" MiB of nodes and buffers taken"), std::string::npos) << what;
        }
    }
}

// A buffer handed out again is all zero, however much of it its last node
// said it wrote: nothing, less than the pool's own bookkeeping, part, all.
TEST(VoiceMemory, ABufferHandedOutAgainIsZero) {
    constexpr size_t kBytes = 4000;
    for (size_t written : {size_t{0}, size_t{5}, size_t{1000}, kBytes, SIZE_MAX}) {
        SCOPED_TRACE(written);
        NodePool pool;
        auto* first = static_cast<unsigned char*>(pool.alloc_buffer(kBytes));
        std::fill(first, first + std::min(written, kBytes), 0x5A);
        pool.free_buffer(first, kBytes, written);
        auto* again = static_cast<unsigned char*>(pool.alloc_buffer(kBytes));
        ASSERT_EQ(again, first) << "the freed buffer is the one handed out";
        EXPECT_EQ(std::count(again, again + kBytes, 0), static_cast<std::ptrdiff_t>(kBytes));
    }
}

}  // namespace
}  // namespace auralith
