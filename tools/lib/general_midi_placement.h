// General MIDI songs made from a compiled instrument set: one copy of each instrument in use per song channel, with the channel's volume, expression, pan and effect sends, laid out as the song compiler lays out a source.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "midi_performer.h"
#include "song/node_kind.h"
#include "song_source.h"

namespace auralith::authoring {

// A song channel of a General MIDI import: what it plays.
struct MidiPlacement {
    int midi_channel;  // 0-15; 9 is the drum channel
    int program;       // 0-127, or kDrumProgram on the drum channel
    uint32_t notes;    // note-ons it plays, merged pairs included
    // Whether its MIDI channel ever sends to the shared reverb (controller 91)
    // or chorus (93): only such channels are wired to the effect buses.
    bool reverb = false, chorus = false;
};

// A node input before layout.
struct GraphInput {
    enum class Type : uint8_t {
        Node,         // index: a node of the same list
        Name,         // name: whatever node (or named constant) the placed song calls so
        Mono,         // left: a value, given the first slot that holds its bits
        Stereo,       // left, right
        NamedMono,    // index: a slot of the set's own constants
        NamedStereo,
    };
    Type type = Type::Mono;
    uint32_t index = 0;
    float left = 0.0f, right = 0.0f;
    std::string name;
    std::string where;  // "line:column" of a name in the set, for messages
};

// A node of a compiled set, or raw words that belong to no node.
struct SetNode {
    std::string name;       // as written, or empty
    int auto_layer = -1;    // a layer named after its instrument: 0 alone, else its number from 1
    NodeKind kind = NodeKind::Multiply;
    bool raw = false;       // `words`: stored as they are
    bool shared = true;
    bool sharing_written = false;  // `per_voice` given: kept when the node leaves the voice
    bool bit7 = false;
    std::vector<GraphInput> inputs;
    std::vector<uint16_t> params;  // the raw words when raw
};

struct SetInstrument {
    std::string name;
    uint32_t first = 0;        // its nodes in the set's list: the layers, then the voice
    uint32_t layers = 0;
    uint32_t count = 0;
};

// An instrument set with `general_midi:`, compiled: what a General MIDI
// import needs of it, with no source text left. Numbers and units are
// already values; names stay names until the song they are placed in.
struct CompiledSet {
    std::string file_name;  // how messages name the set
    std::vector<SetNode> nodes;
    std::vector<SetInstrument> instruments;
    std::vector<uint32_t> shared_nodes;  // the set's `nodes`, in order
    NodeKind root_kind = NodeKind::Multiply;
    bool root_bit7 = false;
    std::optional<GraphInput> master_mix;  // none: the sum of the sixteen channels
    GraphInput master_volume;
    std::vector<float> mono;               // the set's own constants, in order
    std::vector<std::array<float, 2>> stereo;
    std::map<std::string, std::pair<bool, uint32_t>> constant_names;  // stereo?, slot
    std::vector<uint16_t> arp_area;        // the words after the constants
    float tempo = 120.0f;
    uint32_t samples_per_tick = 64;
    std::vector<uint8_t> bank;
    std::array<uint32_t, 128> programs{};  // instrument of each program
    uint32_t drums = 0;                    // instrument of the drum channel
};

// A node of a placed song, in word order; Node inputs index the same list.
struct PlacedNode {
    std::string name;
    NodeKind kind = NodeKind::Multiply;
    bool raw = false;
    bool shared = true;
    bool bit7 = false;
    std::vector<GraphInput> inputs;
    std::vector<uint16_t> params;  // the raw words when raw
};

// What a placed song takes from outside the set.
struct PlacedSongOptions {
    std::optional<float> tempo;
    std::optional<uint32_t> samples_per_tick;
    std::optional<uint32_t> song_length;  // frames; none: the last event plus four seconds
    std::string title, author;
    EventList events;
};

// The song: for each song channel, a copy of the instrument of its
// (MIDI channel, program) pair whose Controller nodes listen to that
// channel, followed by a gain from controllers 7 and 11 and a Panner on
// controller 10; the nodes of a voice that read nothing of the voice leave
// it for shared nodes; the effect buses `reverb_feed` and `chorus_feed`
// sum the channels that send to them. The set's nodes, master and bank are kept.
CompileResult place_general_midi(const CompiledSet& set, const std::vector<MidiPlacement>& placements,
                                 const PlacedSongOptions& options);

// The nodes of that song before layout, with their names: empty on success,
// else what is wrong.
std::string place_general_midi_nodes(const CompiledSet& set, const std::vector<MidiPlacement>& placements,
                                     std::vector<PlacedNode>& nodes);

// The compiled set as bytes, and back: a build carries the set this way.
std::vector<uint8_t> write_compiled_set(const CompiledSet& set);
// Empty on success, else what is wrong.
std::string read_compiled_set(const std::vector<uint8_t>& bytes, CompiledSet& set);

// The General MIDI set this program was built with, compiled at build time.
const CompiledSet& builtin_general_midi();

struct MidiImport {
    CompileResult result;
    std::vector<std::string> notes;  // what the MIDI reader ignored or changed, one line each
};

// A standard MIDI file played by a compiled General MIDI set: the file's
// events, tempo, length, title and copyright with the set's instruments.
// samples_per_tick 0 takes the set's own.
MidiImport import_general_midi(const std::vector<uint8_t>& midi, const std::string& midi_name, const CompiledSet& set,
                               uint32_t samples_per_tick, const std::array<int, 16>& channel_map);

}  // namespace auralith::authoring
