// The song source (YAML) compiler: instruments, effects, patterns and events to a song image.
#include "song_source.h"

#include "platform/standard_input.h"

#include <algorithm>
#include <filesystem>

#include "bank_source.h"
#include "file_bytes.h"
#include "source_compiler.h"
#include "source_keys.h"
#include "source_units.h"
#include "source_values.h"
#include "song/song_file.h"

namespace auralith::authoring {

namespace detail {

// Nodes from this section go into order_ in source order, after the fixed nodes, and are also
// recorded in node_section_.
void Compiler::read_nodes(const YAML::Node& node, bool shared) {
    if (!node.IsSequence()) fail(node, "nodes must be a list");
    for (const auto& item : node) {
        order_.push_back(read_node(item, shared, -1, ""));
        node_section_.push_back(order_.back());
    }
}

// An instrument: its layers (VoiceManagers) placed first, then the nodes
// every voice gets. A layer's template is the first voice node unless named.
void Compiler::read_instruments(const YAML::Node& node) {
    if (!node.IsSequence()) fail(node, "instruments must be a list");
    for (const auto& inst : node) {
        if (!inst.IsMap()) fail(inst, "an instrument is a map with layers and voice nodes");
        check_keys(inst, keys::instrument, "instrument");
        const std::string name = inst["name"] ? text_of(inst["name"], "name") : "";
        // A repeated non-empty name is refused, since channels look up an instrument's layers by
        // name.
        if (!name.empty() && instrument_layers_.count(name)) fail(inst["name"], "two instruments are named '" + name + "'");
        const YAML::Node layers = inst["layers"];
        const YAML::Node voice = inst["voice"];
        if (!layers || !layers.IsSequence() || layers.size() == 0) fail(inst, "an instrument needs a list of layers");
        if (voice && !voice.IsSequence()) fail(voice, "voice is a list of the nodes each note gets");
        std::vector<int> voice_defs;
        // Voice nodes are read before the layers so the first one can be the default template, but
        // they are placed in order_ after the layers.
        if (voice)
            for (const auto& item : voice) voice_defs.push_back(read_node(item, false, -1, ""));
        std::map<std::string, InputSpec> defaults;
        if (!voice_defs.empty()) defaults["template"] = def_input(voice_defs.front());
        std::vector<int> layer_defs;
        std::vector<bool> layer_named;
        for (size_t i = 0; i < layers.size(); ++i) {
            layer_named.push_back(layers[i].IsMap() && layers[i]["name"]);
            std::string auto_name;
            // One layer takes the instrument's own name; several take name.1, name.2 and so on, so
            // an instrument "lead" with two layers gives lead.1 and lead.2. An unnamed instrument
            // gives its layers no automatic name.
            if (!name.empty()) auto_name = layers.size() == 1 ? name : name + "." + std::to_string(i + 1);
            const int id = read_node(layers[i], true, 3, auto_name, defaults);
            order_.push_back(id);
            layer_defs.push_back(id);
        }
        order_.insert(order_.end(), voice_defs.begin(), voice_defs.end());
        // Only named instruments can be referred to from channels.
        if (!name.empty()) instrument_layers_[name] = layer_defs;
        read_instruments_.push_back({name, layer_defs, voice_defs, layer_named});
    }
}

void Compiler::read_master(const YAML::Node& node) {
    check_keys(node, keys::master, "master");
    // defs_[0] is the root, set up in compile() before any section is read.
    NodeDef& root = defs_[0];
    if (node["kind"]) {
        const std::string kind = text_of(node["kind"], "kind");
        const KindSchema* schema = schema_of(kind);
        // The root must have no parameter words, so that it stays a header plus its mix and volume
        // inputs.
        if (schema == nullptr || schema->param_words != 0)
            fail(node["kind"], "the root must be a kind without parameter words, such as Multiply");
        root.kind = schema->kind;
    }
    if (node["bit7"]) root.bit7 = bool_of(node["bit7"], "bit7");
    if (node["mix"]) {
        root.inputs[0] = source_input(node["mix"], "mix");
        // Naming a mix turns off the mixer finish_fixed_nodes would otherwise add.
        auto_mixer_ = false;
    }
    if (node["volume"]) root.inputs[1] = source_input(node["volume"], "volume");
}

void Compiler::read_channels(const YAML::Node& node) {
    if (!node.IsSequence()) fail(node, "channels must be a list");
    std::set<uint64_t> seen;
    for (const auto& ch : node) {
        if (!ch.IsMap()) fail(ch, "a channel is a map with its number, instrument, effects and volume");
        check_keys(ch, keys::channel, "channel");
        if (!ch["channel"]) fail(ch, "a channel needs its number (0 to 15)");
        const uint64_t c = unsigned_of(ch["channel"], "channel", 15);
        if (!seen.insert(c).second) fail(ch["channel"], "channel " + std::to_string(c) + " is described twice");
        // Sum and channel output are addressed by index, as the comment below explains.
        const int sum = kFirstSum + static_cast<int>(c);
        // By index, not by reference: reading the effects adds to defs_ and may move it.
        const size_t out = static_cast<size_t>(kFirstChannel + c);
        if (ch["name"]) name_def(sum, text_of(ch["name"], "name"), ch["name"]);
        if (ch["bit7"]) defs_[out].bit7 = bool_of(ch["bit7"], "bit7");
        if (ch["instrument_bit7"]) defs_[static_cast<size_t>(sum)].bit7 = bool_of(ch["instrument_bit7"], "instrument_bit7");
        if (ch["instrument"] && ch["layers"]) fail(ch, "give an instrument or a list of layers, not both");
        // Resolved later in finish_fixed_nodes, because the top-level keys are read in source
        // order and the instruments section may come after the channels.
        if (ch["instrument"]) pending_instruments_.emplace_back(sum, ch["instrument"]);
        if (const YAML::Node layers = ch["layers"]) {
            if (!layers.IsSequence()) fail(layers, "layers is a list of VoiceManager node names");
            if (layers.size() > 16) fail(layers, "a channel holds at most 16 layers");
            // Layers named directly become the Sum's inputs.
            for (const auto& layer : layers) defs_[static_cast<size_t>(sum)].inputs.push_back(source_input(layer, "layer"));
        }
        // Each effect's in input defaults to the node before it, starting from the Sum, and the
        // channel output takes the last one: with two effects, fx1 takes the Sum, fx2 takes fx1,
        // and the output takes fx2.
        InputSpec previous = def_input(sum);
        if (const YAML::Node effects = ch["effects"]) {
            if (!effects.IsSequence()) fail(effects, "effects is a list of nodes, each taking in the one before");
            const std::string base = defs_[static_cast<size_t>(sum)].name.empty() ? "channel_" + std::to_string(c)
                                                                                    : defs_[static_cast<size_t>(sum)].name;
            for (size_t i = 0; i < effects.size(); ++i) {
                const YAML::Node fx = effects[i];
                // An unnamed effect is called base.fxN, where base is the channel's name or
                // channel_c.
                const std::string auto_name = fx.IsMap() && fx["name"] ? "" : base + ".fx" + std::to_string(i + 1);
                const int id = read_node(fx, true, -1, auto_name, {{"in", previous}});
                order_.push_back(id);
                previous = def_input(id);
            }
        }
        // An explicit output replaces the end of the effect chain.
        if (ch["output"]) previous = source_input(ch["output"], "output");
        defs_[out].inputs[0] = previous;
        if (ch["volume"]) defs_[out].inputs[1] = source_input(ch["volume"], "volume");
    }
}

// Appends each named instrument's layers to its channel's Sum, gives unnamed Sums the name
// instrument_c unless that name is taken, and builds the automatic mixer.
void Compiler::finish_fixed_nodes() {
    for (const auto& [sum, entry] : pending_instruments_) {
        const std::string name = text_of(entry, "instrument");
        const auto found = instrument_layers_.find(name);
        if (found == instrument_layers_.end()) fail(entry, "no instrument is named '" + name + "'");
        for (int layer : found->second) defs_[static_cast<size_t>(sum)].inputs.push_back(def_input(layer));
        // The 16-layer limit is checked after appending, so layers listed directly and layers from
        // an instrument count together.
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

// Reuses the first mono slot with identical bits and appends otherwise, so slots are numbered by
// first use and 0 and -0 get separate slots.
Ref Compiler::literal_ref(float value) {
    const uint32_t bits = float_bits(value);
    for (size_t i = 0; i < mono_.size(); ++i)
        if (float_bits(mono_[i]) == bits) return {Ref::Type::Mono, static_cast<uint32_t>(i)};
    mono_.push_back(value);
    return {Ref::Type::Mono, static_cast<uint32_t>(mono_.size() - 1)};
}

// Both halves must match bit for bit for a stereo slot to be reused.
Ref Compiler::stereo_ref(float left, float right) {
    for (size_t i = 0; i < stereo_.size(); ++i)
        if (float_bits(stereo_[i][0]) == float_bits(left) && float_bits(stereo_[i][1]) == float_bits(right))
            return {Ref::Type::Stereo, static_cast<uint32_t>(i)};
    stereo_.push_back({left, right});
    return {Ref::Type::Stereo, static_cast<uint32_t>(stereo_.size() - 1)};
}

// A constant written for input `input` of `owner`: a number, or a time or
// frequency with its unit, given as the value the kind maps nearest to it.
float Compiler::input_constant(const YAML::Node& node, const std::string& what, const NodeDef& owner, size_t input) {
    const std::string text = text_of(node, what);
    if (const auto unit = parse_unit_value(text)) {
        const KindSchema* schema = schema_of(owner.kind);
        const bool named = schema != nullptr && !schema->variadic && input < schema->inputs.size();
        uint32_t params = 0;
        for (size_t i = 0; i < owner.params.size() && i < 2; ++i) params |= uint32_t{owner.params[i]} << (16 * i);
        const UnitConversion converted =
            input_for_unit(*unit, owner.kind, named ? schema->inputs[input].name : std::string_view(), params);
        if (!converted.error.empty()) fail(node, what + ": " + text + ": " + converted.error);
        return converted.value;
    }
    return constant_of(node, what);
}

// Literals and node ids resolve directly. For source text, a two-item list is a stereo value, a
// name is first looked up among nodes and then among constants, and anything else is a number.
Ref Compiler::resolve(const InputSpec& wanted, const std::vector<uint32_t>& def_words, const NodeDef& owner,
                      size_t input) {
    switch (wanted.type) {
        case InputSpec::Type::Literal: return literal_ref(wanted.literal);
        case InputSpec::Type::Def: return {Ref::Type::Node, def_words[static_cast<size_t>(wanted.def)]};
        case InputSpec::Type::Source: break;
    }
    const YAML::Node& node = *wanted.source;
    if (node.IsSequence()) {
        if (node.size() != 2) fail(node, "a stereo value is [left, right]");
        return stereo_ref(input_constant(node[0], wanted.what + " (left)", owner, input),
                          input_constant(node[1], wanted.what + " (right)", owner, input));
    }
    if (!node.IsScalar()) fail(node, wanted.what + ": an input is a node name, a number or [left, right]");
    const std::string text = node.Scalar();
    if (is_name(text)) {
        const auto def = names_.find(text);
        if (def != names_.end()) return {Ref::Type::Node, def_words[static_cast<size_t>(def->second)]};
        const auto constant = constant_names_.find(text);
        if (constant != constant_names_.end())
            return {constant->second.stereo ? Ref::Type::Stereo : Ref::Type::Mono, constant->second.index};
        fail(node, "no node or constant is named '" + text + "'");
    }
    return literal_ref(input_constant(node, wanted.what, owner, input));
}

// Mistakes that a song would only show by being rejected or silent when played.
void Compiler::check_graph(const std::vector<uint32_t>& def_words) {
    std::map<uint32_t, int> at_word;
    for (size_t i = 0; i < defs_.size(); ++i)
        if (def_words[i] != UINT32_MAX) at_word[def_words[i]] = static_cast<int>(i);
    // Finds the definition an input refers to, either by id or by a scalar node name; numbers and
    // constants give nullptr.
    auto def_at = [&](const InputSpec& wanted) -> const NodeDef* {
        if (wanted.type == InputSpec::Type::Def) return &defs_[static_cast<size_t>(wanted.def)];
        if (wanted.type == InputSpec::Type::Source && wanted.source->IsScalar()) {
            const auto found = names_.find(wanted.source->Scalar());
            if (found != names_.end()) return &defs_[static_cast<size_t>(found->second)];
        }
        return nullptr;
    };
    // A name that is no node at all is a typing mistake: say so, where it is written.
    auto check_named = [&](const InputSpec& wanted, const std::string& what) {
        if (wanted.type != InputSpec::Type::Source || !wanted.source->IsScalar()) return;
        const std::string text = wanted.source->Scalar();
        if (is_name(text) && !names_.count(text) && !constant_names_.count(text))
            fail(*wanted.source, "no " + what + " is named '" + text + "'");
    };
    for (int c = 0; c < kChannelCount; ++c) {
        for (const InputSpec& layer : defs_[static_cast<size_t>(kFirstSum + c)].inputs) {
            check_named(layer, "layer (VoiceManager node)");
            const NodeDef* def = def_at(layer);
            // An input that is not a node, a non-kind-3 node, or a node that is not shared all
            // fail here.
            if (def == nullptr || def->kind != 3 || !def->shared)
                fail(layer.type == InputSpec::Type::Source ? layer.source->Mark() : YAML::Mark::null_mark(),
                     "the layers of channel " + std::to_string(c) + " must be shared VoiceManager nodes");
        }
    }
    for (const NodeDef& def : defs_) {
        if (def.kind != 3 || def.inputs.empty()) continue;
        check_named(def.inputs[0], "node");
        const NodeDef* voice = def_at(def.inputs[0]);
        if (voice == nullptr)
            fail(def.inputs[0].type == InputSpec::Type::Source ? def.inputs[0].source->Mark() : def.mark, "the template of VoiceManager '" + def.name + "' must be a node");
        if (voice->shared)
            warnings.emplace_back(def.mark, "the template of VoiceManager '" + def.name +
                                                "' is a shared node: every voice plays that one node");
    }
}

// Notes that no layer takes make no sound, which is easy to do by mistake (a
// wrong channel number, a key range an octave off) and hard to hear as such.
void Compiler::check_notes_heard(const CollectedEvents& events) {
    for (int c = 0; c < kChannelCount; ++c) {
        const std::vector<TickEvent>& ons = events.channels[static_cast<size_t>(c)].ons;
        if (ons.empty()) continue;
        std::vector<std::pair<int, int>> ranges;
        for (const InputSpec& layer : defs_[static_cast<size_t>(kFirstSum + c)].inputs) {
            int id = layer.type == InputSpec::Type::Def ? layer.def : -1;
            if (layer.type == InputSpec::Type::Source && layer.source->IsScalar()) {
                const auto found = names_.find(layer.source->Scalar());
                if (found != names_.end()) id = found->second;
            }
            if (id < 0 || defs_[static_cast<size_t>(id)].kind != 3 || defs_[static_cast<size_t>(id)].params.empty()) continue;
            // The low byte is the lowest key and the high byte the highest: 0x4830 gives keys 48
            // to 72.
            const uint16_t keys = defs_[static_cast<size_t>(id)].params[0];
            ranges.emplace_back(keys & 0xFF, keys >> 8);
        }
        const std::string channel = "channel " + std::to_string(c);
        if (ranges.empty()) {
            warnings.emplace_back(YAML::Mark::null_mark(), channel + " has notes but no instrument: they make no sound");
            continue;
        }
        size_t unheard = 0;
        const TickEvent* first = nullptr;
        for (const TickEvent& on : ons) {
            // A layer keeps 128 keys: a note from 128 up is never taken.
            const bool heard = on.value < 128 && std::any_of(ranges.begin(), ranges.end(), [&](const std::pair<int, int>& r) {
                return r.first <= on.value && on.value <= r.second;
            });
            if (heard) continue;
            // first starts at the first unheard note and then moves to any unheard note with an
            // earlier tick.
            if (unheard++ == 0 || on.tick < first->tick) first = &on;
        }
        if (unheard > 0)
            warnings.emplace_back(YAML::Mark::null_mark(),
                                  channel + ": " + std::to_string(unheard) + (unheard == 1 ? " note lies" : " notes lie") +
                                      " outside the key ranges of its layers and make" + (unheard == 1 ? "s" : "") +
                                      " no sound (the first: " + note_name(first->value) + " at " + position_text(first->tick, timing_) + ")");
    }
}

// At most one of bank, bank_file and bank_base64 may be given; files are read relative to base_dir
// through options_.read_file, and no bank gives an empty vector.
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
        // The error points at the WAV file that failed when the packer names one, and at the list
        // otherwise.
        if (!error.empty()) fail(failed >= 0 ? waves[static_cast<size_t>(failed)].mark : list.Mark(), error);
        return bytes;
    }
    return {};
}

// The length the source gives, in frames; none when the song ends after its last event.
std::optional<uint64_t> Compiler::read_length(const YAML::Node& top) {
    if (top["length"] && top["length_frames"]) fail(top["length"], "give length or length_frames, not both");
    if (top["length_frames"]) return unsigned_of(top["length_frames"], "length_frames", 0xFFFFFFFFu);
    const YAML::Node length = top["length"];
    if (!length) return std::nullopt;
    if (length.IsMap()) {
        check_keys(length, keys::position, "length");
        return uint64_t{position_of(length, timing_)} * timing_.samples_per_tick;
    }
    return unsigned_of(length, "length (ticks)", 0xFFFFFF) * timing_.samples_per_tick;
}

SongImage Compiler::compile(const YAML::Node& top) {
    if (!top.IsMap()) fail(top, "a song source is a map (title, tempo, instruments, channels, ...)");
    check_keys(top, keys::song, "the song");
    if (const YAML::Node general_midi = top["general_midi"]; general_midi && !general_midi.IsMap())
        fail(general_midi, "general_midi must be a map (programs and drums, read by the MIDI import)");
    // Timing, patterns and constants are read before the node sections.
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
    // The node sections are handled in the order they appear in the source, which sets their order
    // in order_.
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
    // The fixed nodes come first and then order_. Each node's word is the running total: a raw
    // definition takes its raw length, any other takes 1 + inputs + parameters, so a node at 60
    // with 2 inputs and 1 parameter word puts the next one at 64.
    for (int i = 0; i < kFixedNodes; ++i) placement.push_back(i);
    placement.insert(placement.end(), order_.begin(), order_.end());
    std::vector<uint32_t> def_words(defs_.size(), UINT32_MAX);
    uint64_t word = 0;
    for (int id : placement) {
        const NodeDef& def = defs_[static_cast<size_t>(id)];
        if (def.inputs.size() > 16) fail(def.mark, "a node takes at most 16 inputs");
        def_words[static_cast<size_t>(id)] = static_cast<uint32_t>(word);
        word += def.kind < 0 ? def.raw.size() : 1 + def.inputs.size() + def.params.size();
        // Inputs are 16-bit words, so every node has to start below 65536.
        if (word > 0xFFFF) fail(def.mark, "the node area is larger than a song can address (65536 words)");
    }
    // Layers and templates are checked once every definition has a word, and before any input
    // becomes a slot.
    check_graph(def_words);

    // Inputs, in word order, which is also the order new constants are given slots.
    std::vector<std::vector<Ref>> refs(defs_.size());
    for (int id : placement) {
        const NodeDef& def = defs_[static_cast<size_t>(id)];
        for (size_t i = 0; i < def.inputs.size(); ++i)
            refs[static_cast<size_t>(id)].push_back(resolve(def.inputs[i], def_words, def, i));
    }

    SongImage song;
    song.first_constant_word = static_cast<uint32_t>(word);
    // Mono constants take 2 words each, and stereo constants take 4 after them.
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
        // The header word comes from make_node_word, with 0x80 added for bit7.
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

    // Events, after the length when the source gives one: they must fit in it.
    const std::optional<uint64_t> given_length = read_length(top);
    CollectedEvents events;
    if (options_.overrides.events) {
        collect_event_list(*options_.overrides.events, timing_, events);
    } else {
        Timing bounded = timing_;
        if (given_length && !options_.overrides.song_length) bounded.end_frame = *given_length;
        collect_events(top, bounded, events);
    }
    warnings.insert(warnings.end(), events.warnings.begin(), events.warnings.end());
    check_notes_heard(events);
    song.sequence.coded = encode_events(build_tracks(events));
    song.sequence.tempo = timing_.tempo;
    song.sequence.samples_per_tick = timing_.samples_per_tick;
    uint64_t frames;
    if (options_.overrides.song_length) {
        frames = *options_.overrides.song_length;
    } else if (given_length) {
        frames = *given_length;
    } else {
        // The last event, then four seconds for the sound to die away.
        frames = uint64_t{events.last_tick} * timing_.samples_per_tick + 4 * 44100;
        frames = (frames + timing_.samples_per_tick - 1) / timing_.samples_per_tick * timing_.samples_per_tick;
    }
    if (frames > 0xFFFFFFFFull) fail(top, "the song is longer than 2^32 frames");
    song.sequence.song_length = static_cast<uint32_t>(frames);

    // A key and its _bytes form cannot both be given; the _bytes form is hex, so it can hold bytes
    // that are not text.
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
    if (options_.overrides.author) song.author = *options_.overrides.author;
    // The checks come after the overrides so that overridden text is checked too.
    if (song.title.find('\0') != std::string::npos || song.author.find('\0') != std::string::npos)
        fail(top, "a title or author cannot hold a zero byte");
    if (!valid_utf8(song.title) || !valid_utf8(song.author)) fail(top, "a title or author must be UTF-8 text");
    song.bank = read_bank(top);
    return song;
}

}  // namespace detail

namespace {

// Wraps read_file_bytes in the form that SourceOptions::read_file takes.
std::optional<std::vector<uint8_t>> read_whole_file(const std::string& path) { return read_file_bytes(path); }

// The YAML reader takes a quoted value that is never closed as running to the
// end of the file, so a missing quote would swallow the rest of the song
// silently. Such a value is the last one in the file: check its quote closes.
void check_last_quote_closed(const YAML::Node& top, const std::string& text) {
    // reset(), not =: assigning a YAML::Node writes into the node it refers to.
    YAML::Node node;
    node.reset(top);
    // Follows the last value of each map or sequence down to a scalar; an empty map or sequence
    // ends the check.
    while (node.IsMap() || node.IsSequence()) {
        if (node.size() == 0) return;
        YAML::Node last;
        if (node.IsMap()) {
            for (const auto& entry : node) last.reset(entry.second);
        } else {
            last.reset(node[node.size() - 1]);
        }
        node.reset(last);
    }
    // Starting at the opening quote: inside double quotes a backslash skips the next character,
    // and inside single quotes '' is a quote within the text. The check returns at the first real
    // closing quote and fails when none is found.
    if (!node.IsScalar() || node.Mark().is_null()) return;
    const size_t start = static_cast<size_t>(node.Mark().pos);
    if (start >= text.size() || (text[start] != '"' && text[start] != '\'')) return;
    const char quote = text[start];
    for (size_t i = start + 1; i < text.size(); ++i) {
        if (quote == '"' && text[i] == '\\') {
            ++i;
        } else if (text[i] == quote) {
            if (quote == '\'' && i + 1 < text.size() && text[i + 1] == '\'') {
                ++i;
                continue;
            }
            return;
        }
    }
    detail::fail(node, std::string("this text has no closing ") + quote + ": it would run to the end of the file");
}

// The YAML reader's own words are terse ("illegal block entry"); a tab in the
// indentation, the most common cause, is named as such wherever the reader
// stumbled over it, and the rest get a hint of what to look at.
std::string yaml_syntax_message(const YAML::ParserException& e, const std::string& text, YAML::Mark& mark) {
    const std::string tab_text = "a tab in the indentation: YAML indents with spaces only";
    if (e.msg == YAML::ErrorMsg::TAB_IN_INDENTATION) return tab_text;
    if (!mark.is_null()) {
        // The reader reports a tab-indented line at that line or at the one after it.
        size_t line_start = 0;
        for (int line = 0; line_start <= text.size() && line <= mark.line; ++line) {
            const size_t end = std::min(text.find('\n', line_start), text.size());
            if (line + 1 >= mark.line) {
                const size_t indent_end = text.find_first_not_of(" \t", line_start);
                const size_t tab = text.find('\t', line_start);
                if (tab < std::min(indent_end, end)) {
                    mark.line = line;
                    mark.column = static_cast<int>(tab - line_start);
                    return tab_text;
                }
            }
            line_start = end + 1;
        }
    }
    // Other messages keep the reader's text, with a hint for unclosed brackets and indentation
    // errors.
    std::string message = "YAML syntax: " + e.msg;
    if (e.msg == YAML::ErrorMsg::END_OF_MAP_FLOW) message += " (a '{' is not closed with '}')";
    else if (e.msg == YAML::ErrorMsg::END_OF_SEQ_FLOW) message += " (a '[' is not closed with ']')";
    else if (e.msg == YAML::ErrorMsg::BLOCK_ENTRY || e.msg == YAML::ErrorMsg::MAP_VALUE ||
             e.msg == YAML::ErrorMsg::END_OF_MAP || e.msg == YAML::ErrorMsg::END_OF_SEQ)
        message += " (look at the indentation, and for an unclosed quote or bracket, here and just above)";
    // Some messages quote the offending byte, which may be any byte of a damaged file.
    for (char& c : message)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return message;
}

}  // namespace

// Loads the YAML, checks that the last quote closes, and compiles. Each error type becomes one
// line in the form file:line:column (1-based), or just the file name when there is no mark.
CompileResult compile_song_source(const std::string& text, const SourceOptions& options) {
    CompileResult result;
    auto where = [&](const YAML::Mark& mark) {
        if (mark.is_null()) return options.file_name;
        return options.file_name + ":" + std::to_string(mark.line + 1) + ":" + std::to_string(mark.column + 1);
    };
    try {
        const YAML::Node top = YAML::Load(text);
        check_last_quote_closed(top, text);
        SourceOptions with_reader = options;
        // Without a reader from the caller, bank files are read from disk.
        if (!with_reader.read_file) with_reader.read_file = read_whole_file;
        detail::Compiler compiler(with_reader);
        result.song = compiler.compile(top);
        for (const auto& [mark, message] : compiler.warnings) result.warnings.push_back(where(mark) + ": " + message);
    } catch (const detail::SourceError& e) {
        result.error = where(e.mark) + ": " + e.message;
    } catch (const YAML::ParserException& e) {
        YAML::Mark mark = e.mark;
        const std::string message = yaml_syntax_message(e, text, mark);
        result.error = where(mark) + ": " + message;
    } catch (const YAML::Exception& e) {
        result.error = where(e.mark) + ": " + e.msg;
    } catch (const std::exception& e) {
        // Anything else (running out of memory on an absurd source): still one line.
        result.error = options.file_name + ": " + e.what();
    }
    // Quoted text from the source may hold line breaks; the message stays one line.
    for (size_t at = result.error.find('\n'); at != std::string::npos; at = result.error.find('\n', at))
        result.error.replace(at, 1, "\\n");
    return result;
}

CompileResult compile_song_file(const std::string& path, SourceOverrides overrides) {
    std::string why;
    const auto bytes = read_file_bytes(path, &why);
    if (!bytes) {
        CompileResult result;
        result.error = input_name(path) + ": cannot be read: " + why;
        return result;
    }
    SourceOptions options;
    options.file_name = input_name(path);
    // Bank files resolve next to the source, or against "." when the path has no directory.
    options.base_dir = std::filesystem::path(path).parent_path().string();
    if (options.base_dir.empty()) options.base_dir = ".";
    options.overrides = std::move(overrides);
    return compile_song_source(std::string(bytes->begin(), bytes->end()), options);
}

}  // namespace auralith::authoring
