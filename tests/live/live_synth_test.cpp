// MIDI played live: the bits of its import's offline render, with a song's instruments and with the General MIDI set.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "engine/render.h"
#include "instrument_set.h"
#include "live/live_engine.h"
#include "live/live_instruments.h"
#include "live/live_synth.h"
#include "live/rate_converter.h"
#include "midi_import.h"
#include "platform/bank_locator.h"
#include "support/live_feed.h"
#include "support/live_performance.h"
#include "support/temp_dir.h"

namespace auralith {
namespace {

using testing::first_difference;
using testing::fixed_calls;

struct Offline {
    std::vector<float> frames;
    uint64_t length = 0;
};

Offline import_and_render(const std::vector<uint8_t>& midi, const authoring::InstrumentSet& set) {
    const authoring::MidiImport imported =
        authoring::import_midi(midi, "take.mid", set, 0, authoring::MidiOptions{}.channel_map);
    EXPECT_TRUE(imported.result.ok()) << imported.result.error;
    const SongImage& song = imported.result.song;
    return {render_song_frames(song, find_sound_bank("", song).waves), song.sequence.song_length};
}

std::vector<float> play_live(const std::string& instruments, const std::vector<uint8_t>& midi, uint64_t frames,
                             const testing::CallSizes& sizes) {
    const InstrumentsLoad load = load_instruments(instruments, 120.0f);  // the file's tempo, as its import takes it
    EXPECT_TRUE(load.ok()) << load.error;
    auto engine = std::make_unique<LiveEngine>(load.instruments);
    engine->set_blocking(true);
    LiveSynth synth(std::move(engine));
    const uint32_t spt = load.instruments->samples_per_tick;
    return testing::play_midi(synth, testing::messages_on_ticks(midi, spt), frames, sizes);
}

TEST(LiveSynth, PlaysMidiAsItsImportRenders) {
    testing::TempDir dir;
    const std::string path = dir.write("instruments.yaml", {std::begin(testing::kLiveInstruments),
                                                            std::end(testing::kLiveInstruments) - 1});
    const std::vector<uint8_t> midi = testing::live_test_midi();
    const Offline offline = import_and_render(midi, authoring::instrument_set_file(path));
    std::mt19937 draw(5);
    for (const auto& [name, sizes] : std::vector<std::pair<const char*, testing::CallSizes>>{
             {"64", fixed_calls(64)}, {"random", [&draw] { return 1 + draw() % 2000; }}}) {
        const std::vector<float> live = play_live(path, midi, offline.length, sizes);
        EXPECT_EQ(first_difference(live, offline.frames), offline.length) << "calls of " << name;
    }
}

// Sends to the set's reverb and chorus buses: an import wires a channel to a
// bus when the file ever sends there, so live play rewires the channels the
// moment the first send arrives, here long after the channel started.
std::vector<uint8_t> sends_midi() {
    Midi m;
    m.format = 0;
    m.tempo(0, 0, 500000);
    m.ev(0, 0, {0xC0, 0})
        .ev(0, 0, {0xC1, 48})
        .ev(0, 0, {0xB1, 93, 70})  // chorus on channel 2 before its first note
        .ev(0, 0, {0x90, 60, 100})
        .ev(0, 0, {0x91, 48, 90})
        .ev(0, 0, {0x99, 42, 100})
        .ev(0, 48, {0x89, 42, 0})
        .ev(0, 48, {0xB0, 91, 0})  // a send of 0 wires nothing
        .ev(0, 48, {0xB0, 91, 90})  // the reverb, a beat and a half into the note
        .ev(0, 0, {0x99, 38, 100})
        .ev(0, 96, {0x80, 60, 0})
        .ev(0, 0, {0x81, 48, 0})
        .ev(0, 0, {0x89, 38, 0});
    return m.bytes();
}

// The General MIDI set places programs as they are played; in step with the
// file (offline, as here) every new pair, and every channel's first send,
// rebuilds the engine with the import's layout and replays the performance
// into it, so live play gives the import's very bits.
TEST(LiveSynth, GeneralMidiPlaysAsItsImportRenders) {
    const struct {
        const char* name;
        std::vector<uint8_t> midi;
    } files[] = {{"program 0 throughout", testing::live_test_midi(0)},
                 {"one program per channel", testing::live_test_midi(1)},
                 {"a second program on a channel", testing::live_test_midi(2)},
                 {"reverb and chorus sends", sends_midi()}};
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        const Offline offline = import_and_render(file.midi, authoring::general_midi_set());
        const std::vector<float> live = play_live("", file.midi, offline.length, fixed_calls(256));
        EXPECT_GT(*std::max_element(offline.frames.begin(), offline.frames.end()), 0.01f);
        EXPECT_EQ(first_difference(live, offline.frames), offline.length);
    }
}

// Played in real time a new pair cannot wait: its first notes are not
// heard until an engine with it placed takes over at the start of a later
// call. From then on the frames are the import's bits again, since the new
// engine replays the whole performance. Here the preparation is ready one
// call after it was wanted.
TEST(LiveSynth, GeneralMidiInRealTimeCatchesUpWithItsImport) {
    const struct {
        const char* name;
        std::vector<uint8_t> midi;
    } files[] = {{"one program per channel", testing::live_test_midi(1)},
                 {"a second program on a channel", testing::live_test_midi(2)},
                 {"reverb and chorus sends", sends_midi()}};
    constexpr uint32_t kCall = 256;
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        const Offline offline = import_and_render(file.midi, authoring::general_midi_set());
        const InstrumentsLoad load = load_instruments("", 120.0f);
        ASSERT_TRUE(load.ok()) << load.error;
        LiveSynth synth(std::make_unique<LiveEngine>(load.instruments));
        PreparedEngine ready;
        uint64_t last_adopted = 0, rendered = 0;
        const std::vector<float> live = testing::play_midi(
            synth, testing::messages_on_ticks(file.midi, load.instruments->samples_per_tick), offline.length,
            fixed_calls(kCall), [&] {
                rendered += kCall;
                LiveEngine& engine = synth.engine();
                if (ready != nullptr) {
                    last_adopted = rendered;
                    PreparedEngine old = engine.adopt(std::move(ready));
                }
                if (engine.wants_preparation()) ready = engine.prepare();
            });
        EXPECT_FALSE(synth.engine().wants_preparation());
        size_t last = 0;
        for (size_t f = 0; f < offline.length; ++f)
            if (live[2 * f] != offline.frames[2 * f] || live[2 * f + 1] != offline.frames[2 * f + 1]) last = f + 1;
        EXPECT_LE(last, last_adopted) << "the import's bits once the last placement is adopted";
    }
}

// The same with the preparation on its own thread while the calls go on at
// about real-time pace: a preparation replays what the calls played
// meanwhile, and the engine it hands over still gives the import's bits.
TEST(LiveSynth, GeneralMidiPreparedOnAnotherThreadKeepsTheImportsBits) {
    const std::vector<uint8_t> midi = testing::live_test_midi(2);
    const Offline offline = import_and_render(midi, authoring::general_midi_set());
    const InstrumentsLoad load = load_instruments("", 120.0f);
    ASSERT_TRUE(load.ok()) << load.error;
    LiveSynth synth(std::make_unique<LiveEngine>(load.instruments));
    constexpr uint32_t kCall = 256;
    std::atomic<LivePreparation*> ready{nullptr};
    std::thread worker;
    uint64_t last_adopted = 0, rendered = 0;
    const std::vector<float> live = testing::play_midi(
        synth, testing::messages_on_ticks(midi, load.instruments->samples_per_tick), offline.length,
        fixed_calls(kCall), [&] {
            rendered += kCall;
            LiveEngine& engine = synth.engine();
            if (LivePreparation* p = ready.exchange(nullptr)) {
                worker.join();
                last_adopted = rendered;
                PreparedEngine old = engine.adopt(PreparedEngine(p));
            }
            if (engine.wants_preparation() && !worker.joinable())
                worker = std::thread([&engine, &ready] { ready = engine.prepare().release(); });
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        });
    if (worker.joinable()) worker.join();
    PreparedEngine late(ready.exchange(nullptr));
    ASSERT_EQ(late, nullptr) << "the file ends long after its last new pair";
    EXPECT_FALSE(synth.engine().wants_preparation());
    size_t last = 0;
    for (size_t f = 0; f < offline.length; ++f)
        if (live[2 * f] != offline.frames[2 * f] || live[2 * f + 1] != offline.frames[2 * f + 1]) last = f + 1;
    EXPECT_LE(last, last_adopted);
}

// All sound off ends the channel's voices on its frame; all notes off
// releases them, and the releases are heard. A key struck after either sounds.
TEST(LiveSynth, AllSoundOffSilencesAtOnceAllNotesOffReleases) {
    testing::TempDir dir;
    const std::string path = dir.write("instruments.yaml", {std::begin(testing::kLiveInstruments),
                                                            std::end(testing::kLiveInstruments) - 1});
    const InstrumentsLoad load = load_instruments(path, 120.0f);
    ASSERT_TRUE(load.ok()) << load.error;
    constexpr uint64_t kOff = 4000, kAgain = 12000, kFrames = 16000;
    const struct {
        uint8_t controller;
        bool silent_after;
    } cases[] = {{120, true}, {123, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.controller));
        // The bass channel, whose only effect is a gain: nothing of it rings on.
        const std::vector<testing::TimedMidi> messages = {{0, {0xB1, 7, 100}},
                                                          {0, {0x91, 36, 100}},
                                                          {10, {0x91, 48, 100}},
                                                          {kOff, {0xB1, c.controller, 0}},
                                                          {kAgain, {0x91, 40, 100}}};
        for (const uint32_t call : {64u, 1000u}) {
            LiveSynth synth(std::make_unique<LiveEngine>(load.instruments));
            const std::vector<float> out = testing::play_midi(synth, messages, kFrames, fixed_calls(call));
            auto sounds = [&](uint64_t from, uint64_t to) {
                for (uint64_t f = from; f < to; ++f)
                    if (out[2 * f] != 0.0f || out[2 * f + 1] != 0.0f) return true;
                return false;
            };
            EXPECT_TRUE(sounds(kOff - 64, kOff)) << "the notes sound until the message";
            EXPECT_EQ(sounds(kOff, kOff + 2000), !c.silent_after) << "calls of " << call;
            EXPECT_TRUE(sounds(kAgain, kFrames)) << "a key struck after it";
        }
    }
}

// At another rate every message keeps its place: none reaches the engine
// after the resampler has read its frame, whatever the host's block sizes,
// and the frames are the same bits however the blocks are cut.
TEST(HostRateSynth, KeepsEveryMessageInPlaceAtOtherRates) {
    testing::TempDir dir;
    const std::string path = dir.write("instruments.yaml", {std::begin(testing::kLiveInstruments),
                                                            std::end(testing::kLiveInstruments) - 1});
    const std::vector<uint8_t> midi = testing::live_test_midi();
    const InstrumentsLoad load = load_instruments(path, 120.0f);
    ASSERT_TRUE(load.ok()) << load.error;
    for (const double rate : {48000.0, 96000.0, 22050.0}) {
        std::vector<testing::TimedMidi> messages = testing::messages_on_ticks(midi, load.instruments->samples_per_tick);
        for (auto& m : messages) m.frame = static_cast<uint64_t>(static_cast<double>(m.frame) * rate / 44100);
        const uint64_t frames = messages.back().frame + static_cast<uint64_t>(rate);
        std::mt19937 draw(3);
        std::vector<float> first;
        for (const auto& [name, sizes] : std::vector<std::pair<const char*, testing::CallSizes>>{
                 {"64", fixed_calls(64)}, {"1", fixed_calls(1)}, {"4096", fixed_calls(4096)},
                 {"random", [&draw] { return 1 + draw() % 3000; }}}) {
            LiveSynth synth(std::make_unique<LiveEngine>(load.instruments));
            HostRateSynth host(synth, rate);
            ASSERT_EQ(host.error(), "");
            EXPECT_FALSE(host.exact());
            const std::vector<float> out = testing::play_midi(host, messages, frames, sizes);
            EXPECT_EQ(host.messages_late(), 0u) << rate << " Hz, blocks of " << name;
            EXPECT_EQ(host.messages_dropped(), 0u);
            if (first.empty()) first = out;
            else EXPECT_EQ(first_difference(out, first), frames) << rate << " Hz, blocks of " << name;
        }
    }
}

}  // namespace
}  // namespace auralith
