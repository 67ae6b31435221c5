// The program users run: render a song, play it while it renders, save it.
#include "player/player.h"

#include <cmath>
#include <exception>
#include <new>
#include <system_error>

#include "engine/render.h"
#include "platform/cpu_features.h"
#include "platform/safe_output.h"
#include "player/banner.h"
#include "player/level_follower.h"
#include "player/level_meter.h"
#if AURALITH_LIVE
#include "player/live_play.h"
#endif
#include "player/options.h"
#include "player/playback_source.h"
#include "player/progress.h"
#include "player/render_job.h"
#include "player/song_info.h"
#include "player/song_input.h"
#include "player/wav_file.h"
#include "song/embedded_song.h"
#include "song/song_file.h"
#include "song/validate.h"

namespace auralith {

namespace {

std::string render_status_text(uint64_t rendered, uint64_t song_length) {
    if (rendered > song_length) rendered = song_length;
    const uint64_t percent = song_length == 0 ? 100 : rendered * 100 / song_length;
    return "Rendering " + duration_text(rendered) + " of " + duration_text(song_length) + " (" +
           std::to_string(percent) + "%)";
}

// Between two looks at whether the render thread is done: a short song is
// saved as soon as it is rendered, not at the next status update.
constexpr uint64_t kRenderCheckMs = 8;

// Waits until the render thread is done, keeping a status line on `status`,
// when there is one, up to date from the first look on, every 128 ms.
void wait_for_render(const RenderBuffer& buffer, Clock& clock, Console* status) {
    std::string shown;
    uint64_t since_shown = kPollMs;
    do {
        clock.sleep_ms(kRenderCheckMs);
        if (status == nullptr) continue;
        since_shown += kRenderCheckMs;
        if (since_shown < kPollMs) continue;
        since_shown = 0;
        const std::string line = render_status_text(buffer.frames_rendered(), buffer.song_length());
        if (line != shown) status->write("\r" + line + "\033[K");
        shown = line;
    } while (!buffer.done());
    if (!shown.empty()) status->write("\r\033[K");
}

// Empty when `name` picks one output of the list as the device opening does
// (see choose_device), or when there is no list to check against; otherwise
// the error, with the names there are.
std::string unknown_device(const std::string& name, const AudioDeviceList& list) {
    if (!list.error.empty()) return {};
    const DeviceChoice choice = choose_device(name, list.names);
    if (choice.index >= 0) return {};
    if (list.names.empty()) return "no audio output named \"" + printable_info(name) + "\": there are no audio outputs";
    std::string names;
    for (const std::string& device : list.names) names += (names.empty() ? "" : ", ") + printable_info(device);
    return "\"" + printable_info(name) + (choice.candidates == 0 ? "\" names no audio output" : "\" names several audio outputs") +
           "; the outputs are: " + names;
}

bool holds_waves(const WaveDirectory& waves) {
    for (uint32_t length : waves.wave_length)
        if (length > 0) return true;
    return false;
}

int list_devices(PlayerPlatform& p) {
    const AudioDeviceList list = p.list_audio_devices();
    if (!list.error.empty()) {
        p.err.write("auralith: " + list.error + "\n");
        return kExitFailure;
    }
    if (list.names.empty()) {
        p.err.write("auralith: no audio output devices found\n");
        return kExitFailure;
    }
    for (size_t i = 0; i < list.names.size(); ++i) {
        p.out.write((static_cast<int>(i) == list.default_index ? "* " : "  ") + list.names[i] + "\n");
    }
    return kExitOk;
}

}  // namespace

int player_main(const std::vector<std::string>& args, const std::string& version, PlayerPlatform& p) {
    // The program checked this before its static initializers already
    // (exit_unless_sse41); this is the same rule for any platform.
    if (!p.cpu_has_sse41()) {
        p.out.write(kNoSse41Text);
        // The pause lets a console window that closes with the program be
        // read; in a pipe or a script it would only hold things up.
        if (p.stdout_is_terminal) p.clock.sleep_ms(5000);
        return kExitFailure;
    }
    const ParsedCommandLine command = parse_command_line(args, version);
    if (command.exit_status >= 0) {
        p.out.write(command.out_text);
        p.err.write(command.err_text);
        return command.exit_status;
    }
    if (command.options.list_devices) return list_devices(p);
    // Memory may run out anywhere a song is read, imported, compiled or
    // converted for saving: one line and a failure, never an abort.
    try {
        return run_player(command.options, p);
    } catch (const std::bad_alloc&) {
        p.err.write("auralith: out of memory\n");
        return kExitFailure;
    } catch (const std::system_error& e) {
        // A thread the system would not start, short of memory as a rule.
        p.err.write(std::string("auralith: cannot go on: ") + e.what() + "\n");
        return kExitFailure;
    }
}

BannerFacts banner_facts(const PlayerOptions& o) { return {o.head_start_seconds, o.play, o.output}; }

int run_player(const PlayerOptions& o, PlayerPlatform& p) {
#if AURALITH_LIVE
    if (o.live) {
        if (!p.open_live_audio) {
            p.err.write("auralith: live play is not available on this system\n");
            return kExitFailure;
        }
        LiveOptions live{o.song_path, o.record, o.sequencer, "auralith", o.quiet};
        LivePlatform platform{p.out, p.err, p.clock, p.open_escape_key, p.open_live_audio, p.open_sequencer,
                              p.interrupted ? p.interrupted : [] { return false; }};
        return run_live(live, platform);
    }
#endif
    // Mistakes in what to write and where to play come out before any work.
    if (!o.info) {
        const std::string unusable = check_output_path(o.output, {o.song_path, o.bank_path});
        if (!unusable.empty()) {
            p.err.write("auralith: " + unusable + "\n");
            return kExitUsage;
        }
        if (o.play && !o.device.empty()) {
            const std::string unknown = unknown_device(o.device, p.list_audio_devices());
            if (!unknown.empty()) {
                p.err.write("auralith: " + unknown + "\n");
                return kExitUsage;
            }
        }
    }
    SongImage song;
    if (o.song_path.empty()) {
        song = embedded_song();
    } else {
        SongInput load = load_song_input(o.song_path);
        if (!load.ok()) {
            p.err.write("auralith: " + load.error + "\n");
            return kExitUsage;
        }
        if (!o.quiet)
            for (const std::string& warning : load.warnings) p.err.write("auralith: warning: " + warning + "\n");
        song = std::move(load.song);
    }
    if (o.info) {
        p.out.write(song_info_text(song));
        return kExitOk;
    }
    BankChoice bank = p.find_sound_bank(o.bank_path, song);
    if (!bank.error.empty()) {
        p.err.write("auralith: " + bank.error + "\n");
        return kExitUsage;
    }
    if (!bank.found && song_plays_recorded_waves(song)) p.err.write(std::string("auralith: ") + kNoBankNote + "\n");
    if (bank.found && !holds_waves(bank.waves)) {
        const std::string file = bank.source == "song" ? "the song's own bank" : bank.source;
        p.err.write("auralith: warning: " + file + " holds no waves; recorded waves will be silent\n");
    }
    return play_song(song, std::move(bank.waves), o, p);
}

namespace {

// Opens the device, gives the render thread its head start, then plays the
// buffer while drawing marks. Returns what went wrong, empty when it played.
std::string play_while_rendering(PlaybackSource& source, std::unique_ptr<AudioOutput>& output,
                                 const PlayerOptions& o, PlayerPlatform& p, Console* out, uint64_t song_length) {
    AudioOpen opened = p.open_audio(o.device);
    if (opened.output == nullptr) return opened.error;
    output = std::move(opened.output);
    // Keys are read from the start of the head start, so they do not echo.
    const std::unique_ptr<EscapeKey> escape = p.open_escape_key();
    p.clock.sleep_ms(static_cast<uint64_t>(std::llround(o.head_start_seconds * 1000.0)));
    std::string error = output->start(source);
    if (!error.empty()) return error;
    const ProgressEnd end = show_play_progress(*output, *escape, p.clock, out, song_length);
    if (out != nullptr) out->write("\n");
    if (end == ProgressEnd::DeviceStopped)
        p.err.write("auralith: the audio output stopped playing before the end of the song\n");
    return {};
}

}  // namespace

int play_song(const SongImage& song, WaveDirectory waves, const PlayerOptions& o, PlayerPlatform& p) {
    const uint32_t song_length = song.sequence.song_length;
    // Songs from files may ask for any length: a buffer that does not fit is
    // an error, not a crash.
    std::unique_ptr<RenderBuffer> buffer;
    try {
        buffer = std::make_unique<RenderBuffer>(song_length);
    } catch (const std::bad_alloc&) {
        p.err.write("auralith: not enough memory to hold " + duration_text(song_length) + " of rendered song\n");
        return kExitFailure;
    }

    // With the song going to standard output, the console texts go to standard error.
    Console& console = o.output == kStandardStream ? p.err : p.out;
    Console* out = o.quiet ? nullptr : &console;
    if (out != nullptr) out->write(banner_text(song, banner_facts(o)));

    // Declared in this order so that playback stops before the render thread
    // is joined, and both end before the buffer goes.
    PlaybackSource source(*buffer);
    std::unique_ptr<RenderJob> render;
    try {
        render = std::make_unique<RenderJob>(song, std::move(waves), *buffer, p.render_memory_limit);
    } catch (const std::exception& e) {
        // No room for the render thread's large stack, in practice.
        p.err.write(std::string("auralith: rendering failed: ") + e.what() + "\n");
        return kExitFailure;
    }
    // Declared after the render: it stops following before the render thread is joined.
    LevelFollower level_follower(*buffer, song_length);
    std::unique_ptr<AudioOutput> output;

    bool playing = false;
    if (o.play) {
        const std::string error = play_while_rendering(source, output, o, p, out, song_length);
        playing = error.empty();
        if (!playing) {
            // Without sound there is nothing to show progress of and no Escape
            // to wait for: go on as without playback.
            if (out != nullptr) out->write("\n");
            p.err.write("auralith: " + error + "; rendering without playback\n");
        }
    }

    Console* status = !playing && !o.quiet && p.stderr_is_terminal ? &p.err : nullptr;
    wait_for_render(*buffer, p.clock, status);
    const std::string render_error = render->error();
    if (!render_error.empty()) {
        p.err.write("auralith: rendering failed: " + render_error + "\n");
        return kExitFailure;
    }
    const Levels levels = level_follower.levels();
    if (o.stats) console.write((levels.error.empty() ? levels_line(levels) : "Levels: " + levels.error) + "\n");
    const std::string clipping = clipping_warning(levels, "the song");
    if (!clipping.empty()) p.err.write("auralith: " + clipping + "\n");
    const std::string save_error = save_frames(o.output, o.format, buffer->frames(), song_length);
    if (!save_error.empty()) {
        p.err.write("auralith: " + save_error + "\n");
        return kExitFailure;
    }
    if (out != nullptr && !o.default_run && o.output != kStandardStream) out->write(saved_text(o.output));
    return kExitOk;
}

}  // namespace auralith
