// What the audio thread may not do: every heap call made while a render call runs is counted, and a performance's render calls make none.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>

#include "live/live_engine.h"
#include "live/live_instruments.h"
#include "live/live_synth.h"
#include "live/song_events.h"
#include "platform/bank_locator.h"
#include "song/embedded_song.h"
#include "support/live_feed.h"
#include "support/live_performance.h"
#include "support/temp_dir.h"

// The C library's own entry points, which the heap functions below pass on to.
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace {
std::atomic<bool> g_counting{false};
std::atomic<uint64_t> g_heap_calls{0};
inline void count() {
    if (g_counting.load(std::memory_order_relaxed)) g_heap_calls.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

// Every allocation and free of the test program, operator new's included,
// goes through these.
extern "C" {
void* malloc(size_t n) {
    count();
    return __libc_malloc(n);
}
void* calloc(size_t n, size_t size) {
    count();
    return __libc_calloc(n, size);
}
void* realloc(void* p, size_t n) {
    count();
    return __libc_realloc(p, n);
}
void free(void* p) {
    if (p != nullptr) count();
    __libc_free(p);
}
void* aligned_alloc(size_t alignment, size_t n) {
    count();
    return __libc_memalign(alignment, n);
}
void* memalign(size_t alignment, size_t n) {
    count();
    return __libc_memalign(alignment, n);
}
int posix_memalign(void** out, size_t alignment, size_t n) {
    count();
    void* p = __libc_memalign(alignment, n);
    if (p == nullptr) return 12;  // ENOMEM
    *out = p;
    return 0;
}
}

namespace auralith {
namespace {

// Counts the heap calls made inside `render` only.
template <class Render>
uint64_t heap_calls_in(Render&& render) {
    g_heap_calls.store(0);
    g_counting.store(true);
    render();
    g_counting.store(false);
    return g_heap_calls.load();
}

// Plays `messages` in calls of `call` frames twice over: the first pass may
// take memory (the first voices of each layer, the first notes of each
// program); the second, the same performance again, may not.
uint64_t heap_calls_of_second_pass(LiveSynth& synth, const std::vector<testing::TimedMidi>& messages, uint64_t frames,
                                   uint32_t call) {
    std::vector<float> left(call), right(call);
    std::vector<MidiAt> block;
    block.reserve(4096);
    uint64_t calls = 0;
    for (int pass = 0; pass < 2; ++pass) {
        size_t next = 0;
        for (uint64_t done = 0; done < frames; done += call) {
            block.clear();
            for (; next < messages.size() && messages[next].frame < done + call; ++next) {
                MidiAt m{static_cast<uint32_t>(messages[next].frame - done), 0, {0, 0, 0}};
                m.size = static_cast<uint8_t>(std::min<size_t>(3, messages[next].bytes.size()));
                std::copy_n(messages[next].bytes.begin(), m.size, m.bytes);
                block.push_back(m);
            }
            const uint64_t n = heap_calls_in([&] { synth.render(left.data(), right.data(), call, block.data(), block.size()); });
            if (pass == 1) calls += n;
        }
    }
    return calls;
}

TEST(AudioThread, RenderCallsTakeNoMemoryOnceVoicesHavePlayed) {
    testing::TempDir dir;
    const std::string path = dir.write("instruments.yaml", {std::begin(testing::kLiveInstruments),
                                                            std::end(testing::kLiveInstruments) - 1});
    const std::vector<uint8_t> midi = testing::live_test_midi(1);
    const struct {
        const char* name;
        std::string instruments;
    } cases[] = {{"a song's instruments", path}, {"the General MIDI set", ""}};
    for (const auto& c : cases) {
        const InstrumentsLoad load = load_instruments(c.instruments, 120.0f);
        ASSERT_TRUE(load.ok()) << load.error;
        auto engine = std::make_unique<LiveEngine>(load.instruments);
        engine->set_blocking(true);  // programs placed before their notes, off the counted path
        LiveSynth synth(std::move(engine));
        const auto messages = testing::messages_on_ticks(midi, load.instruments->samples_per_tick);
        const uint64_t frames = messages.back().frame + 44100;
        EXPECT_EQ(heap_calls_of_second_pass(synth, messages, frames, 64), 0u) << c.name;
    }
}

// With memory taken for one voice a layer, a note struck while that voice
// sounds finds none: it is dropped and counted, and the frames are those of
// the performance without it. Once the voice has ended, a note plays again.
TEST(AudioThread, ANoteWhoseVoiceHasNoMemoryIsDroppedAndCounted) {
    testing::TempDir dir;
    const std::string path = dir.write("instruments.yaml", {std::begin(testing::kLiveInstruments),
                                                            std::end(testing::kLiveInstruments) - 1});
    const InstrumentsLoad load = load_instruments(path, 120.0f);
    ASSERT_TRUE(load.ok()) << load.error;
    using Messages = std::vector<testing::TimedMidi>;
    // The bass channel: a note, then two more while it sounds, then one
    // after it has ended (its decay and release are well under a second).
    const Messages first = {{0, {0xB1, 7, 100}}, {0, {0x91, 36, 100}}, {6000, {0x81, 36, 0}}};
    const Messages later = {{60000, {0x91, 43, 100}}, {66000, {0x81, 43, 0}}};
    const Messages during = {{100, {0x91, 40, 100}}, {200, {0x91, 48, 100}}, {3000, {0x81, 40, 0}},
                             {3000, {0x81, 48, 0}}};
    auto joined = [](std::initializer_list<const Messages*> parts) {
        Messages all;
        for (const Messages* part : parts) all.insert(all.end(), part->begin(), part->end());
        std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.frame < b.frame; });
        return all;
    };
    constexpr uint64_t kFrames = 80000;
    auto play = [&](const Messages& messages, size_t voices_per_layer, uint64_t& dropped) {
        LiveSynth synth(std::make_unique<LiveEngine>(load.instruments, voices_per_layer));
        const std::vector<float> out = testing::play_midi(synth, messages, kFrames, testing::fixed_calls(64));
        dropped = synth.engine().voices_dropped();
        return out;
    };
    uint64_t dropped = 0, none = 0;
    const std::vector<float> played = play(joined({&first, &during, &later}), 1, dropped);
    const std::vector<float> expected = play(joined({&first, &later}), SIZE_MAX, none);
    EXPECT_EQ(dropped, 2u);
    EXPECT_EQ(none, 0u);
    EXPECT_EQ(testing::first_difference(played, expected), kFrames);
    // And with every layer's polyphony prepared, nothing is dropped.
    play(joined({&first, &during, &later}), SIZE_MAX, dropped);
    EXPECT_EQ(dropped, 0u);
}

}  // namespace
}  // namespace auralith
