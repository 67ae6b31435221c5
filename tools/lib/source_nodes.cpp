// The song source compiler: timing, arpeggio patterns, constants and each node's inputs and fields.
#include <algorithm>
#include <cstdio>
#include <sstream>

#include "source_compiler.h"
#include "source_keys.h"
#include "source_values.h"

namespace auralith::authoring::detail {

float constant_of(const YAML::Node& node, const std::string& what) {
    const auto value = parse_constant(text_of(node, what));
    if (!value) fail(node, what + ": '" + node.Scalar() + "' is not a number");
    return *value;
}

// Source values are read first, then any options overrides replace them, so the zero check on
// samples_per_tick covers the final value, overrides included. ticks_per_beat is capped at
// 0xFFFFFF and beats_per_bar must be 1 to 64.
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
    // Events given from outside (a MIDI import) are placed in ticks already:
    // the source's bars and beats place nothing, so they cannot drift.
    if (timing_.ticks_per_beat > 0 && timing_.tempo > 0 && !options_.overrides.events) {
        // Bars and beats count in ticks; delays and arpeggios count from the tempo.
        const double beat = 60.0 * 44100.0 / timing_.tempo;
        // Frames per beat on the tick grid. For example, tempo 120 gives a beat of 60*44100/120 =
        // 22050 frames. With 24 ticks of 900 samples the grid is 21600, so it warns and suggests
        // tempo 2646000/21600 = 122.5.
        const double grid = static_cast<double>(timing_.ticks_per_beat) * timing_.samples_per_tick;
        char beat_text[32], fitting_tempo[32];
        std::snprintf(beat_text, sizeof beat_text, "%.1f", beat);
        std::snprintf(fitting_tempo, sizeof fitting_tempo, "%.9g", 60.0 * 44100.0 / grid);
        // A grid within half a frame of the tempo's beat counts as matching, so the warning fires
        // only on a real mismatch.
        if (grid < beat - 0.5 || grid > beat + 0.5)
            warnings.emplace_back(top["ticks_per_beat"].Mark(),
                                  "a beat of " + std::to_string(timing_.ticks_per_beat) + " ticks lasts " +
                                      std::to_string(static_cast<long long>(grid)) + " frames, but at this tempo a beat lasts " +
                                      beat_text + ": tempo-synced nodes will drift from the bars (tempo " + fitting_tempo +
                                      " fits them)");
    }
}

namespace {

// A step is "velocity:transpose:gate" (transpose in semitones, gate the
// divisor 3, 2, 1.5 or 1 of the step length), or "_" for a rest.
uint16_t arp_step_word(const YAML::Node& at, const std::string& token) {
    // A rest encodes as the all-zero word.
    if (token == "_") return 0;
    // Splits on every colon, so "100" gives one part and "100:-3:1.5" gives three. The tokens come
    // from a whitespace split, so there is always at least one part.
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
        // The gate is stored as its index in kGates: "3" is 0, "2" is 1, "1.5" is 2 and "1" is 3.
        // An omitted gate keeps 1, the same as writing "2".
        gate = static_cast<int>(found - kGates.begin());
    }
    // Velocity fills bits 8 to 15, the gate index bits 6 and 7, and transpose+32 (0 to 63) bits 0
    // to 5. For example, "100:-3:1.5" gives 25600 + 128 + 29 = 25757.
    return static_cast<uint16_t>((*velocity << 8) | (static_cast<uint64_t>(gate) << 6) |
                                 static_cast<uint64_t>(transpose + 32));
}

}  // namespace

// Each pattern becomes 33 words: word 0 is the loop value and words 1 to 32 are the steps. A
// pattern's number is its position in pattern_words_, and that is what a Pattern field stores.
// Unnamed patterns still take a number and can only be referred to by it.
void Compiler::read_patterns(const YAML::Node& node) {
    if (!node) return;
    if (!node.IsSequence()) fail(node, "arp_patterns must be a list");
    for (const auto& item : node) {
        if (!item.IsMap()) fail(item, "an arpeggio pattern is a map with steps");
        check_keys(item, keys::arp_pattern, "arpeggio pattern");
        if (pattern_words_.size() >= 32) fail(item, "a song holds at most 32 arpeggio patterns");
        std::array<uint16_t, 33> words{};
        if (item["loop"]) words[0] = static_cast<uint16_t>(unsigned_of(item["loop"], "loop", 0xFFFF));
        if (!item["steps"]) fail(item, "an arpeggio pattern needs steps");
        std::vector<std::string> tokens;
        std::istringstream in(text_of(item["steps"], "steps"));
        for (std::string t; in >> t;) tokens.push_back(t);
        // The step count must divide 32, so 1, 2, 4, 8, 16 or 32 tokens are accepted. Three tokens
        // fail, since 32 % 3 is 2.
        if (tokens.empty() || tokens.size() > 32 || 32 % tokens.size() != 0)
            fail(item["steps"], "an arpeggio pattern has 32 steps, or 1, 2, 4, 8 or 16 that repeat");
        // Shorter lists tile the 32 steps. With 4 tokens, step i uses token i % 4, so the list
        // repeats 8 times.
        for (size_t i = 0; i < 32; ++i) words[i + 1] = arp_step_word(item["steps"], tokens[i % tokens.size()]);
        if (item["name"]) {
            const std::string name = text_of(item["name"], "pattern name");
            if (patterns_.count(name)) fail(item["name"], "arpeggio pattern '" + name + "' is defined twice");
            // The size is taken before the push_back below, so it equals the index the new pattern
            // gets.
            patterns_[name] = static_cast<int>(pattern_words_.size());
        }
        pattern_words_.push_back(words);
    }
}

// Each list entry is either a bare value or a map with name and value. A name records which list
// it is in (stereo or not) and its index there; that index is the list size before the push, so it
// equals the entry's position. Mono and stereo names share the single constant_names_ map, so one
// name cannot be used in both lists.
void Compiler::read_constants(const YAML::Node& node) {
    if (!node) return;
    check_keys(node, keys::constants, "constants");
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
                check_keys(entry, keys::constant, "constant");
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
                check_keys(entry, keys::constant, "constant");
                read_name(entry, true, static_cast<uint32_t>(stereo_.size()));
            }
            // A bare stereo entry must itself be the [left, right] pair.
            const YAML::Node pair = entry.IsMap() ? entry["value"] : entry;
            if (!pair.IsSequence() || pair.size() != 2) fail(pair, "a stereo constant is [left, right]");
            stereo_.push_back({constant_of(pair[0], "left"), constant_of(pair[1], "right")});
        }
    }
}

// Maps the name to the def's index and also stores it on the def. The def index must already exist
// in defs_, which read_node ensures by pushing before naming.
void Compiler::name_def(int def, const std::string& name, const YAML::Node& at) {
    if (!is_name(name)) fail(at, "'" + name + "' is not a name (a letter or _, then letters, digits, _ . -)");
    if (names_.count(name)) fail(at, "two nodes are named '" + name + "'");
    names_[name] = def;
    defs_[static_cast<size_t>(def)].name = name;
}

// Returns the field's value unshifted; read_node shifts it into place. limit is the largest value
// the field's width holds, e.g. 4 bits give 15.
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
            // Voices 1 to 8 are stored as 0 to 7.
            return static_cast<uint32_t>(voices - 1);
        }
        case FieldType::Stages: {
            const uint64_t stages = unsigned_of(value, key, 510);
            if (stages == 1) return 0;
            if (stages == 0 || stages % 2 != 0) fail(value, "stages must be 1 or an even number");
            // 1 stage encodes as 0 and an even count n as n/2. For example, 2 gives 1 and 510
            // gives 255.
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
            // Pattern names resolve first; otherwise a number up to limit picks a pattern by its
            // position in arp_patterns.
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
                // Each named output sets the bit at its index in field.choices, so naming one
                // twice changes nothing.
                bits |= 1u << (found - field.choices.begin());
            }
            return bits;
        }
        case FieldType::Flag:
            // Flags are set from the node's flags list in read_node, so they encode nothing here.
            break;
    }
    return 0;
}

namespace {

// Where a field is written: under its own key, in the VoiceManager's `arp`
// map (without the arp_ prefix) or in its `keys` pair.
YAML::Node field_source(const YAML::Node& map, const YAML::Node& arp, const std::string& key) {
    // An arp_* field is taken from the arp map under its name without the prefix, e.g. arp_mode
    // from arp.mode. key_low and key_high come from the two entries of keys. Writing a field both
    // directly and in a short form fails.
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

}  // namespace

// Returns the new def's index in defs_. The raw-words form returns early. Otherwise the kind is
// resolved, the allowed keys are checked, then the inputs are read, then the fields are packed
// into parameter words. The def is pushed and named last.
int Compiler::read_node(const YAML::Node& map, bool shared, int implied_kind, const std::string& auto_name,
                        const std::map<std::string, InputSpec>& given_defaults) {
    if (!map.IsMap()) fail(map, "a node is a map with a kind, its inputs and its settings");
    NodeDef def;
    def.mark = map.Mark();
    def.shared = shared;
    // A raw-words entry keeps only its words. raw_words allows no name key, and auto_name is not
    // applied here, so such a def is always unnamed.
    if (map["words"]) {
        check_keys(map, keys::raw_words, "raw words");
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
        // When the caller implies a kind, an explicit kind may only repeat it.
        if (implied_kind >= 0 && schema->kind != implied_kind)
            fail(map["kind"], "this entry must be a " + std::string(schema_of(implied_kind)->name));
    } else if (implied_kind >= 0) {
        schema = schema_of(implied_kind);
    } else {
        fail(map, "this node needs a kind");
    }
    def.kind = schema->kind;

    // The allowed keys are the common node keys, this kind's input names and its non-flag field
    // keys. Flag fields are written through the flags list instead.
    KeyList known = keys::node;
    for (const InputName& in : schema->inputs) known.emplace_back(in.name);
    bool has_flags = false;
    for (const ParamField& f : schema->fields) {
        if (f.type == FieldType::Flag) has_flags = true;
        else known.emplace_back(f.key);
    }
    // Kind 3 also accepts the keys and arp short forms, which field_source and the arp handling
    // below resolve.
    if (schema->kind == 3) {
        known.insert(known.end(), keys::voice_manager_short_forms.begin(), keys::voice_manager_short_forms.end());
    }
    check_keys(map, known, std::string(schema->name));
    if (map["flags"] && !has_flags) fail(map["flags"], std::string(schema->name) + " has no flags");

    if (map["per_voice"]) {
        // per_voice is the inverse of shared. sharing_written records that the source chose
        // explicitly.
        def.shared = !bool_of(map["per_voice"], "per_voice");
        def.sharing_written = true;
    }
    if (map["bit7"]) def.bit7 = bool_of(map["bit7"], "bit7");

    // The VoiceManager's `arp` map stands for its arp_* fields and its arp_rate input.
    const YAML::Node arp = map["arp"];  // only a VoiceManager may have one (checked above)
    if (arp) {
        if (!arp.IsMap()) fail(arp, "arp is a map with mode, octaves, pattern, restart and rate");
        check_keys(arp, keys::arp, "arp");
    }

    // Inputs: a plain list, or by name with defaults.
    if (map["inputs"]) {
        // A list gives inputs by position and cannot be mixed with named inputs; it holds at most
        // 16. The position names an item in messages with the schema's input name, or "input N"
        // for variadic kinds and extra items.
        const YAML::Node& list = map["inputs"];
        if (!list.IsSequence()) fail(list, "inputs is a list of node names and values");
        for (const InputName& in : schema->inputs)
            if (map[std::string(in.name)]) fail(map[std::string(in.name)], "give the inputs as a list or by name, not both");
        if (list.size() > 16) fail(list, "a node takes at most 16 inputs");
        for (const auto& item : list) {
            const size_t i = def.inputs.size();
            const bool named = !schema->variadic && i < schema->inputs.size();
            def.inputs.push_back(source_input(item, named ? std::string(schema->inputs[i].name) : "input " + std::to_string(i + 1)));
        }
    } else if (schema->variadic) {
        // no inputs
    } else {
        // Named inputs are pushed in schema order, so positions in def.inputs match the schema
        // whatever order the source used. Each input is taken from, in turn: its key (or arp.rate
        // for arp_rate), the caller's given_defaults, a copy of the first input for detector, the
        // schema default, or else the read fails.
        for (const InputName& in : schema->inputs) {
            const std::string key(in.name);
            const YAML::Node given = !map[key] && arp && key == "arp_rate" ? arp["rate"] : map[key];
            if (given) {
                def.inputs.push_back(source_input(given, !map[key] && key == "arp_rate" ? "rate" : key));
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
    // Every listed flag must name a Flag field of this kind; listing one twice is harmless because
    // flags is a set.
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
    // Each field is ORed into a 32-bit value at its shift. For arp_restart, a restart value in arp
    // decides the flag over the flags list. An omitted non-flag field stays 0, except key_high,
    // which defaults to 127 so the key range covers notes 0 to 127 by default.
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
    // The bits value is ORed over the packed fields, so it can add bits but never clear them. It
    // may fill 16 bits for one word and 32 for two.
    if (map["bits"]) {
        const uint64_t limit = schema->param_words == 2 ? 0xFFFFFFFFull : 0xFFFF;
        if (schema->param_words == 0) fail(map["bits"], std::string(schema->name) + " has no parameter word");
        value |= static_cast<uint32_t>(unsigned_of(map["bits"], "bits", limit));
    }
    // Words go out low half first: 0x12345678 over two words becomes {0x5678, 0x1234}. With one
    // word, the high half is dropped.
    for (int i = 0; i < schema->param_words; ++i) def.params.push_back(static_cast<uint16_t>(value >> (16 * i)));

    defs_.push_back(std::move(def));
    // The def is named only after the push, since name_def needs its index. An explicit name takes
    // precedence over auto_name.
    const int id = static_cast<int>(defs_.size() - 1);
    if (map["name"]) name_def(id, text_of(map["name"], "name"), map["name"]);
    else if (!auto_name.empty()) name_def(id, auto_name, map);
    return id;
}

}  // namespace auralith::authoring::detail
