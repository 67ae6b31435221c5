// The decompiler: a song image back to song source that compiles to the same bytes.
#include "song_decompile.h"

#include <cstring>
#include <map>
#include <set>
#include <sstream>

#include "node_schema.h"
#include "song_source.h"
#include "source_values.h"
#include "song/song_file.h"

namespace auralith::authoring {

namespace {

// Word where the chain of sixteen instrument Sums begins; discover() walks it Sum by Sum, so a
// node area that ends before this word plus one header word per Sum cannot hold them.
constexpr uint32_t kFirstSumWord = 51;

struct Failure {
    std::string message;
};

[[noreturn]] void refuse(const std::string& message) { throw Failure{message}; }

// Joins two 16-bit words, low half first, into a bit pattern and copies it into a float, so
// negative zero and NaN payloads come through unchanged; w + 1 must be inside words.
float float_at(const std::vector<uint16_t>& words, uint32_t w) {
    const uint32_t bits = uint32_t{words[w]} | (uint32_t{words[w + 1]} << 16);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The same low-first join as float_at, kept as raw bits so constants compare exactly: comparing
// floats would treat 0 and -0 as equal and never match a NaN with itself.
uint32_t bits_at(const std::vector<uint16_t>& words, uint32_t w) {
    return uint32_t{words[w]} | (uint32_t{words[w + 1]} << 16);
}

// Prefix for generated node names; any kind not listed falls back to "node". The word is added
// later (kind 9 at word 120 becomes filter_120), so names stay unique even when two kinds share
// the fallback.
std::string kind_prefix(int kind) {
    switch (kind) {
        case 0: return "mul";
        case 2: return "sum";
        case 3: return "layer";
        case 4: return "voice_out";
        case 5: return "env";
        case 6: return "lfo";
        case 7: return "osc";
        case 8: return "noise";
        case 9: return "filter";
        case 12: return "drive";
        case 13: return "pan";
        case 15: return "gain";
        case 17: return "add";
        case 20: return "xfade";
        case 21: return "mix";
        case 27: return "active";
        case 29: return "ctl";
        case 30: return "shaper";
        case 31: return "crossmix";
        case 32: return "delay";
        case 33: return "echo";
        case 34: return "dc";
        case 35: return "random";
        case 36: return "reverb";
        case 38: return "comp";
        case 42: return "sampler";
        case 43: return "svf";
        case 52: return "wave";
        case 65: return "v_increment";
        case 66: return "v_note";
        case 67: return "v_velocity";
        case 68: return "v_trigger";
        case 69: return "v_gate";
        case 70: return "v_reserved";
        default: return "node";
    }
}

// Plain when YAML reads it back as the same text, quoted otherwise.
std::string scalar(const std::string& text) {
    // Empty text never counts as plain and is always quoted; otherwise only letters, digits and
    // the characters _ . - + # keep a value unquoted.
    bool plain = !text.empty();
    for (char c : text)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '.' && c != '-' && c != '+' && c != '#')
            plain = false;
    return plain ? text : yaml_quote(text);
}

// One node found by the walk. kind comes from the schema, input_count and the flags from the
// header word, param_words from the schema. end() is the first word past the header, inputs and
// parameters: a node at word 100 with 3 inputs and 2 parameter words ends at 106.
struct NodeInfo {
    uint32_t word;
    int kind;
    int input_count;
    int param_words;
    bool shared;
    bool bit7;
    std::string name;
    uint32_t end() const { return word + 1 + static_cast<uint32_t>(input_count + param_words); }
};

class Decompiler {
public:
    Decompiler(const SongImage& song, const DecompileOptions& options) : song_(song), options_(options) {}
    std::string run(bool list_constants);

private:
    const SongImage& song_;
    const DecompileOptions& options_;
    // Every node reachable from the root, channel outputs and Sums, keyed by header word; the
    // ordered map lets run() step through the node area in word order and find gaps with
    // lower_bound.
    std::map<uint32_t, NodeInfo> nodes_;
    // Header word of each channel's instrument Sum, indexed by channel number.
    std::vector<uint32_t> sum_words_;
    // First word past the sixteenth Sum; the nodes section starts here, or after the mixer when
    // auto_mixer_ is set.
    uint32_t chain_end_ = 0;
    // Set when the mixer after the Sums matches the one the compiler adds itself, so the source
    // can leave out both master.mix and the mixer node.
    bool auto_mixer_ = false;
    // Names have the form k_<word> and go only to the second and later copies of a value, because
    // a literal in the source always resolves to the first copy.
    std::map<uint32_t, std::string> constant_names_;  // word of a slot that needs a name

    uint32_t fcw() const { return song_.first_constant_word; }
    void discover();
    void visit(uint32_t w, std::vector<uint32_t>& pending);
    std::string ref(uint32_t w);
    bool is_literal_default(uint32_t w, float value);
    void write_node(std::ostringstream& out, const NodeInfo& n);
    void write_constants(std::ostringstream& out);
    void write_arp_area(std::ostringstream& out);
    void write_tracks(std::ostringstream& out);
};

// Records the node at w and queues it so its inputs are walked later. A word at or past fcw() is a
// constant reference and must land on the start of a slot: with fcw() 200 and the stereo area at
// 210, word 203 is refused and word 214 is accepted.
void Decompiler::visit(uint32_t w, std::vector<uint32_t>& pending) {
    if (w >= fcw()) {
        if (w >= song_.total_words) refuse("an input names word " + std::to_string(w) + ", past the constants");
        if (w < song_.first_stereo_word ? (w - fcw()) % 2 != 0 : (w - song_.first_stereo_word) % 4 != 0)
            refuse("an input names word " + std::to_string(w) + ", inside a constant");
        return;
    }
    // A node already recorded is not queued again, which also ends the walk on cycles in the
    // graph.
    if (nodes_.count(w)) return;
    const uint16_t word = song_.words[w];
    // The parameter word count comes only from the schema, so a kind without one cannot be sized
    // and is refused.
    const KindSchema* schema = schema_of(node_kind(word));
    if (schema == nullptr)
        refuse("the node at word " + std::to_string(w) + " has kind " + std::to_string(node_kind(word)) +
               ", which names no node kind");
    NodeInfo n{w, schema->kind, node_input_count(word), schema->param_words, node_shared(word), (word & 0x80) != 0, ""};
    // Refused because the compiler rejects any node with more than 16 inputs, so no source could
    // give this header back.
    if (n.input_count > 16) refuse("the node at word " + std::to_string(w) + " has more than 16 inputs");
    // A node whose words would reach the constants has no place in the source's node area.
    if (n.end() > fcw()) refuse("the node at word " + std::to_string(w) + " runs into the constants");
    nodes_[w] = n;
    pending.push_back(w);
}

// Checks the image's word counts, walks the graph from the fixed nodes, checks that those nodes
// have the form the compiler gives them and that no nodes overlap, detects the compiler's own
// mixer, and names every node and every repeated constant. Each failure throws Failure.
void Decompiler::discover() {
    const auto& words = song_.words;
    if (song_.first_constant_word > song_.first_stereo_word || song_.first_stereo_word > song_.total_words ||
        song_.total_words > words.size())
        refuse("the word counts are out of order or past the words");
    // A mono constant takes 2 words and a stereo one 4, so each area must be a whole multiple of
    // its slot size.
    if ((song_.first_stereo_word - fcw()) % 2 != 0 || (song_.total_words - song_.first_stereo_word) % 4 != 0)
        refuse("the constant areas do not hold whole constants");
    if (fcw() < kFirstSumWord + 16) refuse("the node area is too short for the root, channels and instruments");

    std::vector<uint32_t> pending;
    // Only the root, the 16 channel outputs and the 16 Sums are seeded. Everything else is found
    // through their inputs, so a node nothing refers to stays out of nodes_ and run() writes its
    // words as a raw run.
    visit(0, pending);
    for (int c = 0; c < 16; ++c) visit(channel_word(c), pending);
    // The Sums sit back to back, each one header plus its inputs: Sum 0 at 51 with 2 inputs puts
    // Sum 1 at 54. Each size is read from words[s], which is why s is checked against fcw() before
    // it is used.
    uint32_t s = kFirstSumWord;
    for (int c = 0; c < 16; ++c) {
        if (s >= fcw()) refuse("the instrument of channel " + std::to_string(c) + " lies past the node area");
        visit(s, pending);
        sum_words_.push_back(s);
        s += 1 + static_cast<uint32_t>(node_input_count(words[s]));
    }
    chain_end_ = s;
    // Pending is a stack, so the walk is depth-first; the order does not matter, because nodes_ is
    // sorted by word anyway.
    while (!pending.empty()) {
        const NodeInfo n = nodes_.at(pending.back());
        pending.pop_back();
        for (int i = 0; i < n.input_count; ++i) visit(words[n.word + 1 + static_cast<uint32_t>(i)], pending);
    }

    // The fixed nodes, as the source writes them.
    const NodeInfo& root = nodes_.at(0);
    // The compiler writes the root as shared with two inputs (mix and volume) and accepts only
    // kinds without parameter words for it, so no other root can be written as source.
    if (root.input_count != 2 || root.param_words != 0 || !root.shared)
        refuse("the root is not a shared node with two inputs");
    // Each channel output must be a shared kind 1 with output and volume inputs, and each Sum a
    // shared kind 2, matching the fixed nodes the compiler sets up.
    for (int c = 0; c < 16; ++c) {
        const NodeInfo& ch = nodes_.at(channel_word(c));
        if (ch.kind != 1 || ch.input_count != 2 || !ch.shared)
            refuse("word " + std::to_string(channel_word(c)) + " is not a shared ChannelOutput with two inputs");
        const NodeInfo& sum = nodes_.at(sum_words_[static_cast<size_t>(c)]);
        if (sum.kind != 2 || !sum.shared)
            refuse("word " + std::to_string(sum.word) + " is not the shared Sum of channel " + std::to_string(c));
    }
    // In word order, each node must start at or after the end of the one before: a node ending at
    // 104 followed by one starting at 102 is refused, since the source lays nodes out one after
    // another.
    uint32_t previous_end = 0;
    for (const auto& [w, n] : nodes_) {
        if (w < previous_end) refuse("the nodes at word " + std::to_string(w) + " and before it overlap");
        previous_end = n.end();
    }

    // The mixer the compiler makes when the source names none.
    const uint32_t mix = words[1];
    // These checks follow what finish_fixed_nodes builds: a kind 21 node placed right after the
    // Sums, whose inputs are the channel outputs 0 to 15 in order. Only when every check holds can
    // run() leave the mixer out and still compile to the same words.
    auto_mixer_ = root.kind == 0 && !root.bit7 && mix == chain_end_ && nodes_.count(mix);
    if (auto_mixer_) {
        const NodeInfo& m = nodes_.at(mix);
        auto_mixer_ = m.kind == 21 && m.shared && !m.bit7 && m.input_count == 16;
        for (int c = 0; auto_mixer_ && c < 16; ++c) auto_mixer_ = words[mix + 1 + static_cast<uint32_t>(c)] == channel_word(c);
    }

    // Every node first gets prefix_word. The fixed nodes and the mixer are then renamed to the
    // names the compiler gives them, so references to them in the source resolve to the same
    // words.
    for (auto& [w, n] : nodes_) n.name = kind_prefix(n.kind) + "_" + std::to_string(w);
    nodes_.at(0).name = "root";
    for (int c = 0; c < 16; ++c) {
        nodes_.at(channel_word(c)).name = "channel_" + std::to_string(c);
        nodes_.at(sum_words_[static_cast<size_t>(c)]).name = "instrument_" + std::to_string(c);
    }
    if (auto_mixer_) nodes_.at(mix).name = "mixer";

    // Constant slots that a literal would not find: a later copy of a value.
    std::set<uint32_t> mono_seen, stereo_seen;
    std::set<std::pair<uint32_t, uint32_t>> pairs_seen;
    for (uint32_t w = fcw(); w < song_.first_stereo_word; w += 2)
        if (!mono_seen.insert(bits_at(words, w)).second) constant_names_[w] = "k_" + std::to_string(w);
    for (uint32_t w = song_.first_stereo_word; w < song_.total_words; w += 4)
        if (!pairs_seen.insert({bits_at(words, w), bits_at(words, w + 2)}).second)
            constant_names_[w] = "k_" + std::to_string(w);
}

std::string Decompiler::ref(uint32_t w) {
    if (w < fcw()) return nodes_.at(w).name;
    const auto named = constant_names_.find(w);
    if (named != constant_names_.end()) return named->second;
    if (w < song_.first_stereo_word) return scalar(format_constant(float_at(song_.words, w)));
    // A stereo slot is written as [left, right], with the halves at w and w + 2.
    return "[" + scalar(format_constant(float_at(song_.words, w))) + ", " +
           scalar(format_constant(float_at(song_.words, w + 2))) + "]";
}

// True when an input left out would come back as the same word: the mono
// slot a literal of the default value finds first.
bool Decompiler::is_literal_default(uint32_t w, float value) {
    // Only an unnamed mono slot can be refilled by leaving the input out; node words, stereo slots
    // and named repeats cannot. Bits are compared, so -0 does not match a default of 0.
    if (w < fcw() || w >= song_.first_stereo_word || constant_names_.count(w)) return false;
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits_at(song_.words, w) == bits;
}

// Turns a field's stored code back into source text. Voices stores count minus one, Stages stores
// 0 for one stage and n for 2n stages, and Polyphony stores a right shift of 64: Polyphony code 2
// writes 16, and Stages code 3 writes 6.
std::string field_text(const ParamField& f, uint32_t code) {
    switch (f.type) {
        case FieldType::Number:
        case FieldType::Pattern: return std::to_string(code);
        case FieldType::Note: return scalar(note_name(static_cast<int>(code)));
        case FieldType::Choice:
            // A code past the choices list, or one naming an empty choice, falls back to the plain
            // number.
            if (code < f.choices.size() && !f.choices[code].empty()) return std::string(f.choices[code]);
            return std::to_string(code);
        case FieldType::Voices: return std::to_string(code + 1);
        case FieldType::Stages: return std::to_string(code == 0 ? 1 : code * 2);
        case FieldType::Polyphony: return std::to_string(64 >> code);
        case FieldType::OutputSet: {
            std::string list;
            // Each of the low four bits adds its choice name: code 5 lists choices 0 and 2.
            for (uint32_t i = 0; i < 4; ++i)
                if (code & (1u << i)) list += (list.empty() ? "" : ", ") + std::string(f.choices[i]);
            return "[" + list + "]";
        }
        // Flag fields are gathered by write_node into a single flags list and never reach this
        // function.
        case FieldType::Flag: break;
    }
    return {};
}

// Inputs are written by name when their count matches the schema's named inputs, and as a plain
// list otherwise. Parameter words are split into fields; default fields are left out, and bits no
// field covers are kept under bits, so every parameter bit comes back.
void Decompiler::write_node(std::ostringstream& out, const NodeInfo& n) {
    const KindSchema& schema = *schema_of(n.kind);
    const auto& words = song_.words;
    out << "  - name: " << n.name << "\n    kind: " << schema.name << "\n";
    // Written only for non-shared nodes, because the nodes section is read with shared as its
    // default.
    if (!n.shared) out << "    per_voice: true\n";
    if (n.bit7) out << "    bit7: true\n";
    const uint32_t first_input = n.word + 1;
    const bool named = !schema.variadic && static_cast<size_t>(n.input_count) == schema.inputs.size();
    if (named) {
        for (size_t i = 0; i < schema.inputs.size(); ++i) {
            const InputName& in = schema.inputs[i];
            const uint32_t w = words[first_input + i];
            // An input holding its literal default is left out, and the compiler fills it back in;
            // is_literal_default ensures the refill lands on the same slot.
            if (in.default_value && is_literal_default(w, *in.default_value)) continue;
            if (in.name == "detector" && w == words[first_input]) continue;
            out << "    " << in.name << ": " << ref(w) << "\n";
        }
    } else if (n.input_count > 0 || !schema.variadic) {
        out << "    inputs: [";
        for (int i = 0; i < n.input_count; ++i) out << (i ? ", " : "") << ref(words[first_input + static_cast<uint32_t>(i)]);
        out << "]\n";
    }
    if (schema.param_words == 0) return;
    const uint32_t params = first_input + static_cast<uint32_t>(n.input_count);
    // One or two parameter words make a 16- or 32-bit value, low word first.
    uint32_t value = words[params];
    if (schema.param_words == 2) value |= uint32_t{words[params + 1]} << 16;
    std::string flags;
    for (const ParamField& f : schema.fields) {
        // The shift and mask are done in 64 bits so that a 32-bit-wide field's mask does not
        // overflow. With shift 4 and 3 bits on 0x75, the code is (0x75 >> 4) & 7 = 7.
        const uint32_t code = static_cast<uint32_t>((uint64_t{value} >> f.shift) & ((uint64_t{1} << f.bits) - 1));
        if (f.type == FieldType::Flag) {
            if (code) flags += (flags.empty() ? "" : ", ") + std::string(f.key);
            continue;
        }
        // Zero is the default code, except for a Note field keyed key_high, whose default is 127.
        const bool is_default = f.type == FieldType::Note && f.key == "key_high" ? code == 127 : code == 0;
        if (!is_default) out << "    " << f.key << ": " << field_text(f, code) << "\n";
    }
    if (!flags.empty()) out << "    flags: [" << flags << "]\n";
    // Bits outside the schema's described fields are written as hex, so an image with stray bits
    // still compiles to the same parameter words.
    const uint32_t rest = value & ~described_bits(schema);
    if (rest != 0) {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "0x%X", rest);
        out << "    bits: " << buffer << "\n";
    }
}

// Writes every mono and stereo slot in word order, so the constant tables are given in full
// instead of built by first use. Named slots become {name, value} maps, which the names ref()
// writes refer to.
void Decompiler::write_constants(std::ostringstream& out) {
    auto entry = [&](uint32_t w, const std::string& value) {
        const auto named = constant_names_.find(w);
        if (named == constant_names_.end()) return value;
        return "{name: " + named->second + ", value: " + value + "}";
    };
    out << "constants:\n  mono: [";
    for (uint32_t w = fcw(); w < song_.first_stereo_word; w += 2)
        out << (w == fcw() ? "" : ", ") << entry(w, scalar(format_constant(float_at(song_.words, w))));
    out << "]\n  stereo: [";
    for (uint32_t w = song_.first_stereo_word; w < song_.total_words; w += 4)
        out << (w == song_.first_stereo_word ? "" : ", ")
            << entry(w, "[" + scalar(format_constant(float_at(song_.words, w))) + ", " +
                            scalar(format_constant(float_at(song_.words, w + 2))) + "]");
    out << "]\n";
}

// A step word of 0 is a rest written as "_". Otherwise the top byte is velocity, bits 6 and 7 pick
// the gate text, and the low six bits hold transpose plus 32. 0x6460 gives "100", and 0x64A1 gives
// velocity 100, transpose +1, gate code 2: "100:+1:1.5".
std::string step_token(uint16_t s) {
    if (s == 0) return "_";
    static const char* kGates[4] = {"3", "2", "1.5", "1"};
    const int velocity = s >> 8, gate = (s >> 6) & 3, transpose = (s & 63) - 32;
    std::string token = std::to_string(velocity);
    // A transpose of 0 is still written when the gate is not code 1, so the gate always stays the
    // third field.
    if (transpose != 0 || gate != 1) token += ":" + std::string(transpose > 0 ? "+" : "") + std::to_string(transpose);
    if (gate != 1) token += std::string(":") + kGates[gate];
    return token;
}

// Words past total_words form the arp area: one lead word, then 33-word patterns (a loop word and
// 32 steps), then any leftover words. With 70 words past total_words there are (70 - 1) / 33 = 2
// patterns and 3 trailing words.
void Decompiler::write_arp_area(std::ostringstream& out) {
    const auto& words = song_.words;
    const size_t total = song_.total_words;
    if (words.size() <= total) return;
    const size_t patterns = (words.size() - total - 1) / 33;
    // The compiler writes 1 as the lead word when none is given, so the lead word is written only
    // when it differs from 1, or when it is the whole area and is needed to make the area exist at
    // all.
    if (words[total] != 1 || (patterns == 0 && words.size() == total + 1)) out << "arp_lead_word: " << words[total] << "\n";
    if (patterns > 0) {
        out << "arp_patterns:\n";
        for (size_t p = 0; p < patterns; ++p) {
            const size_t base = total + 1 + 33 * p;
            size_t period = 1;
            while (period < 32) {
                bool repeats = true;
                for (size_t i = period; i < 32 && repeats; ++i) repeats = words[base + 1 + i] == words[base + 1 + i % period];
                if (repeats) break;
                period *= 2;
            }
            out << "  - loop: " << words[base] << "\n    steps: \"";
            for (size_t i = 0; i < period; ++i) out << (i ? " " : "") << step_token(words[base + 1 + i]);
            out << "\"\n";
        }
    }
    // Words after the last whole pattern are kept as a list so the area's length comes back.
    const size_t trailing = total + 1 + 33 * patterns;
    if (trailing < words.size()) {
        out << "arp_trailing_words: [";
        for (size_t i = trailing; i < words.size(); ++i) out << (i == trailing ? "" : ", ") << words[i];
        out << "]\n";
    }
}

// Each track is a 4-byte little-endian header followed by its events stored as planes of one byte
// per event. The tick takes the first three planes, low byte first, then comes the value plane,
// and note_on also has a velocity plane. A track that would run past the bytes is refused.
void Decompiler::write_tracks(std::ostringstream& out) {
    const std::vector<uint8_t> bytes = decode_events(song_.sequence.coded);
    size_t pos = 0;
    bool first = true;
    while (pos + 4 <= bytes.size()) {
        const uint32_t header = uint32_t{bytes[pos]} | (uint32_t{bytes[pos + 1]} << 8) | (uint32_t{bytes[pos + 2]} << 16) |
                                (uint32_t{bytes[pos + 3]} << 24);
        // The end marker stops the read; any bytes after it are kept below as hex.
        if (header == kEndMarker) break;
        const TrackHeader h = split_track_header(header);
        const size_t planes = track_planes(h.kind);
        if (pos + 4 + planes * h.event_count > bytes.size())
            refuse("the track at event byte " + std::to_string(pos) + " runs past the event bytes");
        if (first) out << "tracks:\n";
        first = false;
        // Kinds without a name are written as their number.
        const char* kind = h.kind == 0 ? "note_off" : h.kind == 1 ? "note_on" : h.kind == 3 ? "controller" : nullptr;
        out << "  - kind: " << (kind ? kind : std::to_string(h.kind)) << "\n    channel: " << h.channel << "\n";
        if (h.controller != 0) out << "    controller: " << h.controller << "\n";
        out << "    events: [";
        const size_t n = h.event_count;
        const uint8_t* p = &bytes[pos + 4];
        for (size_t i = 0; i < n; ++i) {
            const uint32_t tick = uint32_t{p[i]} | (uint32_t{p[n + i]} << 8) | (uint32_t{p[2 * n + i]} << 16);
            // With more than 8 events, every eighth event starts a new indented line; shorter
            // lists stay on one line.
            out << (i ? "," : "") << (i % 8 == 0 && n > 8 ? "\n      " : (i ? " " : "")) << "[" << tick << ", ";
            out << (h.kind == 3 ? std::to_string(p[3 * n + i]) : scalar(note_name(p[3 * n + i])));
            if (h.kind == 1) out << ", " << int{p[4 * n + i]};
            out << "]";
        }
        out << "]\n";
        pos += 4 + planes * n;
    }
    // Bytes that are not part of any whole track are written as hex so the event data comes back
    // intact.
    if (pos < bytes.size())
        out << "unread_event_bytes: \"" << hex_bytes(std::vector<uint8_t>(bytes.begin() + static_cast<long>(pos), bytes.end()))
            << "\"\n";
}

std::string Decompiler::run(bool list_constants) {
    // Skips discovery on the second call, because nodes_ is already filled.
    if (nodes_.empty()) discover();
    std::ostringstream out;
    const auto& words = song_.words;
    // Empty text is left out, matching the compiler's default of empty. Text that is not valid
    // UTF-8 is written as hex under key_bytes, which the compiler reads back byte for byte.
    auto text_field = [&](const char* key, const std::string& text) {
        if (text.empty()) return;
        if (valid_utf8(text)) out << key << ": " << yaml_quote(text) << "\n";
        else out << key << "_bytes: \"" << hex_bytes(std::vector<uint8_t>(text.begin(), text.end())) << "\"\n";
    };
    out << "# Decompiled song: every node in word order, so that it compiles to the same bytes.\n";
    text_field("title", song_.title);
    text_field("author", song_.author);
    out << "tempo: " << scalar(format_constant(song_.sequence.tempo)) << "\n";
    out << "samples_per_tick: " << song_.sequence.samples_per_tick << "\n";
    out << "length_frames: " << song_.sequence.song_length << "\n\n";

    const NodeInfo& root = nodes_.at(0);
    out << "master:\n";
    // The kind is written only when it is not 0, the kind the compiler gives the root when master
    // names none.
    if (root.kind != 0) out << "  kind: " << schema_of(root.kind)->name << "\n";
    if (root.bit7) out << "  bit7: true\n";
    // Naming a mix turns off the compiler's own mixer, so mix is written only when that mixer was
    // not detected.
    if (!auto_mixer_) out << "  mix: " << ref(words[1]) << "\n";
    out << "  volume: " << ref(words[2]) << "\n\n";

    bool any_channel = false;
    for (int c = 0; c < 16; ++c) {
        const NodeInfo& ch = nodes_.at(channel_word(c));
        const NodeInfo& sum = nodes_.at(sum_words_[static_cast<size_t>(c)]);
        const uint32_t output = words[ch.word + 1], volume = words[ch.word + 2];
        // The compiler's defaults are an output taken straight from the Sum and a volume equal to
        // the literal 1.0 in its first matching slot.
        const bool plain_output = output == sum.word, plain_volume = is_literal_default(volume, 1.0f);
        // A channel with no layers, default output and volume, and no bit7 on either node is left
        // out completely.
        if (sum.input_count == 0 && plain_output && plain_volume && !ch.bit7 && !sum.bit7) continue;
        if (!any_channel) out << "channels:\n";
        any_channel = true;
        out << "  - channel: " << c << "\n";
        if (sum.input_count > 0) {
            out << "    layers: [";
            for (int i = 0; i < sum.input_count; ++i) out << (i ? ", " : "") << ref(words[sum.word + 1 + static_cast<uint32_t>(i)]);
            out << "]\n";
        }
        if (!plain_output) out << "    output: " << ref(output) << "\n";
        if (!plain_volume) out << "    volume: " << ref(volume) << "\n";
        if (ch.bit7) out << "    bit7: true\n";
        if (sum.bit7) out << "    instrument_bit7: true\n";
    }
    if (any_channel) out << "\n";

    // Every word after the instrument sums: nodes, and runs of words no node owns.
    std::ostringstream nodes;
    // Nodes are written from the end of the Sums, skipping the mixer that the compiler will place
    // there on its own.
    uint32_t w = chain_end_;
    if (auto_mixer_) w = nodes_.at(chain_end_).end();
    while (w < fcw()) {
        const auto found = nodes_.find(w);
        if (found != nodes_.end()) {
            write_node(nodes, found->second);
            w = found->second.end();
            continue;
        }
        // A word where no reachable node starts begins a raw run up to the next known node, or up
        // to the constants, written as a words entry.
        const auto next = nodes_.lower_bound(w);
        const uint32_t end = next == nodes_.end() ? fcw() : next->first;
        nodes << "  - words: [";
        for (uint32_t i = w; i < end; ++i) nodes << (i == w ? "" : ", ") << words[i];
        nodes << "]\n";
        w = end;
    }
    // The nodes section is written only when there is a node or raw word after the fixed nodes.
    if (!nodes.str().empty()) out << "nodes:\n" << nodes.str() << "\n";
    if (list_constants) write_constants(out);
    write_arp_area(out);
    write_tracks(out);
    // The bank goes out either as a file name, which the caller writes, or inline as base64 in
    // 76-character lines.
    if (!song_.bank.empty()) {
        if (!options_.bank_file_name.empty()) {
            out << "bank_file: " << yaml_quote(options_.bank_file_name) << "\n";
        } else {
            const std::string text = base64_encode(song_.bank);
            out << "bank_base64: |\n";
            for (size_t i = 0; i < text.size(); i += 76) out << "  " << text.substr(i, 76) << "\n";
        }
    }
    return out.str();
}

// Tempo is compared by its bytes, so a NaN tempo matches itself and 0 does not match -0.
bool same_image(const SongImage& a, const SongImage& b) {
    return a.first_constant_word == b.first_constant_word && a.first_stereo_word == b.first_stereo_word &&
           a.total_words == b.total_words && a.words == b.words && a.sequence.coded == b.sequence.coded &&
           std::memcmp(&a.sequence.tempo, &b.sequence.tempo, sizeof(float)) == 0 &&
           a.sequence.song_length == b.sequence.song_length &&
           a.sequence.samples_per_tick == b.sequence.samples_per_tick && a.title == b.title && a.author == b.author &&
           a.bank == b.bank;
}

}  // namespace

// First tries source without a constants list. Each attempt is compiled back and accepted only
// when every field matches the image; then a second attempt lists the constants. If both fail, the
// error from the second attempt is the one returned.
DecompileResult decompile_song(const SongImage& song, const DecompileOptions& options) {
    DecompileResult result;
    try {
        Decompiler decompiler(song, options);
        SourceOptions check;
        check.file_name = "<decompiled>";
        // Any bank_file path reads back the image's own bank, so the round trip needs no file on
        // disk.
        check.read_file = [&](const std::string&) { return std::optional<std::vector<uint8_t>>(song.bank); };
        // The constants are listed only when the compiler's own placement
        // (first use, one slot per value) would not give the same words.
        for (bool list_constants : {false, true}) {
            std::string text = decompiler.run(list_constants);
            const CompileResult back = compile_song_source(text, check);
            if (back.ok() && same_image(back.song, song)) {
                result.text = std::move(text);
                return result;
            }
            if (list_constants) {
                // A source that compiles but gives other bytes gets a different message than one
                // the compiler rejects.
                result.error = back.ok() ? "the song cannot be described exactly in song source"
                                         : "the song cannot be described in song source (" + back.error + ")";
            }
        }
    } catch (const Failure& f) {
        result.error = "the song cannot be described in song source: " + f.message;
    } catch (const std::exception& e) {
        result.error = std::string("the song cannot be decompiled: ") + e.what();
    }
    return result;
}

}  // namespace auralith::authoring
