// General MIDI songs made from a compiled instrument set: instrument copies per song channel, laid out as the song compiler lays out a source.
#include "general_midi_placement.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <stdexcept>

#include "midi_import.h"
#include "node_schema.h"
#include "song/song_file.h"
#include "source_values.h"

namespace auralith::authoring {

namespace {

// Thrown by fail anywhere in placement or layout and caught by place_general_midi_nodes and
// place_general_midi, which turn it into a message that starts with the set's file name.
struct PlacementError {
    std::string message;  // without the set's name
    std::string where;    // "line:column" in the set, when known
};

// Marked noreturn so callers can use it as the whole branch of a check. An empty `where` gives a
// message with no position.
[[noreturn]] void fail(std::string message, std::string where = {}) {
    throw PlacementError{std::move(message), std::move(where)};
}

// With file "gm.set", where "12:4" and message "x" this gives "gm.set:12:4: x"; with no where it
// gives "gm.set: x".
std::string placement_message(const CompiledSet& set, const PlacementError& e) {
    return set.file_name + (e.where.empty() ? "" : ":" + e.where) + ": " + e.message;
}

// The float's exact bit pattern, copied with memcpy. Constants are matched by bits rather than by
// value, so 0.0 and -0.0 get separate slots and a NaN matches an identical NaN.
uint32_t float_bits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The fixed head of every placed song: node 0 is the root, nodes 1 to 16 are the channel outputs,
// nodes 17 to 32 are the per-channel sums the layers feed, and index 33 is the first free node,
// where an automatic mixer goes.
constexpr int kRootNode = 0;
constexpr int kFirstChannelNode = 1;
constexpr int kFirstSumNode = 17;
constexpr int kFixedNodeCount = 33;

// Controller values arrive as value / 128: 128/127 makes 127 full scale.
constexpr float kFullScale = 1.0078740157480315f;

// An input that points at another node by its index in the placed list; lay_out turns the index
// into that node's word address.
GraphInput node_input(uint32_t index) {
    GraphInput in;
    in.type = GraphInput::Type::Node;
    in.index = index;
    return in;
}
// An input by name, resolved only in lay_out: first against the placed nodes' names, then against
// the set's named constants, failing if neither has it. The named node may therefore be added
// later in the list.
GraphInput name_input(std::string name) {
    GraphInput in;
    in.type = GraphInput::Type::Name;
    in.name = std::move(name);
    return in;
}
// A constant input carrying `value` in `left`; `type` stays at GraphInput's default.
GraphInput mono_input(float value) {
    GraphInput in;
    in.left = value;
    return in;
}

// Dereferences schema_of without a check; only the fixed kinds named in this file are passed here.
const KindSchema& schema(NodeKind kind) { return *schema_of(static_cast<int>(kind)); }

// A node by the input names of its kind: given inputs by name, the rest at
// their defaults; fields by name.
PlacedNode make_node(std::string name, NodeKind kind, const std::map<std::string_view, GraphInput>& given,
                     const std::map<std::string_view, uint32_t>& fields = {}) {
    // Inputs follow the schema's order: a given input replaces the one of that name, and the rest
    // take the schema default or 0. Given inputs whose names the kind lacks are ignored.
    const KindSchema& s = schema(kind);
    PlacedNode node;
    node.name = std::move(name);
    node.kind = kind;
    for (const InputName& in : s.inputs) {
        const auto found = given.find(in.name);
        node.inputs.push_back(found != given.end() ? found->second : mono_input(in.default_value.value_or(0.0f)));
    }
    uint32_t value = 0;
    // All fields are ORed into one 32-bit value at their shifts, unmasked. A Note field named
    // key_high that is not given is set to 127, so by default a layer's key range reaches the top
    // note.
    for (const ParamField& f : s.fields) {
        const auto found = fields.find(f.key);
        if (found != fields.end()) value |= found->second << f.shift;
        else if (f.type == FieldType::Note && f.key == "key_high") value |= 127u << f.shift;
    }
    // The packed value is split into 16-bit words, lowest first: bits 0 to 15 go into params[0]
    // and bits 16 to 31 into params[1].
    for (int i = 0; i < s.param_words; ++i) node.params.push_back(static_cast<uint16_t>(value >> (16 * i)));
    return node;
}

// A Controller node reading MIDI controller `number` on song `channel`. With no `scale`, the scale
// input keeps its schema default.
PlacedNode controller(std::string name, int channel, int number, std::optional<float> scale) {
    std::map<std::string_view, GraphInput> given;
    if (scale) given.emplace("scale", mono_input(*scale));
    return make_node(std::move(name), NodeKind::Controller, given,
                     {{"number", static_cast<uint32_t>(number)}, {"channel", static_cast<uint32_t>(channel)}});
}

// Points a Controller at a song channel, whatever channel the set wrote.
void set_controller_channel(PlacedNode& node, int channel) {
    // Rebuilds the first two param words into one 32-bit value, clears the channel field with a
    // mask of its width at its shift, writes the new channel and splits the value back. If the
    // field were 4 bits at shift 8, the mask would be 0x0F00 and channel 9 would become 0x0900. A
    // channel wider than the field is cut by the mask.
    for (const ParamField& f : schema(NodeKind::Controller).fields) {
        if (f.key != "channel") continue;
        uint32_t value = 0;
        for (size_t i = 0; i < node.params.size() && i < 2; ++i) value |= uint32_t{node.params[i]} << (16 * i);
        const uint32_t mask = ((uint32_t{1} << f.bits) - 1) << f.shift;
        value = (value & ~mask) | ((static_cast<uint32_t>(channel) << f.shift) & mask);
        for (size_t i = 0; i < node.params.size() && i < 2; ++i) node.params[i] = static_cast<uint16_t>(value >> (16 * i));
    }
}

// Kinds whose output is a function of their inputs and the channel's
// controllers alone: no state of their own, nothing read from the voice.
bool reads_no_voice(NodeKind kind) {
    // Only these seven kinds count as voice-free; every other kind keeps its nodes in each voice.
    switch (kind) {
        case NodeKind::Controller:
        case NodeKind::Multiply:
        case NodeKind::Gain:
        case NodeKind::Add:
        case NodeKind::Sum:
        case NodeKind::Mixer:
        case NodeKind::Crossfade:
            return true;
        default:
            return false;
    }
}

// The nodes of an instrument's voice that read nothing of the voice: its
// controllers (pitch bend, the mod wheel) and arithmetic on them, on shared
// nodes and on numbers, down to the pitch sums the oscillators read. Every
// voice of the channel would compute the same values from the same inputs,
// so as shared nodes they give the same bits once per sample instead of
// once per voice. The template roots stay. Set indexes.
std::set<uint32_t> channel_nodes_of(const CompiledSet& set, const SetInstrument& inst) {
    // Voice nodes are the set indexes from first+layers up to first+count; the layer nodes come
    // before them. A voice node moves only if it is named, not raw, not a root and of a voice-free
    // kind, and if each of its inputs is a constant, a name outside this voice, or the name of a
    // node already moved.
    std::set<uint32_t> moved;
    const uint32_t voice_first = inst.first + inst.layers, voice_end = inst.first + inst.count;
    // An instrument with only layers has nothing to move.
    if (voice_first == voice_end) return moved;
    std::set<std::string> voice_names, roots, moved_names;
    for (uint32_t i = voice_first; i < voice_end; ++i)
        if (!set.nodes[i].name.empty()) voice_names.insert(set.nodes[i].name);
    // The first voice node and every node a layer names as its first input are template roots, so
    // they never move even when their kind qualifies.
    roots.insert(set.nodes[voice_first].name);
    for (uint32_t i = inst.first; i < voice_first; ++i) {
        const SetNode& layer = set.nodes[i];
        if (!layer.inputs.empty() && layer.inputs[0].type == GraphInput::Type::Name) roots.insert(layer.inputs[0].name);
    }
    // Repeats whole passes until one moves nothing. A Multiply naming a Controller that sits after
    // it in the set moves one pass after that Controller does.
    for (bool more = true; more;) {
        more = false;
        for (uint32_t i = voice_first; i < voice_end; ++i) {
            const SetNode& node = set.nodes[i];
            if (node.name.empty() || node.raw || moved.count(i) || roots.count(node.name) || !reads_no_voice(node.kind))
                continue;
            const bool free = std::all_of(node.inputs.begin(), node.inputs.end(), [&](const GraphInput& in) {
                // An input by index always points into the voice, so a node holding one stays per
                // voice.
                if (in.type == GraphInput::Type::Node) return false;
                return in.type != GraphInput::Type::Name || !voice_names.count(in.name) || moved_names.count(in.name);
            });
            if (free) {
                moved.insert(i);
                moved_names.insert(node.name);
                more = true;
            }
        }
    }
    return moved;
}

// The song's events as tracks: controller tracks by channel, then
// controller; then each channel's note-offs and note-ons; each sorted by
// tick (keeping the given order within a tick) and cut at 65535 events.
struct Tracks {
    // Note-ons and note-offs are kept per channel. Controller changes are kept per channel and
    // then per controller number, and the map makes decoded_tracks emit controller numbers in
    // ascending order. `last_tick` is the largest tick of any event.
    std::array<std::vector<TrackEvent>, 16> offs, ons;
    std::array<std::map<int, std::vector<TrackEvent>>, 16> controls;
    uint32_t last_tick = 0;
};

// Ticks must fit in 24 bits, so the largest is 16777215.
constexpr uint32_t kMaxTick = 0xFFFFFF;
constexpr size_t kMaxEvents = 1000000;

// The first check keeps the product below 2^56, so it cannot overflow in 64 bits. With
// samples_per_tick 512, tick 8388607 gives 4294966784 frames and passes, but tick 8388608 fails.
void check_tick(uint64_t tick, uint32_t samples_per_tick) {
    if (tick > kMaxTick) fail("tick " + std::to_string(tick) + " is past the last tick a track can hold (16777215)");
    if (tick * samples_per_tick > 0xFFFFFFFFull)
        fail("tick " + std::to_string(tick) + " times samples_per_tick does not fit in 32 bits");
}

// Events are checked and sorted into lists here but not ordered; append_gathered sorts them. A
// note event stores the note number as its value, and a note-off stores velocity 0. The first
// failing check throws, so nothing is returned partly filled.
Tracks gather(const EventList& list, uint32_t samples_per_tick) {
    Tracks out;
    for (const EventList::Note& n : list.notes) {
        if (n.channel < 0 || n.channel > 15) fail("event channel " + std::to_string(n.channel) + " is outside 0 to 15");
        check_tick(n.tick, samples_per_tick);
        (n.on ? out.ons : out.offs)[static_cast<size_t>(n.channel)].push_back(
            {n.tick, static_cast<uint8_t>(n.note), static_cast<uint8_t>(n.on ? n.velocity : 0)});
        out.last_tick = std::max(out.last_tick, n.tick);
    }
    size_t count = 0;
    // Controller values up to 255 are accepted, not just 0 to 127.
    for (const EventList::Control& c : list.controls) {
        if (c.channel < 0 || c.channel > 15) fail("event channel " + std::to_string(c.channel) + " is outside 0 to 15");
        if (c.controller < 0 || c.controller > 127)
            fail("controller " + std::to_string(c.controller) + " is outside 0 to 127");
        if (c.value < 0 || c.value > 255) fail("controller value " + std::to_string(c.value) + " is outside 0 to 255");
        check_tick(c.tick, samples_per_tick);
        if (++count > kMaxEvents)
            fail("the song has more than " + std::to_string(kMaxEvents) + " notes and controller changes");
        out.controls[static_cast<size_t>(c.channel)][c.controller].push_back({c.tick, static_cast<uint8_t>(c.value), 0});
        out.last_tick = std::max(out.last_tick, c.tick);
    }
    return out;
}

// Sorts stably by tick, so events on the same tick keep the order they came in. The list is then
// cut into tracks of at most 65535 events: 140000 events make tracks of 65535, 65535 and 8930.
// Because the loop is do-while, an empty list still writes one empty track.
void append_gathered(std::vector<uint8_t>& out, uint32_t kind, uint32_t channel, uint32_t number,
                     std::vector<TrackEvent> events) {
    std::stable_sort(events.begin(), events.end(), [](const TrackEvent& a, const TrackEvent& b) { return a.tick < b.tick; });
    size_t i = 0;
    do {
        const size_t n = std::min<size_t>(0xFFFF, events.size() - i);
        append_track(out, kind, channel, number,
                     {events.begin() + static_cast<long>(i), events.begin() + static_cast<long>(i + n)});
        i += n;
    } while (i < events.size());
}

// Emits every controller track, channel 0 to 15 and controller number ascending within a channel,
// and then each channel's note-off track followed by its note-on track.
std::vector<uint8_t> decoded_tracks(const Tracks& t) {
    std::vector<uint8_t> out;
    for (uint32_t c = 0; c < 16; ++c)
        for (const auto& [number, list] : t.controls[c])
            append_gathered(out, static_cast<uint32_t>(TrackKind::Controller), c, static_cast<uint32_t>(number), list);
    for (uint32_t c = 0; c < 16; ++c) {
        // A channel with no notes writes no note tracks. A channel with only note-ons still writes
        // an empty note-off track, and one with only note-offs writes an empty note-on track.
        if (t.ons[c].empty() && t.offs[c].empty()) continue;
        append_gathered(out, static_cast<uint32_t>(TrackKind::NoteOff), c, 0, t.offs[c]);
        append_gathered(out, static_cast<uint32_t>(TrackKind::NoteOn), c, 0, t.ons[c]);
    }
    return out;
}

// Notes that no layer takes make no sound: said once per channel.
void check_notes_heard(const std::vector<PlacedNode>& nodes, const Tracks& tracks, const CompiledSet& set,
                       std::vector<std::string>& warnings) {
    // A channel's layers are the inputs of its sum node; each VoiceManager among them gives a key
    // range, the low byte of its first param word being the lowest note and the high byte the
    // highest. Channels that were never placed have a sum with no inputs, so notes there get the
    // "no instrument" warning.
    for (int c = 0; c < kChannelCount; ++c) {
        const std::vector<TrackEvent>& ons = tracks.ons[static_cast<size_t>(c)];
        if (ons.empty()) continue;
        std::vector<std::pair<int, int>> ranges;
        for (const GraphInput& layer : nodes[static_cast<size_t>(kFirstSumNode + c)].inputs) {
            const PlacedNode& manager = nodes[layer.index];
            if (manager.kind != NodeKind::VoiceManager || manager.raw || manager.params.empty()) continue;
            ranges.emplace_back(manager.params[0] & 0xFF, manager.params[0] >> 8);
        }
        const std::string channel = "channel " + std::to_string(c);
        if (ranges.empty()) {
            warnings.push_back(set.file_name + ": " + channel + " has notes but no instrument: they make no sound");
            continue;
        }
        size_t unheard = 0;
        const TrackEvent* first = nullptr;
        for (const TrackEvent& on : ons) {
            // A note above 127 is never heard. Ranges are inclusive, so (0,59) and (60,127)
            // together cover every note.
            const bool heard = on.value < 128 && std::any_of(ranges.begin(), ranges.end(), [&](const std::pair<int, int>& r) {
                return r.first <= on.value && on.value <= r.second;
            });
            if (heard) continue;
            // The first unheard note sets `first`; a later one replaces it only with a strictly
            // smaller tick, so the earliest unheard note is reported, and on a tie the one that
            // came first.
            if (unheard++ == 0 || on.tick < first->tick) first = &on;
        }
        if (unheard > 0)
            warnings.push_back(set.file_name + ": " + channel + ": " + std::to_string(unheard) +
                               (unheard == 1 ? " note lies" : " notes lie") + " outside the key ranges of its layers and make" +
                               (unheard == 1 ? "s" : "") + " no sound (the first: " + note_name(first->value) + " at tick " +
                               std::to_string(first->tick) + ")");
    }
}

// Builds the song's node list from a set and its placements. Call place once, then read `nodes`
// and names(). The placer holds references to the set and the placements, so both must outlive it.
class Placer {
public:
    // Placement s goes on song channel s.
    Placer(const CompiledSet& set, const std::vector<MidiPlacement>& placements) : set_(set), placements_(placements) {}

    // lay_out gives words in this order, and node inputs are indexes into this list.
    std::vector<PlacedNode> nodes;  // in word order

    // Resizing makes the 33 fixed nodes. Each channel output first reads its sum and the constant
    // 1.0; a placed channel later has input 0 repointed to its pan node. The sums are Sum nodes
    // with no inputs until a placement fills them.
    void place() {
        nodes.resize(kFixedNodeCount);
        nodes[kRootNode].kind = set_.root_kind;
        nodes[kRootNode].bit7 = set_.root_bit7;
        name(kRootNode, "root");
        for (int c = 0; c < kChannelCount; ++c) {
            PlacedNode& out = nodes[static_cast<size_t>(kFirstChannelNode + c)];
            out.kind = NodeKind::ChannelOutput;
            out.inputs = {node_input(static_cast<uint32_t>(kFirstSumNode + c)), mono_input(1.0f)};
            name(static_cast<size_t>(kFirstChannelNode + c), "channel_" + std::to_string(c));
            nodes[static_cast<size_t>(kFirstSumNode + c)].kind = NodeKind::Sum;
        }
        // With no master mix in the set, a Mixer of the 16 channel outputs is pushed right after
        // the fixed nodes, so it lands at index 33, the index the root's first input names.
        const bool auto_mixer = !set_.master_mix.has_value();
        if (auto_mixer) {
            PlacedNode mixer;
            mixer.kind = NodeKind::Mixer;
            for (int c = 0; c < kChannelCount; ++c) mixer.inputs.push_back(node_input(static_cast<uint32_t>(kFirstChannelNode + c)));
            nodes.push_back(mixer);
        }
        nodes[kRootNode].inputs = {auto_mixer ? node_input(kFixedNodeCount) : *set_.master_mix, set_.master_volume};

        // The instrument copies, then each channel's level and pan, then the
        // shared nodes: the copies' channel nodes and controllers, the
        // effect sends, the set's own nodes.
        std::map<uint32_t, int> copies;
        // `copies` counts placements of each instrument, so the second placement of one instrument
        // becomes copy 2 with the suffix "-2". Drums use the set's drum instrument and every other
        // program its table entry; `at` throws past the end, and the caller turns that into an
        // error message.
        std::vector<std::vector<PlacedNode>> moved_out(placements_.size());
        std::vector<std::string> copy_names;
        for (size_t s = 0; s < placements_.size(); ++s) {
            const MidiPlacement& p = placements_[s];
            const uint32_t instrument = p.program == kDrumProgram ? set_.drums : set_.programs.at(static_cast<size_t>(p.program));
            // Each copy's layers and remaining voice nodes go straight into `nodes`. The nodes
            // that leave the voice are kept apart and added after the level and pan nodes.
            moved_out[s] = place_copy(set_.instruments.at(instrument), ++copies[instrument], static_cast<int>(s));
            copy_names.push_back(copy_name_);
        }
        for (size_t s = 0; s < placements_.size(); ++s) {
            const int channel = static_cast<int>(s);
            const std::string c = std::to_string(channel), prefix = "ch" + c + ".";
            const size_t sum = static_cast<size_t>(kFirstSumNode + channel);
            // The MIDI channel is shown counting from 1, so MIDI channel 9 carrying copy "Drums"
            // names the sum "midi10.Drums".
            name(sum, "midi" + std::to_string(placements_[s].midi_channel + 1) + "." + copy_names[s]);
            nodes[sum].inputs = copy_layers_[s];
            if (nodes[sum].inputs.size() > 16) fail("a channel holds at most 16 layers");
            // The level node reads the sum and takes its gain by the name "chN.gain". That node is
            // only added further on, which works because names are resolved in lay_out.
            add(make_node(prefix + "level", NodeKind::Gain,
                          {{"in", node_input(static_cast<uint32_t>(sum))}, {"gain", name_input(prefix + "gain")}}));
            // nodes.size() - 1 is the level node just added; in the next statement the same
            // expression is the pan node.
            add(make_node(prefix + "pan", NodeKind::Panner,
                          {{"in", node_input(static_cast<uint32_t>(nodes.size() - 1))},
                           {"position", name_input(prefix + "pan_position")}}));
            nodes[static_cast<size_t>(kFirstChannelNode + channel)].inputs[0] = node_input(static_cast<uint32_t>(nodes.size() - 1));
        }
        for (size_t s = 0; s < placements_.size(); ++s) {
            for (PlacedNode& node : moved_out[s]) add(std::move(node));
            const std::string prefix = "ch" + std::to_string(s) + ".";
            const int channel = static_cast<int>(s);
            // Volume is controller 7 and expression controller 11, both at full scale. With volume
            // 100 and expression 127, loudness is about 0.787 and gain about 0.62. Pan position is
            // controller 10 with its schema default scale.
            add(controller(prefix + "volume", channel, 7, kFullScale));
            add(controller(prefix + "expression", channel, 11, kFullScale));
            // Volume times expression, squared: about 40 log10 of each, as General MIDI players do.
            add(make_node(prefix + "loudness", NodeKind::Multiply,
                          {{"a", name_input(prefix + "volume")}, {"b", name_input(prefix + "expression")}}));
            add(make_node(prefix + "gain", NodeKind::Multiply,
                          {{"a", name_input(prefix + "loudness")}, {"b", name_input(prefix + "loudness")}}));
            add(controller(prefix + "pan_position", channel, 10, std::nullopt));
        }
        // Shared nodes are copied with no renaming and keep the set's names, so a set name that
        // clashes with one given above fails as a duplicate.
        add_effect_sends();
        for (uint32_t i : set_.shared_nodes) add(copy_of(set_.nodes[i], {}, ""));

        // Unplaced channels name their sums "instrument_c" only when the set has not taken that
        // name; placed sums already have names.
        for (int c = 0; c < kChannelCount; ++c) {
            const std::string fallback = "instrument_" + std::to_string(c);
            if (nodes[static_cast<size_t>(kFirstSumNode + c)].name.empty() && !names_.count(fallback))
                name(static_cast<size_t>(kFirstSumNode + c), fallback);
        }
        // Named last, so a set node already called "mixer" keeps the name and the automatic mixer
        // stays unnamed.
        if (auto_mixer && !names_.count("mixer")) name(kFixedNodeCount, "mixer");
    }

    // The node or the named constant a name stands for.
    const std::map<std::string, size_t>& names() const { return names_; }

private:
    const CompiledSet& set_;
    const std::vector<MidiPlacement>& placements_;
    // Every name given so far, mapped to its node index; it is used to catch duplicates and to
    // resolve names in lay_out.
    std::map<std::string, size_t> names_;
    // One entry per placed copy, in placement order: the copy's layer nodes as inputs, for its
    // channel's sum.
    std::vector<std::vector<GraphInput>> copy_layers_;
    // The name of the copy most recently placed; place reads it right after each place_copy call.
    std::string copy_name_;

    // Fails on a duplicate before touching the node, so the first holder keeps the name.
    void name(size_t node, const std::string& text) {
        if (!names_.emplace(text, node).second) fail("two nodes are named '" + text + "'");
        nodes[node].name = text;
    }

    // The name is taken out and given back through name() so that it is also registered and
    // checked for duplicates. Returns the new node's index.
    size_t add(PlacedNode node) {
        nodes.push_back(std::move(node));
        const size_t at = nodes.size() - 1;
        if (!nodes[at].name.empty()) {
            std::string text = std::move(nodes[at].name);
            name(at, text);
        }
        return at;
    }

    // A node of the set with its names followed: `renamed` names get the copy's suffix.
    static PlacedNode copy_of(const SetNode& from, const std::set<std::string>& renamed, const std::string& suffix) {
        PlacedNode node;
        node.name = from.name.empty() || !renamed.count(from.name) ? from.name : from.name + suffix;
        node.kind = from.kind;
        node.raw = from.raw;
        node.shared = from.shared;
        node.bit7 = from.bit7;
        node.params = from.params;
        node.inputs = from.inputs;
        for (GraphInput& in : node.inputs)
            if (in.type == GraphInput::Type::Name && renamed.count(in.name)) in.name += suffix;
        return node;
    }

    // The k-th copy (from 1) of an instrument on a song channel: the first
    // keeps its names, later ones add "-k". Places the layers and the voice
    // nodes that stay in the voice; returns the ones that leave it.
    std::vector<PlacedNode> place_copy(const SetInstrument& inst, int copy, int channel) {
        const std::string suffix = copy > 1 ? "-" + std::to_string(copy) : "";
        copy_name_ = inst.name + suffix;
        std::set<std::string> renamed;
        for (uint32_t i = inst.first; i < inst.first + inst.count; ++i)
            if (!set_.nodes[i].name.empty()) renamed.insert(set_.nodes[i].name);
        // Set indexes of this instrument's voice nodes that become shared channel nodes.
        const std::set<uint32_t> moving = channel_nodes_of(set_, inst);

        // Set index to song index, for the layers' templates.
        std::map<uint32_t, uint32_t> placed_at;
        const uint32_t voice_first = inst.first + inst.layers;
        // Layers are pushed first and then the staying voice nodes in set order, so indexes are
        // known ahead of time. With 40 nodes already, 2 layers and voice set indexes 10 to 14 of
        // which 12 moves, the layers land at 40 and 41, and 10, 11, 13 and 14 land at 42 to 45.
        uint32_t next = static_cast<uint32_t>(nodes.size()) + inst.layers;
        for (uint32_t i = voice_first; i < inst.first + inst.count; ++i)
            if (!moving.count(i)) placed_at[i] = next++;

        std::vector<GraphInput> layers;
        std::vector<PlacedNode> moved;
        // Names are given as the compiler reads the copy: its voice first, then its layers.
        std::vector<std::pair<size_t, std::string>> layer_names;
        for (uint32_t i = inst.first; i < voice_first; ++i) {
            const SetNode& from = set_.nodes[i];
            PlacedNode node = copy_of(from, renamed, suffix);
            // An unnamed layer with an automatic number is named after the copy: number 0 takes
            // the copy's name, and number 1 of copy "Piano-2" becomes "Piano-2.1".
            if (from.name.empty() && from.auto_layer >= 0)
                node.name = from.auto_layer == 0 ? copy_name_ : copy_name_ + "." + std::to_string(from.auto_layer);
            for (GraphInput& in : node.inputs)
                if (in.type == GraphInput::Type::Node) in.index = placed_at.at(in.index);
            // A copied Controller reads this song channel, not the one written in the set.
            if (node.kind == NodeKind::Controller) set_controller_channel(node, channel);
            layer_names.emplace_back(nodes.size(), node.name);
            // The layer is pushed without its name and named only after the voice nodes, which
            // keeps the order the existing comment gives.
            node.name.clear();
            layers.push_back(node_input(static_cast<uint32_t>(nodes.size())));
            nodes.push_back(std::move(node));
        }
        for (uint32_t i = voice_first; i < inst.first + inst.count; ++i) {
            PlacedNode node = copy_of(set_.nodes[i], renamed, suffix);
            for (GraphInput& in : node.inputs)
                if (in.type == GraphInput::Type::Node) in.index = placed_at.at(in.index);
            if (node.kind == NodeKind::Controller) set_controller_channel(node, channel);
            if (moving.count(i)) {
                // Moved nodes become shared unless the set wrote their sharing itself.
                if (!set_.nodes[i].sharing_written) node.shared = true;
                moved.push_back(std::move(node));
            } else {
                add(std::move(node));
            }
        }
        for (const auto& [at, text] : layer_names)
            if (!text.empty()) name(at, text);
        copy_layers_.push_back(std::move(layers));
        return moved;
    }

    // The shared effect buses a set's master takes in: `reverb_feed` and
    // `chorus_feed`, each the sum of the channels that send to it (the
    // channel's output times its controller 91 or 93). Channels that never
    // send are left out, so a file without sends pays nothing for them;
    // with no channel at all a bus is silence.
    void add_effect_sends() {
        // `sends` points at the MidiPlacement flag saying whether a channel sends to this bus.
        const struct Bus {
            const char* name;
            int number;
            bool MidiPlacement::*sends;
        } buses[] = {{"reverb", 91, &MidiPlacement::reverb}, {"chorus", 93, &MidiPlacement::chorus}};
        for (const Bus& bus : buses) {
            std::vector<GraphInput> taps;
            for (size_t s = 0; s < placements_.size(); ++s) {
                if (!(placements_[s].*bus.sends)) continue;
                const std::string c = std::to_string(s), prefix = "ch" + c + "." + bus.name;
                // Each sending channel gets a send controller (91 or 93) at full scale and a tap
                // that multiplies the channel's output, the node named "channel_c", by it, for
                // example "ch3.reverb_send" and "ch3.reverb_tap".
                add(controller(prefix + "_send", static_cast<int>(s), bus.number, kFullScale));
                add(make_node(prefix + "_tap", NodeKind::Multiply,
                              {{"a", name_input("channel_" + c)}, {"b", name_input(prefix + "_send")}}));
                taps.push_back(name_input(prefix + "_tap"));
            }
            if (taps.empty()) {
                // With no taps, the feed is an Add node with only its default inputs.
                add(make_node(std::string(bus.name) + "_feed", NodeKind::Add, {}));
            } else {
                if (taps.size() > 16) fail("a node takes at most 16 inputs");
                PlacedNode feed = make_node(std::string(bus.name) + "_feed", NodeKind::Sum, {});
                feed.inputs = taps;
                add(std::move(feed));
            }
        }
    }
};

// The words of the placed song: nodes, then constants (the set's own first,
// then each new value once, in the order the inputs name them), then the
// arpeggio area.
void lay_out(const CompiledSet& set, const std::vector<PlacedNode>& nodes, const std::map<std::string, size_t>& names,
             SongImage& song) {
    // Each node's word address is the running sum of the sizes before it. A raw node takes only
    // its param words; any other takes a header word, one word per input and its params, so a Gain
    // with two inputs and one param word takes 4.
    std::vector<uint32_t> node_words(nodes.size());
    uint64_t word = 0;
    for (size_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i].inputs.size() > 16) fail("a node takes at most 16 inputs");
        node_words[i] = static_cast<uint32_t>(word);
        word += nodes[i].raw ? nodes[i].params.size() : 1 + nodes[i].inputs.size() + nodes[i].params.size();
        if (word > 0xFFFF) fail("the node area is larger than a song can address (65536 words)");
    }
    // The set's constants come first, so the slot indexes its named constants give stay valid.
    std::vector<float> mono = set.mono;
    std::vector<std::array<float, 2>> stereo = set.stereo;
    // Finds a value by exact bits or appends it, so each new constant is stored once, in the order
    // inputs first use it.
    auto mono_slot = [&](float value) {
        for (size_t i = 0; i < mono.size(); ++i)
            if (float_bits(mono[i]) == float_bits(value)) return static_cast<uint32_t>(i);
        mono.push_back(value);
        return static_cast<uint32_t>(mono.size() - 1);
    };
    auto stereo_slot = [&](float left, float right) {
        for (size_t i = 0; i < stereo.size(); ++i)
            if (float_bits(stereo[i][0]) == float_bits(left) && float_bits(stereo[i][1]) == float_bits(right))
                return static_cast<uint32_t>(i);
        stereo.push_back({left, right});
        return static_cast<uint32_t>(stereo.size() - 1);
    };
    enum class Where { Node, Mono, Stereo };
    // Every input resolved ahead of writing: a word address for nodes, a slot index for constants,
    // turned into a word address once the node area's size is known.
    std::vector<std::vector<std::pair<Where, uint32_t>>> refs(nodes.size());
    for (size_t i = 0; i < nodes.size(); ++i) {
        for (const GraphInput& in : nodes[i].inputs) {
            switch (in.type) {
                case GraphInput::Type::Node: refs[i].emplace_back(Where::Node, node_words[in.index]); break;
                case GraphInput::Type::Mono: refs[i].emplace_back(Where::Mono, mono_slot(in.left)); break;
                case GraphInput::Type::Stereo: refs[i].emplace_back(Where::Stereo, stereo_slot(in.left, in.right)); break;
                case GraphInput::Type::NamedMono: refs[i].emplace_back(Where::Mono, in.index); break;
                case GraphInput::Type::NamedStereo: refs[i].emplace_back(Where::Stereo, in.index); break;
                // Node names come before constant names, so a node and a set constant with the
                // same name resolve to the node. A name found in neither fails with the input's
                // own position in the set.
                case GraphInput::Type::Name: {
                    if (const auto node = names.find(in.name); node != names.end()) {
                        refs[i].emplace_back(Where::Node, node_words[node->second]);
                    } else if (const auto constant = set.constant_names.find(in.name); constant != set.constant_names.end()) {
                        refs[i].emplace_back(constant->second.first ? Where::Stereo : Where::Mono, constant->second.second);
                    } else {
                        fail("no node or constant is named '" + in.name + "'", in.where);
                    }
                    break;
                }
            }
        }
    }
    // Constants follow the nodes, mono values two words each and stereo pairs four. With nodes
    // ending at word 1000, 5 mono and 2 stereo constants, stereo starts at 1010 and the total is
    // 1018. The arpeggio area is not counted in the total.
    song.first_constant_word = static_cast<uint32_t>(word);
    song.first_stereo_word = song.first_constant_word + 2 * static_cast<uint32_t>(mono.size());
    song.total_words = song.first_stereo_word + 4 * static_cast<uint32_t>(stereo.size());
    if (song.total_words > 0x10000) fail("the song needs more than 65536 words of nodes and constants");
    std::vector<uint16_t>& w = song.words;
    for (size_t i = 0; i < nodes.size(); ++i) {
        const PlacedNode& node = nodes[i];
        if (node.raw) {
            w.insert(w.end(), node.params.begin(), node.params.end());
            continue;
        }
        // The header word from make_node_word, with 0x80 set for bit7.
        w.push_back(static_cast<uint16_t>(make_node_word(static_cast<int>(node.kind), static_cast<int>(node.inputs.size()),
                                                         node.shared) |
                                          (node.bit7 ? 0x80 : 0)));
        for (const auto& [where, index] : refs[i]) {
            switch (where) {
                case Where::Node: w.push_back(static_cast<uint16_t>(index)); break;
                case Where::Mono: w.push_back(static_cast<uint16_t>(song.first_constant_word + 2 * index)); break;
                case Where::Stereo: w.push_back(static_cast<uint16_t>(song.first_stereo_word + 4 * index)); break;
            }
        }
        w.insert(w.end(), node.params.begin(), node.params.end());
    }
    // Low half first, matching the little-endian order used elsewhere.
    auto push_f32 = [&](float v) {
        const uint32_t bits = float_bits(v);
        w.push_back(static_cast<uint16_t>(bits));
        w.push_back(static_cast<uint16_t>(bits >> 16));
    };
    for (float v : mono) push_f32(v);
    for (const auto& s : stereo) {
        push_f32(s[0]);
        push_f32(s[1]);
    }
    w.insert(w.end(), set.arp_area.begin(), set.arp_area.end());
}

}  // namespace

// Places the nodes only: no layout, no events, and no checks on the placement count or the
// programs beyond what `at` throws. Returns an empty string on success; on failure `nodes` is left
// untouched, because it is assigned only after place returns.
std::string place_general_midi_nodes(const CompiledSet& set, const std::vector<MidiPlacement>& placements,
                                     std::vector<PlacedNode>& nodes) {
    try {
        Placer placer(set, placements);
        placer.place();
        nodes = std::move(placer.nodes);
    } catch (const PlacementError& e) {
        return placement_message(set, e);
    } catch (const std::exception& e) {
        return set.file_name + ": " + e.what();
    }
    return {};
}

CompileResult place_general_midi(const CompiledSet& set, const std::vector<MidiPlacement>& placements,
                                 const PlacedSongOptions& options) {
    CompileResult result;
    try {
        // At most one placement per song channel; for other programs, only 0 to 127 are accepted.
        if (placements.size() > static_cast<size_t>(kChannelCount)) fail("a song has 16 channels");
        for (const MidiPlacement& p : placements)
            if (p.program != kDrumProgram && (p.program < 0 || p.program > 127))
                fail("program " + std::to_string(p.program) + " is outside 0 to 127");
        Placer placer(set, placements);
        placer.place();
        SongImage& song = result.song;
        lay_out(set, placer.nodes, placer.names(), song);

        const uint32_t samples_per_tick = options.samples_per_tick.value_or(set.samples_per_tick);
        // Checked before any event, since check_tick would pass everything with 0 and the length
        // rounding divides by it.
        if (samples_per_tick == 0) fail("samples_per_tick must be at least 1");
        const Tracks tracks = gather(options.events, samples_per_tick);
        check_notes_heard(placer.nodes, tracks, set, result.warnings);
        song.sequence.coded = encode_events(decoded_tracks(tracks));
        song.sequence.tempo = options.tempo.value_or(set.tempo);
        song.sequence.samples_per_tick = samples_per_tick;
        uint64_t frames;
        // A given length is used as it is. Otherwise the length is the last event's frame plus
        // four seconds at 44100 frames, rounded up to a whole tick: last tick 1000 at 500 samples
        // per tick gives 676400, rounded to 676500.
        if (options.song_length) {
            frames = *options.song_length;
        } else {
            // The last event, then four seconds for the sound to die away.
            frames = uint64_t{tracks.last_tick} * samples_per_tick + 4 * 44100;
            frames = (frames + samples_per_tick - 1) / samples_per_tick * samples_per_tick;
        }
        if (frames > 0xFFFFFFFFull) fail("the song is longer than 2^32 frames");
        song.sequence.song_length = static_cast<uint32_t>(frames);
        song.title = options.title;
        song.author = options.author;
        // Titles and authors are checked after everything else is built; failing here still
        // discards the whole result.
        if (song.title.find('\0') != std::string::npos || song.author.find('\0') != std::string::npos)
            fail("a title or author cannot hold a zero byte");
        if (!valid_utf8(song.title) || !valid_utf8(song.author)) fail("a title or author must be UTF-8 text");
        song.bank = set.bank;
    } catch (const PlacementError& e) {
        // On failure the result is reset, so no partial song or warnings come back with the error.
        result = CompileResult{};
        result.error = placement_message(set, e);
    } catch (const std::exception& e) {
        result = CompileResult{};
        result.error = set.file_name + ": " + e.what();
    }
    return result;
}

namespace {

// The compiled set's bytes: "AURG", a format number, then every field in
// order, little-endian; text as a u32 length and its bytes.
constexpr uint32_t kSetFormat = 1;

// Every value is written little-endian, built from bytes. Text is a u32 length and then its bytes.
class SetWriter {
public:
    std::vector<uint8_t> out = {'A', 'U', 'R', 'G'};
    void u8(uint8_t v) { out.push_back(v); }
    void u16(uint16_t v) {
        u8(static_cast<uint8_t>(v));
        u8(static_cast<uint8_t>(v >> 8));
    }
    void u32(uint32_t v) {
        u16(static_cast<uint16_t>(v));
        u16(static_cast<uint16_t>(v >> 16));
    }
    void f32(float v) { u32(float_bits(v)); }
    void text(const std::string& t) {
        u32(static_cast<uint32_t>(t.size()));
        out.insert(out.end(), t.begin(), t.end());
    }
    // Writes every field whatever the type, 21 bytes at least, which is the per-input size the
    // reader's count assumes.
    void input(const GraphInput& in) {
        u8(static_cast<uint8_t>(in.type));
        u32(in.index);
        f32(in.left);
        f32(in.right);
        text(in.name);
        text(in.where);
    }
};

struct SetReadError {
    std::string message;
};

// Reads forward from `at_`; any read past the end throws SetReadError. It holds a reference to the
// bytes, which must outlive it.
class SetReader {
public:
    explicit SetReader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    uint8_t u8() {
        if (at_ >= bytes_.size()) throw SetReadError{"it ends early"};
        return bytes_[at_++];
    }
    uint16_t u16() {
        // The low byte is read in its own statement because the order in which the operands of |
        // are evaluated is unspecified.
        const uint16_t low = u8();
        return static_cast<uint16_t>(low | (u8() << 8));
    }
    uint32_t u32() {
        const uint32_t low = u16();
        return low | (uint32_t{u16()} << 16);
    }
    float f32() {
        const uint32_t bits = u32();
        float v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    // A count of items of at least `size` bytes each: never more than the bytes left.
    uint32_t count(size_t size) {
        const uint32_t n = u32();
        if (n > (bytes_.size() - at_) / std::max<size_t>(size, 1)) throw SetReadError{"a count runs past its end"};
        return n;
    }
    std::string text() {
        // count(1) guarantees n bytes remain, so the iterator range below stays inside the input.
        const uint32_t n = count(1);
        std::string t(bytes_.begin() + static_cast<long>(at_), bytes_.begin() + static_cast<long>(at_ + n));
        at_ += n;
        return t;
    }
    GraphInput input() {
        GraphInput in;
        const uint8_t type = u8();
        // Type values above NamedStereo are refused.
        if (type > static_cast<uint8_t>(GraphInput::Type::NamedStereo)) throw SetReadError{"an input of unknown type"};
        in.type = static_cast<GraphInput::Type>(type);
        in.index = u32();
        in.left = f32();
        in.right = f32();
        in.name = text();
        in.where = text();
        return in;
    }
    bool done() const { return at_ == bytes_.size(); }

private:
    const std::vector<uint8_t>& bytes_;
    size_t at_ = 0;
};

}  // namespace

// The field order here must match read_compiled_set step by step. auto_layer is written as a u32,
// so -1 is written as 0xFFFFFFFF.
std::vector<uint8_t> write_compiled_set(const CompiledSet& set) {
    SetWriter w;
    w.u32(kSetFormat);
    w.text(set.file_name);
    w.u32(static_cast<uint32_t>(set.nodes.size()));
    for (const SetNode& n : set.nodes) {
        w.text(n.name);
        w.u32(static_cast<uint32_t>(n.auto_layer));
        w.u32(static_cast<uint32_t>(n.kind));
        // Flag bits: 1 raw, 2 shared, 4 sharing written, 8 bit7.
        w.u8(static_cast<uint8_t>((n.raw ? 1 : 0) | (n.shared ? 2 : 0) | (n.sharing_written ? 4 : 0) | (n.bit7 ? 8 : 0)));
        w.u32(static_cast<uint32_t>(n.inputs.size()));
        for (const GraphInput& in : n.inputs) w.input(in);
        w.u32(static_cast<uint32_t>(n.params.size()));
        for (uint16_t p : n.params) w.u16(p);
    }
    w.u32(static_cast<uint32_t>(set.instruments.size()));
    for (const SetInstrument& i : set.instruments) {
        w.text(i.name);
        w.u32(i.first);
        w.u32(i.layers);
        w.u32(i.count);
    }
    w.u32(static_cast<uint32_t>(set.shared_nodes.size()));
    for (uint32_t i : set.shared_nodes) w.u32(i);
    w.u32(static_cast<uint32_t>(set.root_kind));
    w.u8(set.root_bit7 ? 1 : 0);
    w.u8(set.master_mix ? 1 : 0);
    if (set.master_mix) w.input(*set.master_mix);
    w.input(set.master_volume);
    w.u32(static_cast<uint32_t>(set.mono.size()));
    for (float v : set.mono) w.f32(v);
    w.u32(static_cast<uint32_t>(set.stereo.size()));
    for (const auto& s : set.stereo) {
        w.f32(s[0]);
        w.f32(s[1]);
    }
    w.u32(static_cast<uint32_t>(set.constant_names.size()));
    for (const auto& [name, slot] : set.constant_names) {
        w.text(name);
        w.u8(slot.first ? 1 : 0);
        w.u32(slot.second);
    }
    w.u32(static_cast<uint32_t>(set.arp_area.size()));
    for (uint16_t word : set.arp_area) w.u16(word);
    w.f32(set.tempo);
    w.u32(set.samples_per_tick);
    w.u32(static_cast<uint32_t>(set.bank.size()));
    w.out.insert(w.out.end(), set.bank.begin(), set.bank.end());
    // The programs carry no count; the reader fills the same fixed-size table.
    for (uint32_t p : set.programs) w.u32(p);
    w.u32(set.drums);
    return w.out;
}

// Reads into a local set and assigns `set` only after every check passes, so on any error `set` is
// left as it was. An empty string means success.
std::string read_compiled_set(const std::vector<uint8_t>& bytes, CompiledSet& set) {
    CompiledSet out;
    try {
        SetReader r(bytes);
        // Too few bytes for the header throws "it ends early" rather than returning here.
        if (r.u8() != 'A' || r.u8() != 'U' || r.u8() != 'R' || r.u8() != 'G') return "not a compiled instrument set";
        if (r.u32() != kSetFormat) return "a compiled instrument set of another format";
        out.file_name = r.text();
        out.nodes.resize(r.count(18));
        for (SetNode& n : out.nodes) {
            n.name = r.text();
            n.auto_layer = static_cast<int>(r.u32());
            const uint32_t kind = r.u32();
            if (kind >= static_cast<uint32_t>(kKindCount) || schema_of(static_cast<int>(kind)) == nullptr)
                throw SetReadError{"a node of unknown kind"};
            n.kind = static_cast<NodeKind>(kind);
            const uint8_t flags = r.u8();
            n.raw = flags & 1;
            n.shared = flags & 2;
            n.sharing_written = flags & 4;
            n.bit7 = flags & 8;
            n.inputs.resize(r.count(21));
            for (GraphInput& in : n.inputs) in = r.input();
            n.params.resize(r.count(2));
            for (uint16_t& p : n.params) p = r.u16();
        }
        out.instruments.resize(r.count(16));
        for (SetInstrument& i : out.instruments) {
            i.name = r.text();
            i.first = r.u32();
            i.layers = r.u32();
            i.count = r.u32();
            // Comparing count with nodes minus first avoids the overflow first+count could hit;
            // layers may not exceed count.
            if (i.first > out.nodes.size() || i.count > out.nodes.size() - i.first || i.layers > i.count)
                throw SetReadError{"an instrument runs past the nodes"};
        }
        out.shared_nodes.resize(r.count(4));
        for (uint32_t& i : out.shared_nodes) {
            i = r.u32();
            if (i >= out.nodes.size()) throw SetReadError{"a shared node past the nodes"};
        }
        const uint32_t root = r.u32();
        if (root >= static_cast<uint32_t>(kKindCount) || schema_of(static_cast<int>(root)) == nullptr)
            throw SetReadError{"a root of unknown kind"};
        out.root_kind = static_cast<NodeKind>(root);
        out.root_bit7 = r.u8() != 0;
        if (r.u8() != 0) out.master_mix = r.input();
        out.master_volume = r.input();
        out.mono.resize(r.count(4));
        for (float& v : out.mono) v = r.f32();
        out.stereo.resize(r.count(8));
        for (auto& s : out.stereo) {
            s[0] = r.f32();
            s[1] = r.f32();
        }
        // A name read twice keeps its last slot.
        for (uint32_t n = r.count(9); n > 0; --n) {
            std::string name = r.text();
            const bool stereo = r.u8() != 0;
            out.constant_names[name] = {stereo, r.u32()};
        }
        out.arp_area.resize(r.count(2));
        for (uint16_t& word : out.arp_area) word = r.u16();
        out.tempo = r.f32();
        out.samples_per_tick = r.u32();
        // The bank is read byte by byte, after count(1) has checked that many bytes remain.
        out.bank.resize(r.count(1));
        for (uint8_t& b : out.bank) b = r.u8();
        // Every program and the drums must name an existing instrument, so place_copy's instrument
        // lookups stay in range.
        for (uint32_t& p : out.programs) {
            p = r.u32();
            if (p >= out.instruments.size()) throw SetReadError{"a program without an instrument"};
        }
        out.drums = r.u32();
        if (out.drums >= out.instruments.size()) throw SetReadError{"drums without an instrument"};
        // Node inputs stay inside the instrument that holds them.
        for (const SetInstrument& i : out.instruments)
            for (uint32_t k = i.first; k < i.first + i.count; ++k)
                for (const GraphInput& in : out.nodes[k].inputs)
                    if (in.type == GraphInput::Type::Node && (in.index < i.first + i.layers || in.index >= i.first + i.count))
                        throw SetReadError{"an input that leaves its instrument"};
        // Shared nodes are not copied per voice, so any input by index, which always points into a
        // voice, is refused.
        for (uint32_t k : out.shared_nodes)
            for (const GraphInput& in : out.nodes[k].inputs)
                if (in.type == GraphInput::Type::Node) throw SetReadError{"a shared node that takes in a voice node"};
        // Trailing bytes are refused even when everything before them read cleanly.
        if (!r.done()) return "bytes after the end of a compiled instrument set";
    } catch (const SetReadError& e) {
        return "a damaged compiled instrument set: " + e.message;
    }
    set = std::move(out);
    return {};
}

MidiImport import_general_midi(const std::vector<uint8_t>& midi, const std::string& midi_name, const CompiledSet& set,
                               uint32_t samples_per_tick, const std::array<int, 16>& channel_map) {
    MidiImport out;
    MidiOptions options;
    // A samples_per_tick of 0 means the set's own value.
    options.samples_per_tick = samples_per_tick != 0 ? samples_per_tick : set.samples_per_tick;
    options.channel_map = channel_map;
    options.general_midi = true;
    MidiSong song = read_midi(midi, midi_name, options);
    // On a read failure only the error is set, and no placement is attempted.
    if (!song.ok()) {
        out.result.error = song.error;
        return out;
    }
    out.notes = song.notes;
    PlacedSongOptions placed;
    placed.tempo = song.tempo;
    placed.samples_per_tick = options.samples_per_tick;
    // The file's length in frames becomes the song length, so place_general_midi does not add its
    // four seconds.
    placed.song_length = static_cast<uint32_t>(song.length_frames);
    // The file's own name for itself; the set's title is not the song's.
    placed.title = !song.title.empty() ? song.title : std::filesystem::path(midi_name).stem().string();
    placed.author = song.copyright;
    placed.events = std::move(song.events);
    // The result carries any placement error or warnings; the notes are returned even when
    // placement fails.
    out.result = place_general_midi(set, song.placements, placed);
    return out;
}

}  // namespace auralith::authoring
