// The song source compiler's own parts: node definitions before layout, and the compiler.
#pragma once

#include <yaml-cpp/yaml.h>

#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "general_midi_placement.h"
#include "node_schema.h"
#include "source_internal.h"

namespace auralith::authoring::detail {

constexpr int kFixedNodes = 33;  // the root, 16 channel outputs, 16 instrument sums
constexpr int kFirstChannel = 1;
constexpr int kFirstSum = 17;

inline uint32_t float_bits(float value) {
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
    std::string what = "input";  // how messages name it: the key it is written under
};

struct NodeDef {
    std::string name;
    int kind = -1;  // -1: raw words that belong to no node
    bool shared = true;
    bool sharing_written = false;  // `per_voice` given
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
    // An instrument set for placing (see general_midi_source.h): its
    // instruments, nodes and master, with names left for the placed song.
    CompiledSet compile_set(const YAML::Node& top);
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
    // Each instrument as read, and the defs of `nodes`, for compile_set.
    struct ReadInstrument {
        std::string name;
        std::vector<int> layers, voice;
        std::vector<bool> layer_named;
    };
    std::vector<ReadInstrument> read_instruments_;
    std::vector<int> node_section_;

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
    void check_notes_heard(const CollectedEvents& events);
    std::optional<uint64_t> read_length(const YAML::Node& top);
    void name_def(int def, const std::string& name, const YAML::Node& at);
    uint32_t encode_field(const ParamField& field, const YAML::Node& value);
    GraphInput set_input(const InputSpec& wanted, const NodeDef& owner, size_t input,
                         const std::map<int, uint32_t>& placed);
    Ref resolve(const InputSpec& wanted, const std::vector<uint32_t>& def_words, const NodeDef& owner, size_t input);
    float input_constant(const YAML::Node& node, const std::string& what, const NodeDef& owner, size_t input);
    Ref literal_ref(float value);
    Ref stereo_ref(float left, float right);
    std::vector<uint8_t> read_bank(const YAML::Node& top);
};

inline InputSpec source_input(const YAML::Node& node, std::string what) {
    return {InputSpec::Type::Source, std::make_shared<const YAML::Node>(node), 0.0f, -1, std::move(what)};
}
inline InputSpec literal_input(float value) { return {InputSpec::Type::Literal, {}, value, -1}; }
inline InputSpec def_input(int def) { return {InputSpec::Type::Def, {}, 0.0f, def}; }

// A constant as written (see parse_constant), or a message naming the node.
float constant_of(const YAML::Node& node, const std::string& what);

}  // namespace auralith::authoring::detail
