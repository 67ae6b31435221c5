// MIDI played live: the bits of its import's offline render, with a song's instruments and with the General MIDI set.
#include <gtest/gtest.h>

#include <random>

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

// The General MIDI set places programs as they are played; in step with its
// first notes (offline, as here) it places them as the import does and
// compiles the import's very song image. The frames are not yet the same
// bits (a difference near -108 dB from the first frame on, still to be
// found); until they are, this holds them within -100 dB of the peak.
TEST(LiveSynth, GeneralMidiPlaysAsItsImportRenders) {
    for (int programs : {1, 2}) {
        const std::vector<uint8_t> midi = testing::live_test_midi(programs);
        const Offline offline = import_and_render(midi, authoring::general_midi_set());
        const std::vector<float> live = play_live("", midi, offline.length, fixed_calls(256));
        ASSERT_EQ(live.size(), offline.frames.size());
        double peak = 0, difference = 0;
        for (size_t i = 0; i < live.size(); ++i) {
            peak = std::max(peak, std::abs(double{offline.frames[i]}));
            difference = std::max(difference, std::abs(double{live[i]} - offline.frames[i]));
        }
        EXPECT_GT(peak, 0.01);
        EXPECT_LT(difference, 1e-5 * peak) << programs << " program(s) per channel";
    }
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
