// auralith-song's command line: which subcommand, with which files.
#include "song_tool.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <new>

#include "engine/node_pool.h"

#include "song_commands.h"

namespace auralith::authoring {

namespace {
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
}

int song_tool_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    CLI::App app{"Makes songs for Auralith: song source (YAML) to song files (.aurs) and back, and MIDI import.\n"
                 "The source format is described in docs/song-format.md.",
                 "auralith-song"};
    // Exactly one subcommand is required, so giving none or two is a ParseError with status 2.
    // That is also why the dispatch below can fall through to import without testing it.
    app.require_subcommand(1);

    std::string source, compile_output;
    CLI::App* compile = app.add_subcommand("compile", "compile a song source to a song file");
    compile->add_option("SOURCE", source, "song source (.yaml; - for standard input)")->required()->option_text("FILE");
    compile->add_option("-o,--output", compile_output, "song file to write (default: SOURCE with .aurs; - for standard output)")
        ->option_text("FILE");
    // `out` is handed to compile_command only when this flag is set; otherwise it receives nullptr
    // and prints no measurements.
    bool measure = false;
    compile->add_flag("--measure", measure,
                      "render the compiled song in memory and print its sample peak, true peak, loudness and clipped frames");

    std::string song, decompile_output;
    CLI::App* decompile = app.add_subcommand("decompile", "write a song file as song source that compiles to the same bytes");
    decompile->add_option("SONG", song, "song file (.aurs; - for standard input)")->required()->option_text("FILE");
    decompile->add_option("-o,--output", decompile_output,
                          "source file to write (default: standard output); a song's own bank goes next to it as .bank")
        ->option_text("FILE");

    std::string midi, instruments, import_output;
    // The range check rejects 0 on the command line, so 0 here can only mean the option was not
    // given. The import then uses the source's own tick length.
    uint32_t samples_per_tick = 0;
    std::vector<std::string> mappings;
    CLI::App* import = app.add_subcommand("import", "make a song from a standard MIDI file and the instruments of a song source");
    import->add_option("MIDI", midi, "standard MIDI file, format 0 or 1")->required()->option_text("FILE");
    import->add_option("-i,--instruments", instruments,
                       "song source whose instruments, effects and settings are used "
                       "(default: the General MIDI set built in, songs/gm/general_midi.yaml)")
        ->option_text("FILE");
    import->add_option("-o,--output", import_output, "song file to write, or song source when it ends in .yaml "
                                                     "(default: MIDI with .aurs)")
        ->option_text("FILE");
    import->add_option("--samples-per-tick", samples_per_tick,
                       "frames per tick that event times are quantised to (default: the source's)")
        ->check(CLI::Range(1u, 1u << 20))
        ->option_text("FRAMES");
    import->add_option("--map", mappings, "MIDI channel to song channel, both 0-15, as FROM:TO; FROM:- drops a channel "
                                  "(with a General MIDI set, only dropping applies)")
        ->option_text("FROM:TO");

    std::string set, set_output;
    CLI::App* compile_set = app.add_subcommand(
        "compile-set", "compile a General MIDI instrument set for the player, which imports MIDI files with it");
    compile_set->add_option("SET", set, "song source with general_midi: (default: the built-in General MIDI set)")
        ->option_text("FILE");
    compile_set->add_option("-o,--output", set_output, "compiled set to write")->required()->option_text("FILE");

    // CLI11 wants the arguments last to first.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        out << app.help();  // the subcommand's, when one is named
        return 0;
    } catch (const CLI::CallForAllHelp&) {
        out << app.help("", CLI::AppFormatMode::All);
        return 0;
    } catch (const CLI::ParseError& e) {
        std::string what = e.what();
        // CLI11 messages can span several lines, so the newlines are flattened to keep the
        // promised single line on `err`.
        std::replace(what.begin(), what.end(), '\n', ' ');
        err << "auralith-song: " << what << " (see --help)\n";
        return kExitUsage;
    }

    // Starts as the identity, with entry i holding channel i. The --map values are then applied to
    // it in the order they were given.
    std::array<int, 16> map = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    for (const std::string& m : mappings) {
        // A malformed mapping is reported as a usage error before any input file is opened.
        if (!parse_channel_mapping(m, map)) {
            err << "auralith-song: --map " << m << ": expected FROM:TO with channels 0 to 15, or FROM:-\n";
            return kExitUsage;
        }
    }
    // Memory runs out in a compile, a decompile or an import of a large
    // input as anywhere: one line, not an abort.
    try {
        // Dereferencing a subcommand pointer tests whether that subcommand was parsed. Because
        // only one can be, at most one branch is taken.
        if (*compile) return compile_command(source, compile_output, err, measure ? &out : nullptr);
        if (*decompile) return decompile_command(song, decompile_output, out, err);
        if (*compile_set) return compile_set_command(set, set_output, err);
        return import_command(midi, instruments, import_output, samples_per_tick, map, err);
    } catch (const GraphMemoryExhausted& e) {
        err << "auralith-song: measuring the song failed: " << e.what() << "\n";
    } catch (const std::bad_alloc&) {
        err << "auralith-song: out of memory\n";
    }
    // Reached only when one of the handlers above caught an exception. A command that returns
    // normally reports its own status instead.
    return kExitFailed;
}

}  // namespace auralith::authoring
