// The song source of a General MIDI import: one copy of each instrument in use per song channel, with the channel's volume, expression and pan.
#include "general_midi_source.h"

#include <map>
#include <set>

namespace auralith::authoring {

namespace {

std::string where(const YAML::Node& node) {
    if (!node.IsDefined() || node.Mark().is_null()) return "";
    return std::to_string(node.Mark().line + 1) + ":" + std::to_string(node.Mark().column + 1) + ": ";
}

// Keys whose values are choices, numbers or pattern names: never node names.
const std::set<std::string> kNotReferences = {"kind",   "waveform", "mode", "flags", "outputs", "stages", "voices",
                                              "polyphony", "keys",  "number", "channel", "wave", "bits", "arp"};

// Rewrites every node name of `renamed` that the instrument defines or takes in.
void rename(YAML::Node node, const std::map<std::string, std::string>& renamed) {
    if (node.IsScalar()) {
        const auto found = renamed.find(node.Scalar());
        if (found != renamed.end()) node = found->second;
    } else if (node.IsSequence()) {
        for (size_t i = 0; i < node.size(); ++i) rename(node[i], renamed);
    } else if (node.IsMap()) {
        for (auto entry : node)
            if (!kNotReferences.count(entry.first.Scalar())) rename(entry.second, renamed);
    }
}

// Patches write no channel: every Controller of the copy listens to its song channel.
void set_controller_channels(YAML::Node node, int channel) {
    if (node.IsSequence()) {
        for (size_t i = 0; i < node.size(); ++i) set_controller_channels(node[i], channel);
    } else if (node.IsMap()) {
        if (node["kind"] && node["kind"].IsScalar() && node["kind"].Scalar() == "Controller") node["channel"] = channel;
        for (auto entry : node)
            if (entry.second.IsMap() || entry.second.IsSequence()) set_controller_channels(entry.second, channel);
    }
}

// The k-th copy (from 1) of an instrument: the first keeps its names, later ones add "-k".
YAML::Node instrument_copy(const YAML::Node& original, int copy, int channel) {
    YAML::Node out = YAML::Clone(original);
    if (copy > 1) {
        const std::string suffix = "-" + std::to_string(copy);
        std::map<std::string, std::string> renamed;
        for (const char* list : {"voice", "layers"})
            if (out[list] && out[list].IsSequence())
                for (const auto& item : out[list])
                    if (item.IsMap() && item["name"] && item["name"].IsScalar())
                        renamed[item["name"].Scalar()] = item["name"].Scalar() + suffix;
        for (const char* list : {"voice", "layers"})
            if (out[list]) rename(out[list], renamed);
        out["name"] = out["name"].Scalar() + suffix;
    }
    set_controller_channels(out, channel);
    return out;
}

// Kinds whose output is a function of their inputs alone: no state of their
// own, nothing read from the voice being played.
const std::set<std::string> kPureKinds = {"Controller", "Multiply", "Gain", "Add", "Sum", "Mixer", "Crossfade"};

// Whether every node name `value` holds is outside the voice or in `moved`.
bool reads_only(const YAML::Node& value, const std::set<std::string>& voice_names, const std::set<std::string>& moved) {
    if (value.IsScalar()) return !voice_names.count(value.Scalar()) || moved.count(value.Scalar());
    if (!value.IsSequence()) return false;
    for (const auto& item : value)
        if (!reads_only(item, voice_names, moved)) return false;
    return true;
}

// Takes out of the copy's voice the nodes that read nothing of the voice: its
// controllers (pitch bend, the mod wheel) and arithmetic on them, on shared
// nodes and on numbers, down to the pitch sums the oscillators read. Every
// voice of the channel would compute the same values from the same inputs,
// so as shared nodes they give the same bits once per sample instead of once
// per voice. The template roots stay.
YAML::Node move_out_channel_nodes(YAML::Node copy) {
    YAML::Node moved_nodes(YAML::NodeType::Sequence);
    YAML::Node voice = copy["voice"];
    if (!voice || !voice.IsSequence() || voice.size() == 0) return moved_nodes;
    std::set<std::string> voice_names, roots, moved;
    for (const auto& item : voice)
        if (item.IsMap() && item["name"] && item["name"].IsScalar()) voice_names.insert(item["name"].Scalar());
    if (voice[0].IsMap() && voice[0]["name"]) roots.insert(voice[0]["name"].Scalar());
    if (copy["layers"] && copy["layers"].IsSequence())
        for (const auto& layer : copy["layers"])
            if (layer.IsMap() && layer["template"] && layer["template"].IsScalar()) roots.insert(layer["template"].Scalar());
    for (bool more = true; more;) {
        more = false;
        for (const auto& item : voice) {
            if (!item.IsMap() || !item["name"] || !item["kind"] || !item["kind"].IsScalar()) continue;
            const std::string name = item["name"].Scalar();
            if (moved.count(name) || roots.count(name) || !kPureKinds.count(item["kind"].Scalar())) continue;
            bool pure = true;
            for (const auto& field : item) {
                const std::string key = field.first.Scalar();
                if (key == "name" || kNotReferences.count(key)) continue;
                if (!reads_only(field.second, voice_names, moved)) pure = false;
            }
            if (pure) {
                moved.insert(name);
                more = true;
            }
        }
    }
    if (moved.empty()) return moved_nodes;
    YAML::Node kept(YAML::NodeType::Sequence);
    for (const auto& item : voice) {
        if (item.IsMap() && item["name"] && moved.count(item["name"].Scalar()))
            moved_nodes.push_back(item);
        else
            kept.push_back(item);
    }
    copy["voice"] = kept;
    return moved_nodes;
}

YAML::Node node_map(std::initializer_list<std::pair<const char*, std::string>> entries) {
    YAML::Node node(YAML::NodeType::Map);
    for (const auto& [key, value] : entries) node[key] = value;
    node.SetStyle(YAML::EmitterStyle::Flow);
    return node;
}

// Controller values arrive as value / 128: 128/127 makes 127 full scale.
constexpr const char* kFullScale = "1.0078740157480315";

// The shared effect buses a set's master takes in: `reverb_feed` and
// `chorus_feed`, each the sum of the channels that send to it (the channel's
// output times its controller 91 or 93). Channels that never send are left
// out, so a file without sends pays nothing for them; with no channel at all
// a bus is silence.
void add_effect_sends(const std::vector<MidiPlacement>& placements, YAML::Node& nodes) {
    const struct Bus {
        const char* name;
        const char* number;
        bool MidiPlacement::*sends;
    } buses[] = {{"reverb", "91", &MidiPlacement::reverb}, {"chorus", "93", &MidiPlacement::chorus}};
    for (const Bus& bus : buses) {
        YAML::Node taps(YAML::NodeType::Sequence);
        taps.SetStyle(YAML::EmitterStyle::Flow);
        for (size_t s = 0; s < placements.size(); ++s) {
            if (!(placements[s].*bus.sends)) continue;
            const std::string c = std::to_string(s), prefix = "ch" + c + "." + bus.name;
            nodes.push_back(node_map({{"name", prefix + "_send"}, {"kind", "Controller"}, {"channel", c},
                                      {"number", bus.number}, {"scale", kFullScale}}));
            nodes.push_back(node_map({{"name", prefix + "_tap"}, {"kind", "Multiply"}, {"a", "channel_" + c},
                                      {"b", prefix + "_send"}}));
            taps.push_back(prefix + "_tap");
        }
        YAML::Node feed = node_map({{"name", std::string(bus.name) + "_feed"}});
        if (taps.size() == 0) {
            feed["kind"] = "Add";
        } else {
            feed["kind"] = "Sum";
            feed["inputs"] = taps;
        }
        nodes.push_back(feed);
    }
}

}  // namespace

std::string read_general_midi_map(const YAML::Node& top, GeneralMidiMap& map, bool& present) {
    const YAML::Node gm = top["general_midi"];
    present = gm.IsDefined();
    if (!present) return {};
    if (!gm.IsMap() || !gm["programs"] || !gm["drums"])
        return where(gm) + "general_midi: a map of programs (128 instrument names) and drums (an instrument name)";
    const YAML::Node programs = gm["programs"];
    if (!programs.IsSequence() || programs.size() != 128)
        return where(programs) + "general_midi: programs lists 128 instrument names, program 0 first";
    std::set<std::string> instruments;
    if (top["instruments"] && top["instruments"].IsSequence())
        for (const auto& inst : top["instruments"])
            if (inst.IsMap() && inst["name"] && inst["name"].IsScalar()) instruments.insert(inst["name"].Scalar());
    auto name_of = [&](const YAML::Node& item, std::string& out) -> std::string {
        if (!item.IsScalar()) return where(item) + "general_midi: an instrument name is expected";
        if (!instruments.count(item.Scalar()))
            return where(item) + "general_midi: no instrument is named '" + item.Scalar() + "'";
        out = item.Scalar();
        return {};
    };
    for (size_t p = 0; p < 128; ++p)
        if (std::string e = name_of(programs[p], map.programs[p]); !e.empty()) return e;
    return name_of(gm["drums"], map.drums);
}

std::string general_midi_song_source(const YAML::Node& top, const GeneralMidiMap& map,
                                     const std::vector<MidiPlacement>& placements) {
    std::map<std::string, YAML::Node> by_name;
    for (const auto& inst : top["instruments"]) by_name[inst["name"].Scalar()].reset(inst);

    YAML::Node instruments(YAML::NodeType::Sequence), channels(YAML::NodeType::Sequence),
        nodes(YAML::NodeType::Sequence);
    std::map<std::string, int> copies;
    for (size_t s = 0; s < placements.size(); ++s) {
        const MidiPlacement& p = placements[s];
        const std::string& name = p.program == kDrumProgram ? map.drums : map.programs[static_cast<size_t>(p.program)];
        const int channel = static_cast<int>(s);
        const YAML::Node copy = instrument_copy(by_name.at(name), ++copies[name], channel);
        for (const auto& node : move_out_channel_nodes(copy)) nodes.push_back(node);
        instruments.push_back(copy);

        const std::string c = std::to_string(channel), prefix = "ch" + c + ".";
        YAML::Node volume = node_map({{"name", prefix + "volume"}, {"kind", "Controller"}, {"channel", c},
                                      {"number", "7"}, {"scale", kFullScale}});
        nodes.push_back(volume);
        nodes.push_back(node_map({{"name", prefix + "expression"}, {"kind", "Controller"}, {"channel", c},
                                  {"number", "11"}, {"scale", kFullScale}}));
        // Volume times expression, squared: about 40 log10 of each, as General MIDI players do.
        nodes.push_back(node_map({{"name", prefix + "loudness"}, {"kind", "Multiply"}, {"a", prefix + "volume"},
                                  {"b", prefix + "expression"}}));
        nodes.push_back(node_map({{"name", prefix + "gain"}, {"kind", "Multiply"}, {"a", prefix + "loudness"},
                                  {"b", prefix + "loudness"}}));
        nodes.push_back(node_map({{"name", prefix + "pan_position"}, {"kind", "Controller"}, {"channel", c},
                                  {"number", "10"}}));
        YAML::Node effects(YAML::NodeType::Sequence);
        effects.push_back(node_map({{"name", prefix + "level"}, {"kind", "Gain"}, {"gain", prefix + "gain"}}));
        effects.push_back(node_map({{"name", prefix + "pan"}, {"kind", "Panner"}, {"position", prefix + "pan_position"}}));
        YAML::Node entry(YAML::NodeType::Map);
        entry["channel"] = channel;
        entry["name"] = "midi" + std::to_string(p.midi_channel + 1) + "." + copy["name"].Scalar();
        entry["instrument"] = copy["name"].Scalar();
        entry["effects"] = effects;
        channels.push_back(entry);
    }
    add_effect_sends(placements, nodes);
    if (const YAML::Node own = top["nodes"]; own && own.IsSequence())
        for (const auto& item : own) nodes.push_back(YAML::Clone(item));

    static const std::set<std::string> replaced = {
        "instruments", "channels", "nodes", "general_midi", "events", "phrases", "score", "tracks",
        "unread_event_bytes", "length", "length_frames", "ticks_per_beat", "beats_per_bar", "title", "title_bytes",
        "author", "author_bytes"};
    YAML::Node out(YAML::NodeType::Map);
    out["instruments"] = instruments;
    out["channels"] = channels;
    out["nodes"] = nodes;
    for (const auto& entry : top)
        if (!replaced.count(entry.first.Scalar())) out[entry.first.Scalar()] = YAML::Clone(entry.second);
    YAML::Emitter emitter;
    emitter << out;
    return emitter.c_str();
}

}  // namespace auralith::authoring
