// The command line.
#include "player/options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace auralith {

// Binds each option to a field of parsed.options, lets CLI11 parse, and turns help, version and
// parse errors into out_text or err_text with an exit status. Only a run that should go on leaves
// exit_status at -1; its format, play and default_run fields are filled after the checks.
ParsedCommandLine parse_command_line(const std::vector<std::string>& args, const std::string& version) {
    ParsedCommandLine parsed;
    PlayerOptions& o = parsed.options;
    // Kept apart from o.play because the flag says the opposite; it is copied into o.play only
    // once every check has passed.
    bool no_play = false;

    CLI::App app{"Auralith: a modular synthesizer and song player. Renders a song, plays it through the\n"
                 "sound card while it renders, and saves it as a WAV file (32-bit float unless --format says otherwise).",
                 "auralith"};
    // The same options on every system: CLI11 would take "/name" as an option
    // on Windows, and a song named by a path from the root would be refused.
    app.allow_windows_style_options(false);
    // Asking for the version makes parse throw CallForVersion with this text, caught below.
    app.set_version_flag("--version", "auralith " + version);
    // Optional positional: when it is absent, song_path stays empty and the built-in song is used.
    app.add_option("SONG", o.song_path, "Song file (.aurs; - for standard input); without it the built-in song plays")
        ->option_text("FILE");
    app.add_flag("--no-play", no_play, "Render and save only: no sound, no head start");
    app.add_option("--head-start", o.head_start_seconds,
                   "Seconds of rendering before playback starts (default 10)")
        ->option_text("SECONDS")
        ->check(CLI::Validator(
            [](std::string& text) -> std::string {
                // strtod also takes "nan" and "inf", which are no waiting times.
                char* end = nullptr;
                // An empty return accepts the text. end == start means no digits were read, and
                // *end != '\0' means something follows the number: "10s" and "" are refused, "1e5"
                // parses to 100000 and is refused as over 86400, "0.5" passes.
                const double seconds = std::strtod(text.c_str(), &end);
                if (end == text.c_str() || *end != '\0' || !std::isfinite(seconds) || seconds < 0 ||
                    seconds > 86400)
                    return "must be a number of seconds from 0 to 86400, not " + text;
                return {};
            },
            "", ""));
    // A field is changed only when its option is given, so the defaults written in PlayerOptions,
    // such as exemusic.wav, hold otherwise.
    app.add_option("-o,--output", o.output, "WAV file to save (default exemusic.wav; - for standard output)")->option_text("FILE");
    app.add_option("--bank", o.bank_path, "Sound bank (DLS) for the recorded waves")->option_text("FILE");
    app.add_flag("-q,--quiet", o.quiet, "No banner, progress marks or rendering line");
    app.add_option("--device", o.device, "Audio output to play through (default: the system's)")
        ->option_text("NAME");
    app.add_flag("--list-devices", o.list_devices, "List the audio outputs and exit");
    // Starts as "f32" so that parse_output_format below gets a known name even without --format.
    std::string format_name = "f32";
#if AURALITH_SOUND_LIBRARIES
    app.add_option("--format", format_name,
                   "Sample format of the saved file: f32 (32-bit float WAV, the default), s16 (16-bit WAV, "
                   "dithered), s24 (24-bit WAV) or flac (24-bit FLAC)")
        ->option_text("FORMAT")
        ->check(CLI::IsMember({"f32", "s16", "s24", "flac"}));
#else
    // Without libsndfile only float WAV files are written: any other format is
    // refused here, before a song is rendered for nothing.
    app.add_option("--format", format_name, "Sample format of the saved file: f32 (32-bit float WAV; this build "
                                            "writes no other)")
        ->option_text("FORMAT")
        ->check(CLI::IsMember({"f32"}));
#endif
    app.add_flag("--stats", o.stats,
                 "After rendering, print the sample peak, true peak, loudness and clipped frames");
    app.add_flag("--info", o.info, "Describe the song (title, author, length, tempo, channels, nodes, voices) and exit");
#if AURALITH_LIVE
    app.add_flag("--live", o.live,
                 "Play the song's instruments live from MIDI as a JACK client (one MIDI input, two audio outputs); "
                 "without SONG the General MIDI set. Escape or Ctrl-C ends");
    app.add_option("--record", o.record, "With --live: save what was played as a standard MIDI file")
        ->option_text("TAKE.mid");
    app.add_flag("--alsa-seq", o.sequencer, "With --live: also take MIDI from an ALSA sequencer port");
#endif

    // CLI11 wants the arguments last to first.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        // Help, version and any bad argument arrive as exceptions; the more specific handlers have
        // to come before ParseError, which would catch them too.
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        parsed.out_text = app.help();
        parsed.exit_status = kExitOk;
        return parsed;
    } catch (const CLI::CallForAllHelp&) {
        // The All mode prints the help in full.
        parsed.out_text = app.help("", CLI::AppFormatMode::All);
        parsed.exit_status = kExitOk;
        return parsed;
    } catch (const CLI::CallForVersion& e) {
        parsed.out_text = std::string(e.what()) + "\n";
        parsed.exit_status = kExitOk;
        return parsed;
    } catch (const CLI::ParseError& e) {
        std::string what = e.what();
        // CLI11 messages can span lines; err_text has to stay one line, so each newline becomes a
        // space.
        std::replace(what.begin(), what.end(), '\n', ' ');
        parsed.err_text = "auralith: " + what + " (see --help)\n";
        parsed.exit_status = kExitUsage;
        return parsed;
    }
    // For example, "--record take.mid" without --live is a usage error. In builds without live
    // play these fields keep their defaults, so this check never fires there.
    if (!o.live && (!o.record.empty() || o.sequencer)) {
        parsed.err_text = "auralith: --record and --alsa-seq go with --live (see --help)\n";
        parsed.exit_status = kExitUsage;
        return parsed;
    }
    o.play = !no_play;
    // The IsMember check admits only names that parse_output_format knows, so the optional holds a
    // value here.
    o.format = *parse_output_format(format_name);
    // True only for a bare run with no arguments; even "-q" makes it false.
    o.default_run = args.empty();
    return parsed;
}

}  // namespace auralith
