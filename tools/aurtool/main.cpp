// auralith-song: compiles song sources, decompiles song files and imports MIDI files.
#include <CLI/CLI.hpp>

#include <array>
#include <iostream>
#include <string>
#include <vector>

#include "song_commands.h"

using namespace auralith::authoring;

int main(int argc, char** argv) {
    CLI::App app{"Makes songs for Auralith: song source (YAML) to song files (.aurs) and back, and MIDI import.\n"
                 "The source format is described in docs/song-format.md."};
    app.require_subcommand(1);

    std::string source, compile_output;
    CLI::App* compile = app.add_subcommand("compile", "compile a song source to a song file");
    compile->add_option("SOURCE", source, "song source (.yaml)")->required();
    compile->add_option("-o,--output", compile_output, "song file to write (default: SOURCE with .aurs)");

    std::string song, decompile_output;
    CLI::App* decompile = app.add_subcommand("decompile", "write a song file as song source that compiles to the same bytes");
    decompile->add_option("SONG", song, "song file (.aurs)")->required();
    decompile->add_option("-o,--output", decompile_output,
                          "source file to write (default: standard output); a song's own bank goes next to it as .bank");

    std::string midi, instruments, import_output;
    uint32_t samples_per_tick = 0;
    std::vector<std::string> mappings;
    CLI::App* import = app.add_subcommand("import", "make a song from a standard MIDI file and the instruments of a song source");
    import->add_option("MIDI", midi, "standard MIDI file, format 0 or 1")->required();
    import->add_option("-i,--instruments", instruments, "song source whose instruments, effects and settings are used")
        ->required();
    import->add_option("-o,--output", import_output, "song file to write, or song source when it ends in .yaml "
                                                     "(default: MIDI with .aurs)");
    import->add_option("--samples-per-tick", samples_per_tick,
                       "frames per tick that event times are quantised to (default: the source's)")
        ->check(CLI::Range(1u, 1u << 20));
    import->add_option("--map", mappings, "MIDI channel to song channel, both 0-15, as FROM:TO; FROM:- drops a channel");

    CLI11_PARSE(app, argc, argv);

    if (*compile) return compile_command(source, compile_output, std::cerr);
    if (*decompile) return decompile_command(song, decompile_output, std::cout, std::cerr);
    std::array<int, 16> map = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    for (const std::string& m : mappings) {
        if (!parse_channel_mapping(m, map)) {
            std::cerr << "auralith-song: --map " << m << ": expected FROM:TO with channels 0 to 15, or FROM:-\n";
            return 2;
        }
    }
    return import_command(midi, instruments, import_output, samples_per_tick, map, std::cerr);
}
