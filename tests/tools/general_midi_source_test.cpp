// General MIDI sets: the `general_midi:` map, and the instrument copies placed on song channels.
#include <gtest/gtest.h>

#include <yaml-cpp/yaml.h>

#include <map>

#include "general_midi_source.h"
#include "midi_import.h"
#include "tools/midi_builder.h"

namespace auralith {
namespace {

using namespace authoring;

std::string programs(const std::string& name, int count = 128) {
    std::string out = "[";
    for (int i = 0; i < count; ++i) out += (i ? ", " : "") + name;
    return out + "]";
}

std::string set_text(const std::string& general_midi) {
    return R"(
samples_per_tick: 32
instruments:
  - name: tone
    layers: [{polyphony: 8}]
    voice:
      - {name: tone_out, kind: VoiceOutput, in: tone_osc, amplitude: tone_env, alive: tone_alive}
      - {name: tone_bend, kind: Controller, number: 101}
      - {name: tone_osc, kind: UnisonOscillator, coarse: tone_bend, flags: [follow_note]}
      - {name: tone_env, kind: Envelope, decay: 0.2, sustain: 0}
      - {name: tone_alive, kind: ActiveFlag, of: tone_env}
nodes:
  - {name: limiter, kind: Compressor, in: bus, ratio: -1}
  - {name: bus, kind: Mixer, inputs: [channel_0, channel_1, channel_2]}
master: {mix: limiter}
)" + general_midi;
}

InstrumentSet set_of(const std::string& text) {
    InstrumentSet set;
    set.text = text;
    set.file_name = "gm.yaml";
    set.base_dir = ".";
    return set;
}

TEST(GeneralMidiSource, EachSongChannelGetsItsOwnCopyListeningToIt) {
    const std::string text = set_text("general_midi: {programs: " + programs("tone") + ", drums: tone}\n");
    // The same program on MIDI channels 1 and 2, and the drums: three copies of one instrument.
    Midi m;
    m.ev(0, 0, {0x90, 60, 100}).ev(0, 0, {0x91, 62, 100}).ev(0, 0, {0x99, 36, 100});
    m.ev(0, 10, {0x80, 60, 0}).ev(0, 0, {0x81, 62, 0}).ev(0, 0, {0x89, 36, 0});
    const MidiImport imported = import_midi(m.bytes(), "x.mid", set_of(text), 0, MidiOptions{}.channel_map);
    ASSERT_TRUE(imported.result.ok()) << imported.result.error;
    EXPECT_EQ(imported.result.song.sequence.samples_per_tick, 32u);

    const YAML::Node top = YAML::Load(text);
    GeneralMidiMap map;
    bool present = false;
    ASSERT_EQ(read_general_midi_map(top, map, present), "");
    ASSERT_TRUE(present);
    const std::vector<MidiPlacement> placements = {{0, 0, 1}, {1, 0, 1}, {9, kDrumProgram, 1}};
    const YAML::Node song = YAML::Load(general_midi_song_source(top, map, placements));
    const char* names[] = {"tone", "tone-2", "tone-3"};
    for (int c = 0; c < 3; ++c) {
        const YAML::Node inst = song["instruments"][c];
        EXPECT_EQ(inst["name"].as<std::string>(), names[c]);
        const std::string suffix = c == 0 ? "" : std::string("-") + std::to_string(c + 1);
        const YAML::Node voice = inst["voice"];
        EXPECT_EQ(voice[0]["in"].as<std::string>(), "tone_osc" + suffix);   // references follow the names
        // The bend reads nothing of the voice: it leaves the voice for the
        // shared nodes, once per channel, still listening to its channel.
        ASSERT_EQ(voice.size(), 4u);
        EXPECT_EQ(voice[1]["coarse"].as<std::string>(), "tone_bend" + suffix);
        EXPECT_EQ(voice[1]["flags"][0].as<std::string>(), "follow_note");   // fields are not names
        EXPECT_EQ(voice[2]["name"].as<std::string>(), "tone_env" + suffix);  // the envelope reads the voice's gate
        int bends = 0;
        for (const auto& node : song["nodes"]) {
            if (node["name"].as<std::string>() != "tone_bend" + suffix) continue;
            ++bends;
            EXPECT_EQ(node["kind"].as<std::string>(), "Controller");
            EXPECT_EQ(node["channel"].as<int>(), c);
        }
        EXPECT_EQ(bends, 1);
        EXPECT_EQ(song["channels"][c]["instrument"].as<std::string>(), names[c]);
        EXPECT_EQ(song["channels"][c]["effects"][1]["kind"].as<std::string>(), "Panner");
    }
    EXPECT_FALSE(song["general_midi"]);
    EXPECT_EQ(song["master"]["mix"].as<std::string>(), "limiter");
}

TEST(GeneralMidiSource, OnlyChannelsThatSendFeedTheEffectBuses) {
    const YAML::Node top = YAML::Load(set_text("general_midi: {programs: " + programs("tone") + ", drums: tone}\n"));
    GeneralMidiMap map;
    bool present = false;
    ASSERT_EQ(read_general_midi_map(top, map, present), "");
    const struct Case {
        const char* name;
        std::vector<MidiPlacement> placements;
        std::vector<std::string> reverb_taps, chorus_taps;  // empty: the bus is silence
    } cases[] = {
        {"no sends", {{0, 0, 1}, {1, 0, 1}}, {}, {}},
        {"reverb on the second channel, both buses on the drums",
         {{0, 0, 1}, {1, 0, 1, true, false}, {9, kDrumProgram, 1, true, true}},
         {"ch1.reverb_tap", "ch2.reverb_tap"},
         {"ch2.chorus_tap"}},
    };
    for (const Case& c : cases) {
        const YAML::Node song = YAML::Load(general_midi_song_source(top, map, c.placements));
        std::map<std::string, YAML::Node> nodes;
        for (const auto& node : song["nodes"]) nodes.emplace(node["name"].as<std::string>(), YAML::Node(node));
        for (const auto& [bus, taps] : {std::pair{std::string("reverb"), c.reverb_taps}, {"chorus", c.chorus_taps}}) {
            const YAML::Node feed = nodes[bus + "_feed"];
            ASSERT_TRUE(feed) << c.name << ": " << bus;
            if (taps.empty()) {
                EXPECT_EQ(feed["kind"].as<std::string>(), "Add") << c.name << ": " << bus;  // 0 + 0
                continue;
            }
            EXPECT_EQ(feed["kind"].as<std::string>(), "Sum") << c.name;
            EXPECT_EQ(feed["inputs"].as<std::vector<std::string>>(), taps) << c.name << ": " << bus;
            for (const std::string& tap : taps) {
                const std::string channel = tap.substr(2, tap.find('.') - 2);
                EXPECT_EQ(nodes[tap]["a"].as<std::string>(), "channel_" + channel) << tap;
                const YAML::Node send = nodes[nodes[tap]["b"].as<std::string>()];
                EXPECT_EQ(send["kind"].as<std::string>(), "Controller") << tap;
                EXPECT_EQ(send["channel"].as<std::string>(), channel) << tap;
                EXPECT_EQ(send["number"].as<int>(), bus == "reverb" ? 91 : 93) << tap;
            }
        }
    }
}

TEST(GeneralMidiSource, AMistakenMapIsOneLineNamingTheSet) {
    const struct Case {
        std::string general_midi;
        const char* message;
    } cases[] = {
        {"general_midi: [tone]\n", "gm.yaml:16:15: general_midi: a map of programs"},
        {"general_midi: {programs: " + programs("tone", 12) + ", drums: tone}\n", "gm.yaml:16:26: general_midi: programs lists 128"},
        {"general_midi: {programs: " + programs("tone") + ", drums: snare}\n", "no instrument is named 'snare'"},
        {"general_midi: {programs: " + programs("tone") + ", drums: [tone]}\n", "an instrument name is expected"},
    };
    Midi m;
    m.ev(0, 0, {0x90, 60, 100}).ev(0, 10, {0x80, 60, 0});
    for (const Case& c : cases) {
        const MidiImport imported = import_midi(m.bytes(), "x.mid", set_of(set_text(c.general_midi)), 0,
                                                MidiOptions{}.channel_map);
        EXPECT_NE(imported.result.error.find(c.message), std::string::npos) << imported.result.error;
        EXPECT_EQ(imported.result.error.find('\n'), std::string::npos);
    }
    // A set that is not a song source at all: its own compile error.
    const MidiImport broken = import_midi(m.bytes(), "x.mid", set_of("instruments: {"), 0, MidiOptions{}.channel_map);
    EXPECT_EQ(broken.result.error.rfind("gm.yaml:", 0), 0u) << broken.result.error;
}

}  // namespace
}  // namespace auralith
