// The work behind auralith-song's subcommands: compile, decompile and import.
#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <string>

namespace auralith::authoring {

// Each returns the exit status and writes its messages to `err`, one line
// each, prefixed "auralith-song: ".

// Exit statuses: 0 done, 1 a file could not be written, 2 an input that
// cannot be read or used (or an output that would overwrite one).

// SONG.yaml to OUT (default: SONG with .aurs; standard output for a source
// from standard input). With `levels_to`, the compiled song is also rendered
// in memory and its levels line printed there.
int compile_command(const std::string& source, std::string output, std::ostream& err,
                    std::ostream* levels_to = nullptr);

// SONG.aurs to OUT (default: standard output). A song's own bank goes next to
// a source file as OUT with .bank, or inline when the source goes to `out`.
int decompile_command(const std::string& song, const std::string& output, std::ostream& out, std::ostream& err);

// FILE.mid with the instruments of SOURCE.yaml (empty: the General MIDI set
// built in) to OUT: a song file, or song source when OUT ends in .yaml.
int import_command(const std::string& midi, const std::string& source, const std::string& output,
                   uint32_t samples_per_tick, const std::array<int, 16>& channel_map, std::ostream& err);

// The General MIDI set (SET, or the built-in one when empty) compiled for
// placing, written to OUT: what a build without the song compiler imports
// MIDI files with.
int compile_set_command(const std::string& set, const std::string& output, std::ostream& err);

// "9:2" maps MIDI channel 9 (0-15) to song channel 2; "9:-" drops it.
bool parse_channel_mapping(const std::string& text, std::array<int, 16>& map);

}  // namespace auralith::authoring
