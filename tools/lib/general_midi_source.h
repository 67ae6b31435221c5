// General MIDI sets as song sources: the `general_midi:` map, and the set compiled for placing its instruments.
#pragma once

#include <yaml-cpp/yaml.h>

#include <array>
#include <string>

#include "general_midi_placement.h"
#include "instrument_set.h"

namespace auralith::authoring {

// The `general_midi:` entry of an instrument set: an instrument name for
// each program, and the drum kit of MIDI channel 10.
struct GeneralMidiMap {
    std::array<std::string, 128> programs;
    std::string drums;
};

// Reads `general_midi:` from the set's top; returns "line:column: what is
// wrong", or empty. `present` says whether the set has one at all.
std::string read_general_midi_map(const YAML::Node& top, GeneralMidiMap& map, bool& present);

// The set compiled for placing: its instruments, nodes, master, constants,
// timing and bank, with the map's programs as instrument numbers. Empty on
// success, else one line naming the set ("file:line:column: what is wrong").
// `present` false: the set has no `general_midi:` and nothing is compiled.
std::string compile_general_midi_set(const InstrumentSet& set, CompiledSet& out, bool& present);

}  // namespace auralith::authoring
