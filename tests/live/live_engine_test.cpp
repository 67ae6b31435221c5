// Live rendering: the same bits however the frames are cut, and the offline render's bits from a song's own events.
#include <gtest/gtest.h>

#include <random>

#include "engine/fp_env.h"
#include "engine/render.h"
#include "live/live_engine.h"
#include "live/live_instruments.h"
#include "live/song_events.h"
#include "song/song_file.h"
#include "support/live_feed.h"
#include "support/temp_dir.h"

namespace auralith {
namespace {

using testing::first_difference;
using testing::fixed_calls;
using testing::play_events;

std::string example(const std::string& name) { return std::string(AURALITH_SOURCE_DIR) + "/songs/examples/" + name; }

std::shared_ptr<const LiveInstruments> load(const std::string& path) {
    InstrumentsLoad load = load_instruments(path);
    EXPECT_TRUE(load.ok()) << load.error;
    return load.instruments;
}

// The song's events and some of a player's: notes and controller moves at
// frames no tick holds.
std::vector<TimedLiveEvent> with_played_notes(std::vector<TimedLiveEvent> events, uint64_t frames) {
    std::mt19937 draw(7);
    std::vector<TimedLiveEvent> played;
    for (uint64_t f = 997; f < frames; f += 1000 + draw() % 9000) {
        const uint8_t channel = static_cast<uint8_t>(draw() % 4), key = static_cast<uint8_t>(48 + draw() % 24);
        played.push_back({f, {0, LiveEvent::NoteOn, channel, key, static_cast<uint8_t>(40 + draw() % 80), 0}});
        played.push_back({f + 1 + draw() % 20000, {0, LiveEvent::NoteOff, channel, key, 0, 0}});
        played.push_back({f + draw() % 3, {0, LiveEvent::Control, channel, 7, static_cast<uint8_t>(draw() % 128), 0}});
    }
    events.insert(events.end(), played.begin(), played.end());
    std::stable_sort(events.begin(), events.end(), [](auto& a, auto& b) { return a.frame < b.frame; });
    return events;
}

TEST(LiveEngine, CallSizesDoNotChangeTheBits) {
    const auto instruments = load(example("arpeggio.yaml"));
    ASSERT_TRUE(instruments);
    const uint64_t frames = 3 * 44100;
    const auto events = with_played_notes(song_events(instruments->song), frames);
    LiveEngine reference_engine(instruments);
    const std::vector<float> reference = play_events(reference_engine, events, frames, fixed_calls(4096));
    std::mt19937 draw(11);
    const struct {
        const char* name;
        testing::CallSizes sizes;
    } cuts[] = {{"1", fixed_calls(1)},
                {"64", fixed_calls(64)},
                {"1000", fixed_calls(1000)},
                {"random", [&draw] { return 1 + draw() % 3000; }},
                {"random small", [&draw] { return 1 + draw() % 37; }}};
    for (const auto& cut : cuts) {
        LiveEngine engine(instruments);
        const std::vector<float> out = play_events(engine, events, frames, cut.sizes);
        EXPECT_EQ(first_difference(out, reference), frames) << "calls of " << cut.name;
    }
}

// Fed its own events at the frames where the render plays them, a song
// sounds as its offline render does: from its source and from its file.
TEST(LiveEngine, SongEventsGiveTheOfflineRender) {
    testing::TempDir dir;
    for (const char* name : {"arpeggio.yaml", "drums.yaml", "effects.yaml", "fm_bell.yaml"}) {
        const auto source = load(example(name));
        ASSERT_TRUE(source) << name;
        const std::string file = dir.file(std::string(name) + ".aurs");
        ASSERT_EQ(write_song_file(file, source->song), "");
        const std::vector<float> offline = render_song_frames(source->song, source->waves);
        const uint64_t frames = source->song.sequence.song_length;
        for (const std::string& path : {example(name), file}) {
            const auto instruments = load(path);
            ASSERT_TRUE(instruments);
            LiveEngine engine(instruments);
            std::mt19937 draw(3);
            const std::vector<float> live =
                play_events(engine, song_events(instruments->song), frames, [&draw] { return 1 + draw() % 5000; });
            EXPECT_EQ(first_difference(live, offline), frames) << path;
        }
    }
}

TEST(LiveInstruments, RefusesWhatHoldsNoInstruments) {
    testing::TempDir dir;
    const struct {
        const char* file;
        std::vector<uint8_t> bytes;
        const char* says;
    } cases[] = {
        {"take.mid", {'M', 'T', 'h', 'd', 0, 0, 0, 6}, "a MIDI file holds no instruments"},
        {"broken.aurs", {'R', 'I', 'F', 'F', 1, 2}, "broken.aurs"},
        {"bad.yaml", {'c', 'h', 'a', 'n', 'n', 'e', 'l', 's', ':', ' ', '[', '\n'}, "bad.yaml"},
    };
    for (const auto& c : cases) {
        const InstrumentsLoad load = load_instruments(dir.write(c.file, c.bytes));
        EXPECT_FALSE(load.ok()) << c.file;
        EXPECT_NE(load.error.find(c.says), std::string::npos) << load.error;
        EXPECT_EQ(load.error.find('\n'), std::string::npos) << load.error;
    }
    EXPECT_NE(load_instruments(dir.file("missing.yaml")).error.find("cannot be read"), std::string::npos);
}

// A plugin host's worker thread may round or flush otherwise than the
// default (here as the render does): loading and placing compile the set the
// same either way, so the engine they build plays the same bits.
TEST(LiveInstruments, CompileTheSameWhateverTheCallersRounding) {
    const std::vector<authoring::MidiPlacement> placements = {{0, 0, 1}, {1, 33, 1, true, false}, {9, 128, 1}};
    auto compiled = [&] {
        const InstrumentsLoad gm = load_instruments("");
        EXPECT_TRUE(gm.ok()) << gm.error;
        const LayoutSong layout = general_midi_layout(*gm.instruments, placements);
        EXPECT_EQ(layout.error, "");
        return std::make_pair(layout.song.words, load(example("effects.yaml"))->song.words);
    };
    const auto in_default = compiled();
    RenderFpEnv fp_env;
    EXPECT_TRUE(compiled() == in_default);
}

}  // namespace
}  // namespace auralith
