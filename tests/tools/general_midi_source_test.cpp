// General MIDI sets: the `general_midi:` map, and the instrument copies placed on song channels.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "general_midi_source.h"
#include "midi_import.h"
#include "tools/midi_builder.h"

namespace auralith {
namespace {

using namespace authoring;

// Builds a YAML flow list of count copies of name, e.g. programs("tone", 2) gives "[tone, tone]".
std::string programs(const std::string& name, int count = 128) {
    std::string out = "[";
    for (int i = 0; i < count; ++i) out += (i ? ", " : "") + name;
    return out + "]";
}

// The appended map lands on the sixteenth line of the text, which the error positions expected in
// AMistakenMapIsOneLineNamingTheSet depend on; the master mixes only channel_0 to channel_2.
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
    // The file name appears at the front of compile errors.
    set.file_name = "gm.yaml";
    set.base_dir = ".";
    return set;
}

CompiledSet compiled_set(const std::string& text) {
    CompiledSet set;
    bool present = false;
    // Uses EXPECT rather than ASSERT, since ASSERT can only be used in functions returning void; a
    // failed compile still returns the set as it stands.
    EXPECT_EQ(compile_general_midi_set(set_of(text), set, present), "");
    EXPECT_TRUE(present);
    return set;
}

// The placed nodes by name.
std::map<std::string, const PlacedNode*> by_name(const std::vector<PlacedNode>& nodes) {
    std::map<std::string, const PlacedNode*> out;
    // Unnamed nodes are left out and a repeated name keeps the last; the pointers stay valid only
    // while nodes is not resized.
    for (const PlacedNode& n : nodes)
        if (!n.name.empty()) out[n.name] = &n;
    return out;
}

// The song channel a Controller listens to (its second field).
int controller_channel(const PlacedNode& node) { return node.params.at(0) >> 7; }

std::string input_name(const std::vector<PlacedNode>& nodes, const GraphInput& in) {
    // Constant inputs give an empty name; a Node index past the list throws through at().
    if (in.type == GraphInput::Type::Name) return in.name;
    if (in.type == GraphInput::Type::Node) return nodes.at(in.index).name;
    return "";
}

TEST(GeneralMidiSource, EachSongChannelGetsItsOwnCopyListeningToIt) {
    const std::string text = set_text("general_midi: {programs: " + programs("tone") + ", drums: tone}\n");
    // The same program on MIDI channels 1 and 2, and the drums: three copies of one instrument.
    Midi m;
    // Note-ons at tick 0 on MIDI channels 0, 1 and 9, then note-offs ten ticks later.
    m.ev(0, 0, {0x90, 60, 100}).ev(0, 0, {0x91, 62, 100}).ev(0, 0, {0x99, 36, 100});
    m.ev(0, 10, {0x80, 60, 0}).ev(0, 0, {0x81, 62, 0}).ev(0, 0, {0x89, 36, 0});
    const MidiImport imported = import_midi(m.bytes(), "x.mid", set_of(text), 0, MidiOptions{}.channel_map);
    ASSERT_TRUE(imported.result.ok()) << imported.result.error;
    // The set's samples_per_tick carries into the imported song.
    EXPECT_EQ(imported.result.song.sequence.samples_per_tick, 32u);

    const CompiledSet set = compiled_set(text);
    // MIDI channels 0, 1 and 9, the first two with program 0 and the last with the drum program,
    // one placement per song channel in order.
    const std::vector<MidiPlacement> placements = {{0, 0, 1}, {1, 0, 1}, {9, kDrumProgram, 1}};
    std::vector<PlacedNode> nodes;
    ASSERT_EQ(place_general_midi_nodes(set, placements, nodes), "");
    const auto named = by_name(nodes);
    // The first copy keeps the instrument's name; later copies add -2, -3 and so on.
    const char* names[] = {"tone", "tone-2", "tone-3"};
    for (int c = 0; c < 3; ++c) {
        const std::string suffix = c == 0 ? "" : std::string("-") + std::to_string(c + 1);
        // The channel's instrument sum is named after the MIDI channel and the copy.
        const PlacedNode& sum = nodes.at(17 + static_cast<size_t>(c));
        // MIDI channels are printed counting from 1, so the drum channel 9 shows as 10.
        const std::string midi_channel = c == 2 ? "10" : std::to_string(c + 1);
        EXPECT_EQ(sum.name, "midi" + midi_channel + "." + names[c]);
        ASSERT_EQ(sum.inputs.size(), 1u);
        // The sum has one input, the layer's VoiceManager, whose first input is the voice
        // template.
        const PlacedNode& layer = nodes.at(sum.inputs[0].index);
        EXPECT_EQ(layer.name, names[c]);  // a single layer takes its instrument's name
        EXPECT_EQ(layer.kind, NodeKind::VoiceManager);
        ASSERT_TRUE(named.count("tone_out" + suffix));
        const PlacedNode& out = *named.at("tone_out" + suffix);
        EXPECT_EQ(input_name(nodes, layer.inputs[0]), "tone_out" + suffix);  // the template
        EXPECT_EQ(input_name(nodes, out.inputs[0]), "tone_osc" + suffix);    // references follow the names
        EXPECT_FALSE(out.shared);
        // The bend reads nothing of the voice: it leaves the voice for the
        // shared nodes, once per channel, still listening to its channel.
        const PlacedNode& bend = *named.at("tone_bend" + suffix);
        EXPECT_EQ(bend.kind, NodeKind::Controller);
        EXPECT_TRUE(bend.shared);
        // controller_channel reads params[0] >> 7, so copy c, drums included, listens to song
        // channel c rather than to its MIDI channel.
        EXPECT_EQ(controller_channel(bend), c);
        const PlacedNode& osc = *named.at("tone_osc" + suffix);
        EXPECT_FALSE(osc.shared);
        EXPECT_TRUE(std::any_of(osc.inputs.begin(), osc.inputs.end(), [&](const GraphInput& in) {
            return input_name(nodes, in) == "tone_bend" + suffix;  // its coarse pitch
        }));
        EXPECT_FALSE(named.at("tone_env" + suffix)->shared);  // the envelope reads the voice's gate
        // The channel output takes the pan, after the level.
        const PlacedNode& output = nodes.at(1 + static_cast<size_t>(c));
        const PlacedNode& pan = nodes.at(output.inputs[0].index);
        EXPECT_EQ(pan.kind, NodeKind::Panner);
        EXPECT_EQ(pan.name, "ch" + std::to_string(c) + ".pan");
        EXPECT_EQ(controller_channel(*named.at("ch" + std::to_string(c) + ".volume")), c);
    }
    // The set's master mix is kept: no mixer of its own.
    EXPECT_EQ(input_name(nodes, nodes[0].inputs[0]), "limiter");
    EXPECT_FALSE(named.count("mixer"));
    // Node 20 follows the three placed sums: song channels with nothing placed get a numbered name
    // instead.
    EXPECT_EQ(nodes.at(17 + 3).name, "instrument_3");  // channels without an instrument
}

TEST(GeneralMidiSource, OnlyChannelsThatSendFeedTheEffectBuses) {
    const CompiledSet set = compiled_set(set_text("general_midi: {programs: " + programs("tone") + ", drums: tone}\n"));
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
        std::vector<PlacedNode> nodes;
        ASSERT_EQ(place_general_midi_nodes(set, c.placements, nodes), "") << c.name;
        const auto named = by_name(nodes);
        // Both buses run through one loop, a braced list of pairs of bus name and expected taps.
        for (const auto& [bus, taps] : {std::pair{std::string("reverb"), c.reverb_taps}, {"chorus", c.chorus_taps}}) {
            ASSERT_TRUE(named.count(bus + "_feed")) << c.name << ": " << bus;
            const PlacedNode& feed = *named.at(bus + "_feed");
            if (taps.empty()) {
                EXPECT_EQ(feed.kind, NodeKind::Add) << c.name << ": " << bus;  // 0 + 0
                continue;
            }
            EXPECT_EQ(feed.kind, NodeKind::Sum) << c.name;
            std::vector<std::string> inputs;
            for (const GraphInput& in : feed.inputs) inputs.push_back(input_name(nodes, in));
            EXPECT_EQ(inputs, taps) << c.name << ": " << bus;
            for (const std::string& tap : taps) {
                // The channel number sits between "ch" and the dot: for "ch2.reverb_tap" find('.')
                // is 3, so substr(2, 1) gives "2".
                const std::string channel = tap.substr(2, tap.find('.') - 2);
                const PlacedNode& multiply = *named.at(tap);
                // Each tap multiplies the channel's signal by a send Controller.
                EXPECT_EQ(input_name(nodes, multiply.inputs[0]), "channel_" + channel) << tap;
                const PlacedNode& send = *named.at(input_name(nodes, multiply.inputs[1]));
                EXPECT_EQ(send.kind, NodeKind::Controller) << tap;
                EXPECT_EQ(controller_channel(send), std::stoi(channel)) << tap;
                // The low 7 bits of params[0] hold the controller number: 91 for reverb, 93 for
                // chorus.
                EXPECT_EQ(send.params.at(0) & 0x7F, bus == "reverb" ? 91 : 93) << tap;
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
    // One note on MIDI channel 0, held ten ticks.
    m.ev(0, 0, {0x90, 60, 100}).ev(0, 10, {0x80, 60, 0});
    for (const Case& c : cases) {
        const MidiImport imported = import_midi(m.bytes(), "x.mid", set_of(set_text(c.general_midi)), 0,
                                                MidiOptions{}.channel_map);
        // The expected text may sit anywhere in the error, but the whole error must be a single
        // line.
        EXPECT_NE(imported.result.error.find(c.message), std::string::npos) << imported.result.error;
        EXPECT_EQ(imported.result.error.find('\n'), std::string::npos);
    }
    // A set that is not a song source at all: its own compile error.
    const MidiImport broken = import_midi(m.bytes(), "x.mid", set_of("instruments: {"), 0, MidiOptions{}.channel_map);
    // rfind with position 0 only matches at the start, so this checks that the error begins with
    // the set's file name.
    EXPECT_EQ(broken.result.error.rfind("gm.yaml:", 0), 0u) << broken.result.error;
}

}  // namespace
}  // namespace auralith
