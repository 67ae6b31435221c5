// The song source of a General MIDI import: one copy of each instrument in use per song channel, with the channel's volume, expression and pan.
#pragma once

#include <yaml-cpp/yaml.h>

#include <array>
#include <string>
#include <vector>

#include "midi_import.h"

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

// The set with its instruments placed: for each song channel, a copy of the
// instrument of its (MIDI channel, program) pair whose Controller nodes
// listen to that channel, followed by a gain from controllers 7 and 11 and a
// Panner on controller 10. The set's nodes, master and bank are kept.
std::string general_midi_song_source(const YAML::Node& top, const GeneralMidiMap& map,
                                     const std::vector<MidiPlacement>& placements);

}  // namespace auralith::authoring
