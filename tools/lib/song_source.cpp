// The song source (YAML) compiler: instruments, effects, patterns and events to a song image.
#include "song_source.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "bank_source.h"
#include "node_schema.h"
#include "source_internal.h"
#include "source_values.h"

namespace auralith::authoring {

using namespace detail;

namespace {

constexpr int kFixedNodes = 33;  // the root, 16 channel outputs, 16 instrument sums
constexpr int kFirstChannel = 1;
constexpr int kFirstSum = 17;

uint32_t float_bits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// An input before layout: a reference written in the source, a literal the
// compiler chose (a default), or a node it made itself.
struct InputSpec {
    enum class Type { Source, Literal, Def } type = Type::Literal;
    // Held by pointer: assigning one YAML::Node to another rewrites the document.
    std::shared_ptr<const YAML::Node> source;
    float literal = 0.0f;
    int def = -1;
};

struct NodeDef {
    std::string name;
    int kind = -1;  // -1: raw words that belong to no node
    bool shared = true;
    bool bit7 = false;
    std::vector<InputSpec> inputs;
    std::vector<uint16_t> params;
    std::vector<uint16_t> raw;
    YAML::Mark mark;
};

struct Ref {
    enum class Type { Node, Mono, Stereo } type;
    uint32_t index;
};

struct NamedConstant {
    bool stereo;
    uint32_t index;
};

class Compiler {
public:
    explicit Compiler(const SourceOptions& options) : options_(options) {}

    SongImage compile(const YAML::Node& top);
    std::vector<std::pair<YAML::Mark, std::string>> warnings;

private:
    const SourceOptions& options_;
    Timing timing_;
    std::vector<NodeDef> defs_;
    std::vector<int> order_;  // defs after the fixed nodes, in placement order
    std::map<std::string, int> names_;
    std::map<std::string, int> patterns_;
    std::vector<std::array<uint16_t, 33>> pattern_words_;
    std::vector<float> mono_;
    std::vector<std::array<float, 2>> stereo_;
    std::map<std::string, NamedConstant> constant_names_;
    std::map<std::string, std::vector<int>> instrument_layers_;
    std::vector<std::pair<int, YAML::Node>> pending_instruments_;  // channel, `instrument:` entry
    std::set<std::string> sections_;
    bool auto_mixer_ = true;

    void read_timing(const YAML::Node& top);
    void read_patterns(const YAML::Node& node);
    void read_constants(const YAML::Node& node);
    void read_master(const YAML::Node& node);
    void read_channels(const YAML::Node& node);
    void read_instruments(const YAML::Node& node);
    void read_nodes(const YAML::Node& node, bool shared);
    int read_node(const YAML::Node& map, bool shared, int implied_kind, const std::string& auto_name,
                  const std::map<std::string, InputSpec>& given_defaults = {});
    void finish_fixed_nodes();
    void check_graph(const std::vector<uint32_t>& def_words);
    void name_def(int def, const std::string& name, const YAML::Node& at);
    uint32_t encode_field(const ParamField& field, const YAML::Node& value);
    Ref resolve(const InputSpec& spec, const std::vector<uint32_t>& def_words);
    Ref literal_ref(float value);
    Ref stereo_ref(float left, float right);
    std::vector<uint8_t> read_bank(const YAML::Node& top);
};

InputSpec source_input(const YAML::Node& node) {
    return {InputSpec::Type::Source, std::make_shared<const YAML::Node>(node), 0.0f, -1};
}
InputSpec literal_input(float value) { return {InputSpec::Type::Literal, {}, value, -1}; }
InputSpec def_input(int def) { return {InputSpec::Type::Def, {}, 0.0f, def}; }

float constant_of(const YAML::Node& node, const std::string& what) {
    const auto value = parse_constant(text_of(node, what));
    if (!value) fail(node, what + ": '" + node.Scalar() + "' is not a number");
    return *value;
}

void Compiler::read_timing(const YAML::Node& top) {
    if (const YAML::Node tempo = top["tempo"]) {
        timing_.tempo = constant_of(tempo, "tempo");
    }
    if (const YAML::Node spt = top["samples_per_tick"])
        timing_.samples_per_tick = static_cast<uint32_t>(unsigned_of(spt, "samples_per_tick", 0xFFFFFFFFu));
    if (options_.overrides.tempo) timing_.tempo = *options_.overrides.tempo;
    if (options_.overrides.samples_per_tick) timing_.samples_per_tick = *options_.overrides.samples_per_tick;
    if (timing_.samples_per_tick == 0) fail(top["samples_per_tick"], "samples_per_tick must be at least 1");
    if (const YAML::Node tpb = top["ticks_per_beat"])
        timing_.ticks_per_beat = static_cast<uint32_t>(unsigned_of(tpb, "ticks_per_beat", 0xFFFFFF));
    if (const YAML::Node bpb = top["beats_per_bar"]) {
        timing_.beats_per_bar = static_cast<uint32_t>(unsigned_of(bpb, "beats_per_bar", 64));
        if (timing_.beats_per_bar == 0) fail(bpb, "beats_per_bar must be at least 1");
    }
    if (timing_.ticks_per_beat > 0 && timing_.tempo > 0) {
        // Bars and beats count in ticks; delays and arpeggios count from the tempo.
        const double beat = 60.0 * 44100.0 / timing_.tempo;
        const double grid = double{timing_.ticks_per_beat} * timing_.samples_per_tick;
        if (grid < beat - 0.5 || grid > beat + 0.5)
            warnings.emplace_back(top["ticks_per_beat"].Mark(),
                                  "a beat of " + std::to_string(timing_.ticks_per_beat) + " ticks lasts " +
                                      std::to_string(static_cast<long long>(grid)) + " frames, but at this tempo a beat lasts " +
                                      std::to_string(beat) + ": tempo-synced nodes will drift from the bars");
    }
}

// A step is "velocity:transpose:gate" (transpose in semitones, gate the
// divisor 3, 2, 1.5 or 1 of the step length), or "_" for a rest.
uint16_t arp_step_word(const YAML::Node& at, const std::string& token) {
    if (token == "_") return 0;
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t colon = token.find(':', start);
        parts.push_back(token.substr(start, colon - start));
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    if (parts.size() > 3) fail(at, "arpeggio step '" + token + "' has more than velocity:transpose:gate");
    const auto velocity = parse_unsigned(parts[0]);
    if (!velocity || *velocity > 255) fail(at, "arpeggio step '" + token + "': velocity must be 0 to 255");
    int64_t transpose = 0;
    if (parts.size() > 1) {
        const auto t = parse_signed(parts[1]);
        if (!t || *t < -32 || *t > 31) fail(at, "arpeggio step '" + token + "': transpose must be -32 to +31");
        transpose = *t;
    }
    int gate = 1;
    if (parts.size() > 2) {
        static const std::array<std::string, 4> kGates = {"3", "2", "1.5", "1"};
        const auto found = std::find(kGates.begin(), kGates.end(), parts[2]);
        if (found == kGates.end()) fail(at, "arpeggio step '" + token + "': gate must be 3, 2, 1.5 or 1");
        gate = static_cast<int>(found - kGates.begin());
    }
    return static_cast<uint16_t>((*velocity << 8) | (static_cast<uint64_t>(gate) << 6) |
                                 static_cast<uint64_t>(transpose + 32));
}

void Compiler::read_patterns(const YAML::Node& node) {
    if (!node) return;
    if (!node.IsSequence()) fail(node, "arp_patterns must be a list");
    for (const auto& item : node) {
        if (!item.IsMap()) fail(item, "an arpeggio pattern is a map with steps");
        check_keys(item, {"name", "loop", "steps"}, "arpeggio pattern");
        if (pattern_words_.size() >= 32) fail(item, "a song holds at most 32 arpeggio patterns");
        std::array<uint16_t, 33> words{};
        if (item["loop"]) words[0] = static_cast<uint16_t>(unsigned_of(item["loop"], "loop", 0xFFFF));
        if (!item["steps"]) fail(item, "an arpeggio pattern needs steps");
        std::vector<std::string> tokens;
        std::istringstream in(text_of(item["steps"], "steps"));
        for (std::string t; in >> t;) tokens.push_back(t);
        if (tokens.empty() || tokens.size() > 32 || 32 % tokens.size() != 0)
            fail(item["steps"], "an arpeggio pattern has 32 steps, or 1, 2, 4, 8 or 16 that repeat");
        for (size_t i = 0; i < 32; ++i) words[i + 1] = arp_step_word(item["steps"], tokens[i % tokens.size()]);
        if (item["name"]) {
            const std::string name = text_of(item["name"], "pattern name");
            if (patterns_.count(name)) fail(item["name"], "arpeggio pattern '" + name + "' is defined twice");
            patterns_[name] = static_cast<int>(pattern_words_.size());
        }
        pattern_words_.push_back(words);
    }
}

void Compiler::read_constants(const YAML::Node& node) {
    if (!node) return;
    check_keys(node, {"mono", "stereo"}, "constants");
    auto read_name = [&](const YAML::Node& entry, bool stereo, uint32_t index) {
        const std::string name = text_of(entry["name"], "constant name");
        if (!is_name(name)) fail(entry["name"], "'" + name + "' is not a name");
        if (constant_names_.count(name)) fail(entry["name"], "constant '" + name + "' is named twice");
        constant_names_[name] = {stereo, index};
    };
    if (const YAML::Node mono = node["mono"]) {
        if (!mono.IsSequence()) fail(mono, "constants.mono must be a list");
        for (const auto& entry : mono) {
            if (entry.IsMap()) {
                check_keys(entry, {"name", "value"}, "constant");
                read_name(entry, false, static_cast<uint32_t>(mono_.size()));
                mono_.push_back(constant_of(entry["value"], "value"));
            } else {
                mono_.push_back(constant_of(entry, "constant"));
            }
        }
    }
    if (const YAML::Node stereo = node["stereo"]) {
        if (!stereo.IsSequence()) fail(stereo, "constants.stereo must be a list");
        for (const auto& entry : stereo) {
            if (entry.IsMap()) {
                check_keys(entry, {"name", "value"}, "constant");
                read_name(entry, true, static_cast<uint32_t>(stereo_.size()));
            }
            const YAML::Node pair = entry.IsMap() ? entry["value"] : entry;
            if (!pair.IsSequence() || pair.size() != 2) fail(pair, "a stereo constant is [left, right]");
            stereo_.push_back({constant_of(pair[0], "left"), constant_of(pair[1], "right")});
        }
    }
}

void Compiler::name_def(int def, const std::string& name, const YAML::Node& at) {
    if (!is_name(name)) fail(at, "'" + name + "' is not a name (a letter or _, then letters, digits, _ . -)");
    if (names_.count(name)) fail(at, "two nodes are named '" + name + "'");
    names_[name] = def;
    defs_[static_cast<size_t>(def)].name = name;
}

uint32_t Compiler::encode_field(const ParamField& field, const YAML::Node& value) {
    const std::string key(field.key);
    const uint64_t limit = (uint64_t{1} << field.bits) - 1;
    switch (field.type) {
        case FieldType::Number:
            return static_cast<uint32_t>(unsigned_of(value, key, limit));
        case FieldType::Note: {
            const int note = note_of(value, key);
            return static_cast<uint32_t>(note);
        }
        case FieldType::Choice: {
            const std::string text = text_of(value, key);
            for (size_t i = 0; i < field.choices.size(); ++i)
                if (!field.choices[i].empty() && field.choices[i] == text) return static_cast<uint32_t>(i);
            const auto number = parse_unsigned(text);
            if (!number || *number > limit) {
                std::string known;
                for (auto c : field.choices)
                    if (!c.empty()) known += (known.empty() ? "" : ", ") + std::string(c);
                fail(value, key + ": '" + text + "' is not one of " + known + " (or a number up to " +
                                std::to_string(limit) + ")");
            }
            return static_cast<uint32_t>(*number);
        }
        case FieldType::Voices: {
            const uint64_t voices = unsigned_of(value, key, 8);
            if (voices == 0) fail(value, "voices must be 1 to 8");
            return static_cast<uint32_t>(voices - 1);
        }
        case FieldType::Stages: {
            const uint64_t stages = unsigned_of(value, key, 510);
            if (stages == 1) return 0;
            if (stages == 0 || stages % 2 != 0) fail(value, "stages must be 1 or an even number");
            return static_cast<uint32_t>(stages / 2);
        }
        case FieldType::Polyphony: {
            const uint64_t voices = unsigned_of(value, key, 64);
            for (uint32_t shift = 0; shift < 4; ++shift)
                if ((64u >> shift) == voices) return shift;
            fail(value, "polyphony must be 64, 32, 16 or 8");
        }
        case FieldType::Pattern: {
            const std::string text = text_of(value, key);
            const auto found = patterns_.find(text);
            if (found != patterns_.end()) return static_cast<uint32_t>(found->second);
            const auto number = parse_unsigned(text);
            if (!number || *number > limit) fail(value, "no arpeggio pattern is named '" + text + "'");
            return static_cast<uint32_t>(*number);
        }
        case FieldType::OutputSet: {
            if (!value.IsSequence()) fail(value, key + " is a list of low, high, band, minus_high");
            uint32_t bits = 0;
            for (const auto& item : value) {
                const std::string text = text_of(item, key);
                const auto found = std::find(field.choices.begin(), field.choices.end(), text);
                if (found == field.choices.end()) fail(item, "'" + text + "' is not one of low, high, band, minus_high");
                bits |= 1u << (found - field.choices.begin());
            }
            return bits;
        }
        case FieldType::Flag:
            break;
    }
    return 0;
}

// Where a field is written: under its own key, in the VoiceManager's `arp`
// map (without the arp_ prefix) or in its `keys` pair.
YAML::Node field_source(const YAML::Node& map, const YAML::Node& arp, const std::string& key) {
    const bool in_arp = arp && key.rfind("arp_", 0) == 0 && arp[key.substr(4)];
    const bool in_keys = map["keys"] && (key == "key_low" || key == "key_high");
    if (map[key] && (in_arp || in_keys)) fail(map[key], key + " is given twice");
    if (in_arp) return arp[key.substr(4)];
    if (in_keys) {
        const YAML::Node keys = map["keys"];
        if (!keys.IsSequence() || keys.size() != 2) fail(keys, "keys is [lowest, highest]");
        return keys[key == "key_low" ? 0 : 1];
    }
    return map[key];
}

int Compiler::read_node(const YAML::Node& map, bool shared, int implied_kind, const std::string& auto_name,
                        const std::map<std::string, InputSpec>& given_defaults) {
    if (!map.IsMap()) fail(map, "a node is a map with a kind, its inputs and its settings");
    NodeDef def;
    def.mark = map.Mark();
    def.shared = shared;
    if (map["words"]) {
        check_keys(map, {"words"}, "raw words");
        const YAML::Node& words = map["words"];
        if (!words.IsSequence() || words.size() == 0) fail(words, "words is a list of 16-bit words");
        for (const auto& w : words) def.raw.push_back(static_cast<uint16_t>(unsigned_of(w, "word", 0xFFFF)));
        defs_.push_back(std::move(def));
        return static_cast<int>(defs_.size() - 1);
    }

    const KindSchema* schema = nullptr;
    if (map["kind"]) {
        const std::string kind = text_of(map["kind"], "kind");
        schema = schema_of(kind);
        if (schema == nullptr) fail(map["kind"], "'" + kind + "' is not a node kind");
        if (implied_kind >= 0 && schema->kind != implied_kind)
            fail(map["kind"], "this entry must be a " + std::string(schema_of(implied_kind)->name));
    } else if (implied_kind >= 0) {
        schema = schema_of(implied_kind);
    } else {
        fail(map, "this node needs a kind");
    }
    def.kind = schema->kind;

    std::vector<std::string> known = {"name", "kind", "per_voice", "bit7", "inputs", "bits", "flags"};
    for (const InputName& in : schema->inputs) known.emplace_back(in.name);
    bool has_flags = false;
    for (const ParamField& f : schema->fields) {
        if (f.type == FieldType::Flag) has_flags = true;
        else known.emplace_back(f.key);
    }
    if (schema->kind == 3) {
        known.emplace_back("keys");
        known.emplace_back("arp");
    }
    check_keys(map, known, std::string(schema->name));
    if (map["flags"] && !has_flags) fail(map["flags"], std::string(schema->name) + " has no flags");

    if (map["per_voice"]) def.shared = !bool_of(map["per_voice"], "per_voice");
    if (map["bit7"]) def.bit7 = bool_of(map["bit7"], "bit7");

    // The VoiceManager's `arp` map stands for its arp_* fields and its arp_rate input.
    const YAML::Node arp = map["arp"];  // only a VoiceManager may have one (checked above)
    if (arp) {
        if (!arp.IsMap()) fail(arp, "arp is a map with mode, octaves, pattern, restart and rate");
        check_keys(arp, {"mode", "octaves", "pattern", "restart", "rate"}, "arp");
    }

    // Inputs: a plain list, or by name with defaults.
    if (map["inputs"]) {
        const YAML::Node& list = map["inputs"];
        if (!list.IsSequence()) fail(list, "inputs is a list of node names and values");
        for (const InputName& in : schema->inputs)
            if (map[std::string(in.name)]) fail(map[std::string(in.name)], "give the inputs as a list or by name, not both");
        if (list.size() > 16) fail(list, "a node takes at most 16 inputs");
        for (const auto& item : list) def.inputs.push_back(source_input(item));
    } else if (schema->variadic) {
        // no inputs
    } else {
        for (const InputName& in : schema->inputs) {
            const std::string key(in.name);
            const YAML::Node given = !map[key] && arp && key == "arp_rate" ? arp["rate"] : map[key];
            if (given) {
                def.inputs.push_back(source_input(given));
            } else if (given_defaults.count(key)) {
                def.inputs.push_back(given_defaults.at(key));
            } else if (key == "detector" && !def.inputs.empty()) {
                def.inputs.push_back(def.inputs.front());  // a compressor listens to its own signal by default
            } else if (in.default_value) {
                def.inputs.push_back(literal_input(*in.default_value));
            } else {
                fail(map, std::string(schema->name) + " needs its input '" + key + "'");
            }
        }
    }

    // Parameter words.
    uint32_t value = 0;
    std::set<std::string> flags;
    if (map["flags"]) {
        const YAML::Node& list = map["flags"];
        if (!list.IsSequence()) fail(list, "flags is a list of names");
        for (const auto& item : list) {
            const std::string flag = text_of(item, "flag");
            const bool exists = std::any_of(schema->fields.begin(), schema->fields.end(), [&](const ParamField& f) {
                return f.type == FieldType::Flag && f.key == flag;
            });
            if (!exists) fail(item, std::string(schema->name) + " has no flag '" + flag + "'");
            flags.insert(flag);
        }
    }
    for (const ParamField& f : schema->fields) {
        const std::string key(f.key);
        uint32_t field = 0;
        if (f.type == FieldType::Flag) {
            field = flags.count(key) ? 1 : 0;
            if (arp && key == "arp_restart" && arp["restart"]) field = bool_of(arp["restart"], "restart") ? 1 : 0;
        } else {
            const YAML::Node given = field_source(map, arp, key);
            if (given) field = encode_field(f, given);
            else if (f.type == FieldType::Note && key == "key_high") field = 127;
        }
        value |= field << f.shift;
    }
    if (map["bits"]) {
        const uint64_t limit = schema->param_words == 2 ? 0xFFFFFFFFull : 0xFFFF;
        if (schema->param_words == 0) fail(map["bits"], std::string(schema->name) + " has no parameter word");
        value |= static_cast<uint32_t>(unsigned_of(map["bits"], "bits", limit));
    }
    for (int i = 0; i < schema->param_words; ++i) def.params.push_back(static_cast<uint16_t>(value >> (16 * i)));

    defs_.push_back(std::move(def));
    const int id = static_cast<int>(defs_.size() - 1);
    if (map["name"]) name_def(id, text_of(map["name"], "name"), map["name"]);
    else if (!auto_name.empty()) name_def(id, auto_name, map);
    return id;
}


void Compiler::read_nodes(const YAML::Node& node, bool shared) {
    if (!node.IsSequence()) fail(node, "nodes must be a list");
    for (const auto& item : node) order_.push_back(read_node(item, shared, -1, ""));
}

// An instrument: its layers (VoiceManagers) placed first, then the nodes
// every voice gets. A layer's template is the first voice node unless named.
void Compiler::read_instruments(const YAML::Node& node) {
    if (!node.IsSequence()) fail(node, "instruments must be a list");
    for (const auto& inst : node) {
        if (!inst.IsMap()) fail(inst, "an instrument is a map with layers and voice nodes");
        check_keys(inst, {"name", "layers", "voice"}, "instrument");
        const std::string name = inst["name"] ? text_of(inst["name"], "name") : "";
        if (!name.empty() && instrument_layers_.count(name)) fail(inst["name"], "two instruments are named '" + name + "'");
        const YAML::Node layers = inst["layers"];
        const YAML::Node voice = inst["voice"];
        if (!layers || !layers.IsSequence() || layers.size() == 0) fail(inst, "an instrument needs a list of layers");
        if (voice && !voice.IsSequence()) fail(voice, "voice is a list of the nodes each note gets");
        std::vector<int> voice_defs;
        if (voice)
            for (const auto& item : voice) voice_defs.push_back(read_node(item, false, -1, ""));
        std::map<std::string, InputSpec> defaults;
        if (!voice_defs.empty()) defaults["template"] = def_input(voice_defs.front());
        std::vector<int> layer_defs;
        for (size_t i = 0; i < layers.size(); ++i) {
            std::string auto_name;
            if (!name.empty()) auto_name = layers.size() == 1 ? name : name + "." + std::to_string(i + 1);
            const int id = read_node(layers[i], true, 3, auto_name, defaults);
            order_.push_back(id);
            layer_defs.push_back(id);
        }
        order_.insert(order_.end(), voice_defs.begin(), voice_defs.end());
        if (!name.empty()) instrument_layers_[name] = layer_defs;
    }
}

void Compiler::read_master(const YAML::Node& node) {
    check_keys(node, {"volume", "mix", "kind", "bit7"}, "master");
    NodeDef& root = defs_[0];
    if (node["kind"]) {
        const std::string kind = text_of(node["kind"], "kind");
        const KindSchema* schema = schema_of(kind);
        if (schema == nullptr || schema->param_words != 0)
            fail(node["kind"], "the root must be a kind without parameter words, such as Multiply");
        root.kind = schema->kind;
    }
    if (node["bit7"]) root.bit7 = bool_of(node["bit7"], "bit7");
    if (node["mix"]) {
        root.inputs[0] = source_input(node["mix"]);
        auto_mixer_ = false;
    }
    if (node["volume"]) root.inputs[1] = source_input(node["volume"]);
}

void Compiler::read_channels(const YAML::Node& node) {
    if (!node.IsSequence()) fail(node, "channels must be a list");
    std::set<uint64_t> seen;
    for (const auto& ch : node) {
        if (!ch.IsMap()) fail(ch, "a channel is a map with its number, instrument, effects and volume");
        check_keys(ch, {"channel", "name", "instrument", "layers", "effects", "output", "volume", "bit7",
                        "instrument_bit7"},
                   "channel");
        if (!ch["channel"]) fail(ch, "a channel needs its number (0 to 15)");
        const uint64_t c = unsigned_of(ch["channel"], "channel", 15);
        if (!seen.insert(c).second) fail(ch["channel"], "channel " + std::to_string(c) + " is described twice");
        const int sum = kFirstSum + static_cast<int>(c);
        NodeDef& out = defs_[static_cast<size_t>(kFirstChannel + c)];
        if (ch["name"]) name_def(sum, text_of(ch["name"], "name"), ch["name"]);
        if (ch["bit7"]) out.bit7 = bool_of(ch["bit7"], "bit7");
        if (ch["instrument_bit7"]) defs_[static_cast<size_t>(sum)].bit7 = bool_of(ch["instrument_bit7"], "instrument_bit7");
        if (ch["instrument"] && ch["layers"]) fail(ch, "give an instrument or a list of layers, not both");
        if (ch["instrument"]) pending_instruments_.emplace_back(sum, ch["instrument"]);
        if (const YAML::Node layers = ch["layers"]) {
            if (!layers.IsSequence()) fail(layers, "layers is a list of VoiceManager node names");
            if (layers.size() > 16) fail(layers, "a channel holds at most 16 layers");
            for (const auto& layer : layers) defs_[static_cast<size_t>(sum)].inputs.push_back(source_input(layer));
        }
        InputSpec previous = def_input(sum);
        if (const YAML::Node effects = ch["effects"]) {
            if (!effects.IsSequence()) fail(effects, "effects is a list of nodes, each taking in the one before");
            const std::string base = defs_[static_cast<size_t>(sum)].name.empty() ? "channel_" + std::to_string(c)
                                                                                    : defs_[static_cast<size_t>(sum)].name;
            for (size_t i = 0; i < effects.size(); ++i) {
                const YAML::Node fx = effects[i];
                const std::string auto_name = fx.IsMap() && fx["name"] ? "" : base + ".fx" + std::to_string(i + 1);
                const int id = read_node(fx, true, -1, auto_name, {{"in", previous}});
                order_.push_back(id);
                previous = def_input(id);
            }
        }
        if (ch["output"]) previous = source_input(ch["output"]);
        out.inputs[0] = previous;
        if (ch["volume"]) out.inputs[1] = source_input(ch["volume"]);
    }
}

void Compiler::finish_fixed_nodes() {
    for (const auto& [sum, entry] : pending_instruments_) {
        const std::string name = text_of(entry, "instrument");
        const auto found = instrument_layers_.find(name);
        if (found == instrument_layers_.end()) fail(entry, "no instrument is named '" + name + "'");
        for (int layer : found->second) defs_[static_cast<size_t>(sum)].inputs.push_back(def_input(layer));
        if (defs_[static_cast<size_t>(sum)].inputs.size() > 16) fail(entry, "a channel holds at most 16 layers");
    }
    for (int c = 0; c < kChannelCount; ++c) {
        const int sum = kFirstSum + c;
        if (defs_[static_cast<size_t>(sum)].name.empty() && !names_.count("instrument_" + std::to_string(c)))
            name_def(sum, "instrument_" + std::to_string(c), YAML::Node());
    }
    if (auto_mixer_) {
        NodeDef mixer;
        mixer.kind = 21;
        for (int c = 0; c < kChannelCount; ++c) mixer.inputs.push_back(def_input(kFirstChannel + c));
        defs_.push_back(mixer);
        const int id = static_cast<int>(defs_.size() - 1);
        if (!names_.count("mixer")) name_def(id, "mixer", YAML::Node());
        defs_[0].inputs[0] = def_input(id);
        order_.insert(order_.begin(), id);
    }
}

Ref Compiler::literal_ref(float value) {
    const uint32_t bits = float_bits(value);
    for (size_t i = 0; i < mono_.size(); ++i)
        if (float_bits(mono_[i]) == bits) return {Ref::Type::Mono, static_cast<uint32_t>(i)};
    mono_.push_back(value);
    return {Ref::Type::Mono, static_cast<uint32_t>(mono_.size() - 1)};
}

Ref Compiler::stereo_ref(float left, float right) {
    for (size_t i = 0; i < stereo_.size(); ++i)
        if (float_bits(stereo_[i][0]) == float_bits(left) && float_bits(stereo_[i][1]) == float_bits(right))
            return {Ref::Type::Stereo, static_cast<uint32_t>(i)};
    stereo_.push_back({left, right});
    return {Ref::Type::Stereo, static_cast<uint32_t>(stereo_.size() - 1)};
}

Ref Compiler::resolve(const InputSpec& spec, const std::vector<uint32_t>& def_words) {
    switch (spec.type) {
        case InputSpec::Type::Literal: return literal_ref(spec.literal);
        case InputSpec::Type::Def: return {Ref::Type::Node, def_words[static_cast<size_t>(spec.def)]};
        case InputSpec::Type::Source: break;
    }
    const YAML::Node& node = *spec.source;
    if (node.IsSequence()) {
        if (node.size() != 2) fail(node, "a stereo value is [left, right]");
        return stereo_ref(constant_of(node[0], "left"), constant_of(node[1], "right"));
    }
    if (!node.IsScalar()) fail(node, "an input is a node name, a number or [left, right]");
    const std::string text = node.Scalar();
    if (is_name(text)) {
        const auto def = names_.find(text);
        if (def != names_.end()) return {Ref::Type::Node, def_words[static_cast<size_t>(def->second)]};
        const auto constant = constant_names_.find(text);
        if (constant != constant_names_.end())
            return {constant->second.stereo ? Ref::Type::Stereo : Ref::Type::Mono, constant->second.index};
        fail(node, "no node or constant is named '" + text + "'");
    }
    return literal_ref(constant_of(node, "input"));
}

// Mistakes that a song would only show by being rejected or silent when played.
void Compiler::check_graph(const std::vector<uint32_t>& def_words) {
    std::map<uint32_t, int> at_word;
    for (size_t i = 0; i < defs_.size(); ++i)
        if (def_words[i] != UINT32_MAX) at_word[def_words[i]] = static_cast<int>(i);
    auto def_at = [&](const InputSpec& spec) -> const NodeDef* {
        if (spec.type == InputSpec::Type::Def) return &defs_[static_cast<size_t>(spec.def)];
        if (spec.type == InputSpec::Type::Source && spec.source->IsScalar()) {
            const auto found = names_.find(spec.source->Scalar());
            if (found != names_.end()) return &defs_[static_cast<size_t>(found->second)];
        }
        return nullptr;
    };
    for (int c = 0; c < kChannelCount; ++c) {
        for (const InputSpec& layer : defs_[static_cast<size_t>(kFirstSum + c)].inputs) {
            const NodeDef* def = def_at(layer);
            if (def == nullptr || def->kind != 3 || !def->shared)
                fail(layer.type == InputSpec::Type::Source ? layer.source->Mark() : YAML::Mark::null_mark(),
                     "the layers of channel " + std::to_string(c) + " must be shared VoiceManager nodes");
        }
    }
    for (const NodeDef& def : defs_) {
        if (def.kind != 3 || def.inputs.empty()) continue;
        const NodeDef* voice = def_at(def.inputs[0]);
        if (voice == nullptr)
            fail(def.mark, "the template of VoiceManager '" + def.name + "' must be a node");
        if (voice->shared)
            warnings.emplace_back(def.mark, "the template of VoiceManager '" + def.name +
                                                "' is a shared node: every voice plays that one node");
    }
}

std::vector<uint8_t> Compiler::read_bank(const YAML::Node& top) {
    const int given = (top["bank"] ? 1 : 0) + (top["bank_file"] ? 1 : 0) + (top["bank_base64"] ? 1 : 0);
    if (given > 1) fail(top, "give one of bank, bank_file and bank_base64");
    auto read = [&](const YAML::Node& at, const std::string& name) {
        const std::string path = (std::filesystem::path(options_.base_dir) / name).string();
        auto bytes = options_.read_file ? options_.read_file(path) : std::nullopt;
        if (!bytes) fail(at, "cannot read '" + path + "'");
        return *bytes;
    };
    if (const YAML::Node file = top["bank_file"]) return read(file, text_of(file, "bank_file"));
    if (const YAML::Node text = top["bank_base64"]) {
        const auto bytes = base64_decode(text_of(text, "bank_base64"));
        if (!bytes) fail(text, "bank_base64 is not base64 text");
        return *bytes;
    }
    if (const YAML::Node list = top["bank"]) {
        if (!list.IsSequence() || list.size() == 0) fail(list, "bank is a list of WAV files");
        std::vector<NamedWave> waves;
        for (const auto& item : list) {
            const std::string name = text_of(item, "WAV file");
            waves.push_back({name, read(item, name), item.Mark()});
        }
        std::string error;
        int failed = -1;
        auto bytes = pack_song_bank(waves, error, failed);
        if (!error.empty()) fail(failed >= 0 ? waves[static_cast<size_t>(failed)].mark : list.Mark(), error);
        return bytes;
    }
    return {};
}

SongImage Compiler::compile(const YAML::Node& top) {
    if (!top.IsMap()) fail(top, "a song source is a map (title, tempo, instruments, channels, ...)");
    check_keys(top, {"title", "title_bytes", "author", "author_bytes", "tempo", "samples_per_tick", "ticks_per_beat",
                     "beats_per_bar", "length", "length_frames", "master", "channels", "instruments", "nodes",
                     "constants", "arp_patterns", "arp_lead_word", "arp_trailing_words", "events", "phrases", "score",
                     "tracks", "unread_event_bytes", "bank", "bank_file", "bank_base64"},
               "the song");
    read_timing(top);
    read_patterns(top["arp_patterns"]);
    read_constants(top["constants"]);

    // The fixed nodes: the root, the channel outputs and the instrument sums.
    defs_.resize(kFixedNodes);
    defs_[0].kind = 0;
    defs_[0].inputs = {InputSpec{}, literal_input(1.0f)};
    name_def(0, "root", YAML::Node());
    for (int c = 0; c < kChannelCount; ++c) {
        NodeDef& out = defs_[static_cast<size_t>(kFirstChannel + c)];
        out.kind = 1;
        out.inputs = {def_input(kFirstSum + c), literal_input(1.0f)};
        name_def(kFirstChannel + c, "channel_" + std::to_string(c), YAML::Node());
        defs_[static_cast<size_t>(kFirstSum + c)].kind = 2;
    }
    for (const auto& entry : top) {
        const std::string key = entry.first.Scalar();
        if (key == "instruments") read_instruments(entry.second);
        else if (key == "channels") read_channels(entry.second);
        else if (key == "nodes") read_nodes(entry.second, true);
        else if (key == "master") read_master(entry.second);
    }
    finish_fixed_nodes();

    // Layout of the node area.
    std::vector<int> placement;
    for (int i = 0; i < kFixedNodes; ++i) placement.push_back(i);
    placement.insert(placement.end(), order_.begin(), order_.end());
    std::vector<uint32_t> def_words(defs_.size(), UINT32_MAX);
    uint64_t word = 0;
    for (int id : placement) {
        const NodeDef& def = defs_[static_cast<size_t>(id)];
        if (def.inputs.size() > 16) fail(def.mark, "a node takes at most 16 inputs");
        def_words[static_cast<size_t>(id)] = static_cast<uint32_t>(word);
        word += def.kind < 0 ? def.raw.size() : 1 + def.inputs.size() + def.params.size();
        if (word > 0xFFFF) fail(def.mark, "the node area is larger than a song can address (65536 words)");
    }
    check_graph(def_words);

    // Inputs, in word order, which is also the order new constants are given slots.
    std::vector<std::vector<Ref>> refs(defs_.size());
    for (int id : placement)
        for (const InputSpec& spec : defs_[static_cast<size_t>(id)].inputs)
            refs[static_cast<size_t>(id)].push_back(resolve(spec, def_words));

    SongImage song;
    song.first_constant_word = static_cast<uint32_t>(word);
    song.first_stereo_word = song.first_constant_word + 2 * static_cast<uint32_t>(mono_.size());
    song.total_words = song.first_stereo_word + 4 * static_cast<uint32_t>(stereo_.size());
    if (song.total_words > 0x10000) fail(top, "the song needs more than 65536 words of nodes and constants");
    auto word_of = [&](const Ref& r) -> uint16_t {
        switch (r.type) {
            case Ref::Type::Node: return static_cast<uint16_t>(r.index);
            case Ref::Type::Mono: return static_cast<uint16_t>(song.first_constant_word + 2 * r.index);
            case Ref::Type::Stereo: return static_cast<uint16_t>(song.first_stereo_word + 4 * r.index);
        }
        return 0;
    };
    std::vector<uint16_t>& w = song.words;
    for (int id : placement) {
        const NodeDef& def = defs_[static_cast<size_t>(id)];
        if (def.kind < 0) {
            w.insert(w.end(), def.raw.begin(), def.raw.end());
            continue;
        }
        w.push_back(static_cast<uint16_t>(make_node_word(def.kind, static_cast<int>(def.inputs.size()), def.shared) |
                                          (def.bit7 ? 0x80 : 0)));
        for (const Ref& r : refs[static_cast<size_t>(id)]) w.push_back(word_of(r));
        w.insert(w.end(), def.params.begin(), def.params.end());
    }
    auto push_f32 = [&](float v) {
        const uint32_t bits = float_bits(v);
        w.push_back(static_cast<uint16_t>(bits));
        w.push_back(static_cast<uint16_t>(bits >> 16));
    };
    for (float v : mono_) push_f32(v);
    for (const auto& s : stereo_) {
        push_f32(s[0]);
        push_f32(s[1]);
    }

    // The arpeggio area: one unread word, the patterns, any words after them.
    if (!pattern_words_.empty() || top["arp_lead_word"] || top["arp_trailing_words"]) {
        w.push_back(top["arp_lead_word"] ? static_cast<uint16_t>(unsigned_of(top["arp_lead_word"], "arp_lead_word", 0xFFFF))
                                         : uint16_t{1});
        for (const auto& p : pattern_words_) w.insert(w.end(), p.begin(), p.end());
        if (const YAML::Node trailing = top["arp_trailing_words"]) {
            if (!trailing.IsSequence()) fail(trailing, "arp_trailing_words is a list of words");
            for (const auto& t : trailing) w.push_back(static_cast<uint16_t>(unsigned_of(t, "word", 0xFFFF)));
        }
    }

    // Events.
    CollectedEvents events;
    if (options_.overrides.events) collect_event_list(*options_.overrides.events, timing_, events);
    else collect_events(top, timing_, events);
    song.sequence.coded = encode_events(build_tracks(events));
    song.sequence.tempo = timing_.tempo;
    song.sequence.samples_per_tick = timing_.samples_per_tick;
    if (top["length"] && top["length_frames"]) fail(top["length"], "give length or length_frames, not both");
    uint64_t frames;
    if (options_.overrides.song_length) {
        frames = *options_.overrides.song_length;
    } else if (top["length_frames"]) {
        frames = unsigned_of(top["length_frames"], "length_frames", 0xFFFFFFFFu);
    } else if (top["length"]) {
        const YAML::Node& length = top["length"];
        if (length.IsMap()) frames = uint64_t{position_of(length, timing_)} * timing_.samples_per_tick;
        else frames = unsigned_of(length, "length (ticks)", 0xFFFFFF) * timing_.samples_per_tick;
    } else {
        // The last event, then four seconds for the sound to die away.
        frames = uint64_t{events.last_tick} * timing_.samples_per_tick + 4 * 44100;
        frames = (frames + timing_.samples_per_tick - 1) / timing_.samples_per_tick * timing_.samples_per_tick;
    }
    if (frames > 0xFFFFFFFFull) fail(top, "the song is longer than 2^32 frames");
    song.sequence.song_length = static_cast<uint32_t>(frames);

    auto text_or_bytes = [&](const char* key, const char* bytes_key) -> std::string {
        if (top[key] && top[bytes_key]) fail(top[key], std::string("give ") + key + " or " + bytes_key + ", not both");
        if (top[key]) return text_of(top[key], key);
        if (top[bytes_key]) {
            const auto bytes = parse_hex_bytes(text_of(top[bytes_key], bytes_key));
            if (!bytes) fail(top[bytes_key], std::string(bytes_key) + " must be hexadecimal bytes");
            return std::string(bytes->begin(), bytes->end());
        }
        return {};
    };
    song.title = text_or_bytes("title", "title_bytes");
    song.author = text_or_bytes("author", "author_bytes");
    if (options_.overrides.title) song.title = *options_.overrides.title;
    if (song.title.find('\0') != std::string::npos || song.author.find('\0') != std::string::npos)
        fail(top, "a title or author cannot hold a zero byte");
    song.bank = read_bank(top);
    return song;
}

std::optional<std::vector<uint8_t>> read_whole_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

}  // namespace

CompileResult compile_song_source(const std::string& text, const SourceOptions& options) {
    CompileResult result;
    auto where = [&](const YAML::Mark& mark) {
        if (mark.is_null()) return options.file_name;
        return options.file_name + ":" + std::to_string(mark.line + 1) + ":" + std::to_string(mark.column + 1);
    };
    try {
        const YAML::Node top = YAML::Load(text);
        SourceOptions with_reader = options;
        if (!with_reader.read_file) with_reader.read_file = read_whole_file;
        Compiler compiler(with_reader);
        result.song = compiler.compile(top);
        for (const auto& [mark, message] : compiler.warnings) result.warnings.push_back(where(mark) + ": " + message);
    } catch (const SourceError& e) {
        result.error = where(e.mark) + ": " + e.message;
    } catch (const YAML::Exception& e) {
        result.error = where(e.mark) + ": " + e.msg;
    }
    return result;
}

CompileResult compile_song_file(const std::string& path, SourceOverrides overrides) {
    const auto bytes = read_whole_file(path);
    if (!bytes) {
        CompileResult result;
        result.error = path + ": cannot be read";
        return result;
    }
    SourceOptions options;
    options.file_name = path;
    options.base_dir = std::filesystem::path(path).parent_path().string();
    if (options.base_dir.empty()) options.base_dir = ".";
    options.overrides = std::move(overrides);
    return compile_song_source(std::string(bytes->begin(), bytes->end()), options);
}

}  // namespace auralith::authoring
