// General MIDI sets as song sources: the `general_midi:` map, and the set compiled for placing its instruments.
#include "general_midi_source.h"

#include <map>
#include <set>

#include "file_bytes.h"
#include "source_compiler.h"
#include "source_keys.h"
#include "source_values.h"

namespace auralith::authoring {

namespace detail {

namespace {

std::string line_column(const YAML::Mark& mark) {
    return mark.is_null() ? std::string() : std::to_string(mark.line + 1) + ":" + std::to_string(mark.column + 1);
}

}  // namespace

// An input as the set writes it: node names stay names until the song the
// set's instruments are placed in; numbers, units and pairs become values.
GraphInput Compiler::set_input(const InputSpec& wanted, const NodeDef& owner, size_t input,
                               const std::map<int, uint32_t>& placed) {
    GraphInput out;
    switch (wanted.type) {
        // A number already turned into a value: it goes into `left` and keeps the default Mono
        // type.
        case InputSpec::Type::Literal:
            out.left = wanted.literal;
            return out;
        // A reference to a node definition becomes the index that `placed` gives it in the set's
        // node list. A definition that was never listed, in an instrument or in `nodes`, fails
        // here.
        case InputSpec::Type::Def: {
            const auto found = placed.find(wanted.def);
            if (found == placed.end()) fail(owner.mark, "the input of '" + owner.name + "' is no node of the set");
            out.type = GraphInput::Type::Node;
            out.index = found->second;
            return out;
        }
        // Raw YAML that is handled below: a pair, a name or a number with a unit.
        case InputSpec::Type::Source: break;
    }
    const YAML::Node& node = *wanted.source;
    if (node.IsSequence()) {
        // A stereo value must have exactly two items, and each becomes a constant on its own.
        if (node.size() != 2) fail(node, "a stereo value is [left, right]");
        out.type = GraphInput::Type::Stereo;
        out.left = input_constant(node[0], wanted.what + " (left)", owner, input);
        out.right = input_constant(node[1], wanted.what + " (right)", owner, input);
        return out;
    }
    if (!node.IsScalar()) fail(node, wanted.what + ": an input is a node name, a number or [left, right]");
    // A scalar that reads as a name is kept as text with its position. It is matched to a node or
    // named constant only when the song is placed.
    if (is_name(node.Scalar())) {
        out.type = GraphInput::Type::Name;
        out.name = node.Scalar();
        out.where = line_column(node.Mark());
        return out;
    }
    out.left = input_constant(node, wanted.what, owner, input);
    return out;
}

CompiledSet Compiler::compile_set(const YAML::Node& top) {
    if (!top.IsMap()) fail(top, "a song source is a map (title, tempo, instruments, channels, ...)");
    check_keys(top, keys::song, "the song");
    read_timing(top);
    read_patterns(top["arp_patterns"]);
    read_constants(top["constants"]);
    // The fixed nodes, for their names and the master; a placed song makes its own.
    defs_.resize(kFixedNodes);
    defs_[0].kind = static_cast<int>(NodeKind::Multiply);
    defs_[0].inputs = {InputSpec{}, literal_input(1.0f)};
    name_def(0, "root", YAML::Node());
    for (int c = 0; c < kChannelCount; ++c) name_def(kFirstChannel + c, "channel_" + std::to_string(c), YAML::Node());
    // The set's own channels, events and titles are the song's, not the set's: a placed song has its own.
    for (const auto& entry : top) {
        const std::string key = entry.first.Scalar();
        if (key == "instruments") read_instruments(entry.second);
        else if (key == "nodes") read_nodes(entry.second, true);
        else if (key == "master") read_master(entry.second);
    }

    CompiledSet set;
    std::map<int, uint32_t> placed;
    std::vector<int> listed;
    // Gives a definition the next position in `set.nodes` and records it in `placed`. `set_input`
    // uses that record to turn definition references into node indices.
    auto list = [&](int def) {
        placed[def] = static_cast<uint32_t>(listed.size());
        listed.push_back(def);
    };
    // Each instrument's nodes are contiguous, its layers first and then its voice. For example, 2
    // layers and 3 voice nodes starting at 5 give first 5, layers 2 and count 5, which is nodes 5
    // to 9.
    for (const ReadInstrument& inst : read_instruments_) {
        SetInstrument out;
        out.name = inst.name;
        out.first = static_cast<uint32_t>(listed.size());
        out.layers = static_cast<uint32_t>(inst.layers.size());
        out.count = static_cast<uint32_t>(inst.layers.size() + inst.voice.size());
        for (int def : inst.layers) list(def);
        for (int def : inst.voice) list(def);
        set.instruments.push_back(out);
    }
    // Shared nodes follow all the instruments, and `shared_nodes` records where each one landed.
    for (int def : node_section_) {
        set.shared_nodes.push_back(static_cast<uint32_t>(listed.size()));
        list(def);
    }
    // An unnamed layer of a named instrument is marked for automatic naming: 0 when it is the only
    // layer, else its position from 1, so the third of three layers gets 3. Such nodes keep no
    // name of their own.
    std::map<int, int> auto_layers;
    for (const ReadInstrument& inst : read_instruments_)
        for (size_t i = 0; i < inst.layers.size(); ++i)
            if (!inst.layer_named[i] && !inst.name.empty())
                auto_layers[inst.layers[i]] = inst.layers.size() == 1 ? 0 : static_cast<int>(i + 1);
    // This is a second pass because every definition must already be in `placed`. Otherwise an
    // input that refers to a node listed later could not be resolved.
    for (int id : listed) {
        const NodeDef& def = defs_[static_cast<size_t>(id)];
        if (def.inputs.size() > 16) fail(def.mark, "a node takes at most 16 inputs");
        SetNode node;
        const auto automatic = auto_layers.find(id);
        if (automatic != auto_layers.end()) node.auto_layer = automatic->second;
        else node.name = def.name;
        // A negative kind marks raw words. Such a node keeps the default kind and carries its raw
        // words as params.
        node.raw = def.kind < 0;
        if (!node.raw) node.kind = static_cast<NodeKind>(def.kind);
        node.shared = def.shared;
        node.sharing_written = def.sharing_written;
        node.bit7 = def.bit7;
        node.params = node.raw ? def.raw : def.params;
        for (size_t i = 0; i < def.inputs.size(); ++i) node.inputs.push_back(set_input(def.inputs[i], def, i, placed));
        set.nodes.push_back(std::move(node));
    }
    const NodeDef& root = defs_[0];
    set.root_kind = static_cast<NodeKind>(root.kind);
    set.root_bit7 = root.bit7;
    // With the automatic mixer the master mix stays empty, which means the sum of the channels.
    // Otherwise the root's first input is converted like any node input.
    if (!auto_mixer_) set.master_mix = set_input(root.inputs[0], root, 0, placed);
    set.master_volume = set_input(root.inputs[1], root, 1, placed);

    set.mono = mono_;
    set.stereo = stereo_;
    // Each name keeps its stereo flag and its slot in `mono` or `stereo`.
    for (const auto& [name, constant] : constant_names_) set.constant_names[name] = {constant.stereo, constant.index};
    // The area is written only when there are patterns or either key is given. It starts with the
    // lead word (1 by default), then holds every pattern's words in order, then the trailing
    // words, each at most 0xFFFF.
    if (!pattern_words_.empty() || top["arp_lead_word"] || top["arp_trailing_words"]) {
        set.arp_area.push_back(top["arp_lead_word"]
                                   ? static_cast<uint16_t>(unsigned_of(top["arp_lead_word"], "arp_lead_word", 0xFFFF))
                                   : uint16_t{1});
        for (const auto& p : pattern_words_) set.arp_area.insert(set.arp_area.end(), p.begin(), p.end());
        if (const YAML::Node trailing = top["arp_trailing_words"]) {
            if (!trailing.IsSequence()) fail(trailing, "arp_trailing_words is a list of words");
            for (const auto& t : trailing) set.arp_area.push_back(static_cast<uint16_t>(unsigned_of(t, "word", 0xFFFF)));
        }
    }
    set.tempo = timing_.tempo;
    set.samples_per_tick = timing_.samples_per_tick;
    set.bank = read_bank(top);
    return set;
}

}  // namespace detail

namespace {

// Returns a "line:column: " prefix, with its trailing space, or nothing when the node is undefined
// or has no position.
std::string where(const YAML::Node& node) {
    if (!node.IsDefined() || node.Mark().is_null()) return "";
    return std::to_string(node.Mark().line + 1) + ":" + std::to_string(node.Mark().column + 1) + ": ";
}

}  // namespace

std::string read_general_midi_map(const YAML::Node& top, GeneralMidiMap& map, bool& present) {
    const YAML::Node gm = top["general_midi"];
    // When there is no map, `present` is false and the result is empty; nothing else is checked.
    present = gm.IsDefined();
    if (!present) return {};
    if (!gm.IsMap() || !gm["programs"] || !gm["drums"])
        return where(gm) + "general_midi: a map of programs (128 instrument names) and drums (an instrument name)";
    const YAML::Node programs = gm["programs"];
    if (!programs.IsSequence() || programs.size() != 128)
        return where(programs) + "general_midi: programs lists 128 instrument names, program 0 first";
    // The names come straight from the YAML, so a program can be checked before anything is
    // compiled. Entries without a scalar name are skipped.
    std::set<std::string> instruments;
    if (top["instruments"] && top["instruments"].IsSequence())
        for (const auto& inst : top["instruments"])
            if (inst.IsMap() && inst["name"] && inst["name"].IsScalar()) instruments.insert(inst["name"].Scalar());
    // Writes `out` only when the item names a known instrument.
    auto name_of = [&](const YAML::Node& item, std::string& out) -> std::string {
        if (!item.IsScalar()) return where(item) + "general_midi: an instrument name is expected";
        if (!instruments.count(item.Scalar()))
            return where(item) + "general_midi: no instrument is named '" + item.Scalar() + "'";
        out = item.Scalar();
        return {};
    };
    // Stops at the first bad program, so `map` may be partly filled. The drums are checked last.
    for (size_t p = 0; p < 128; ++p)
        if (std::string e = name_of(programs[p], map.programs[p]); !e.empty()) return e;
    return name_of(gm["drums"], map.drums);
}

std::string compile_general_midi_set(const InstrumentSet& set, CompiledSet& out, bool& present) {
    // Cleared first, so any early return leaves it false.
    present = false;
    if (!set.ok()) return set.error;
    SourceOptions options;
    options.file_name = set.file_name;
    options.base_dir = set.base_dir;
    options.read_file = set.read_file;
    // A set that is no map at all is reported as its own compile reports it.
    auto plain_error = [&]() {
        const CompileResult plain = compile_song_source(set.text, options);
        return plain.ok() ? set.file_name + ": cannot be used as an instrument set" : plain.error;
    };
    YAML::Node top;
    try {
        // An already parsed tree is shared through `reset` instead of parsing the text again.
        if (set.parsed) top.reset(*set.parsed);
        else top = YAML::Load(set.text);
    } catch (const YAML::Exception&) {
        return plain_error();
    }
    if (!top.IsMap()) return plain_error();
    GeneralMidiMap map;
    if (const std::string error = read_general_midi_map(top, map, present); !error.empty())
        return set.file_name + ":" + error;
    // Without a map, `out` is left untouched and success is reported.
    if (!present) return {};
    std::string error;
    try {
        // A set that gives no reader reads from disk. The built-in set supplies its own reader.
        if (!options.read_file) options.read_file = [](const std::string& path) { return read_file_bytes(path); };
        detail::Compiler compiler(options);
        CompiledSet compiled = compiler.compile_set(top);
        compiled.file_name = set.file_name;
        // `emplace` keeps the first instrument of a repeated name.
        std::map<std::string, uint32_t> by_name;
        for (size_t i = 0; i < compiled.instruments.size(); ++i)
            by_name.emplace(compiled.instruments[i].name, static_cast<uint32_t>(i));
        // `at` throws `std::out_of_range` for a name with no compiled instrument, and the last
        // handler turns that into a message.
        for (size_t p = 0; p < 128; ++p) compiled.programs[p] = by_name.at(map.programs[p]);
        compiled.drums = by_name.at(map.drums);
        // `out` changes only when the whole compile succeeds.
        out = std::move(compiled);
    } catch (const detail::SourceError& e) {
        // The position is added, one-based, only when the error carries a mark.
        error = set.file_name + (e.mark.is_null() ? "" : ":" + std::to_string(e.mark.line + 1) + ":" +
                                                            std::to_string(e.mark.column + 1)) +
                ": " + e.message;
    } catch (const YAML::Exception& e) {
        error = set.file_name + ": " + e.msg;
    } catch (const std::exception& e) {
        error = set.file_name + ": " + e.what();
    }
    // Each newline becomes the two characters backslash and n, so the error stays one line. The
    // search resumes at the backslash, which is never a newline.
    for (size_t at = error.find('\n'); at != std::string::npos; at = error.find('\n', at)) error.replace(at, 1, "\\n");
    return error;
}

}  // namespace auralith::authoring
