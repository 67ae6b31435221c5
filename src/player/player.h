// The program users run: render a song, play it while it renders, save it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio_output.h"
#include "platform/bank_locator.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/escape_key.h"
#include "platform/live_audio.h"
#include "player/banner.h"
#include "player/output_format.h"
#include "song/song_image.h"

namespace auralith {

struct PlayerOptions {
    std::string song_path;  // empty: the built-in song
    std::string output = "exemusic.wav";
    std::string bank_path;
    std::string device;  // empty: the default output
    double head_start_seconds = 10;
    bool play = true;
    bool quiet = false;  // no banner, marks or rendering line
    bool list_devices = false;
    OutputFormat format = OutputFormat::Float32;
    bool stats = false;         // print the levels line after the render
    bool info = false;          // describe the song instead of playing it
    bool default_run = false;   // no options at all: the banner's texts only
    // Live play (--live): the song's instruments played from MIDI.
    bool live = false;
    std::string record;         // the take's MIDI file
    bool sequencer = false;     // MIDI from an ALSA sequencer port as well
};

// What the banner tells of a run with these options.
BannerFacts banner_facts(const PlayerOptions& options);

// Everything the player needs from the system, so tests can stand in for it.
struct PlayerPlatform {
    Console& out;
    Console& err;
    Clock& clock;
    bool stdout_is_terminal = false;
    bool stderr_is_terminal = false;
    std::function<bool()> cpu_has_sse41;
    std::function<std::unique_ptr<EscapeKey>()> open_escape_key;
    std::function<AudioOpen(const std::string& device)> open_audio;
    std::function<AudioDeviceList()> list_audio_devices;
    // The sound bank for the song's recorded waves: the bank named on the
    // command line, else the song's own, else the system's.
    std::function<BankChoice(const std::string& command_line_bank, const SongImage& song)> find_sound_bank;
    // The most the render thread's graph may take, in bytes: none but what
    // the heap gives, unless a test sets one to see rendering run out.
    size_t render_memory_limit = SIZE_MAX;
    // Live play: the audio connection, a sequencer port, and whether Ctrl-C
    // or a termination request came. Unset where live play is not built.
    std::function<LiveAudioOpen(const std::string& name)> open_live_audio;
    std::function<MidiInputOpen(const std::string& name)> open_sequencer;
    std::function<bool()> interrupted;
};

// Exit statuses.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;  // no SSE4.1, rendering, saving or the device failed
inline constexpr int kExitUsage = 2;    // bad command line, song, sound bank, output or device name

// The whole program: processor check, command line (`args` without the
// program name), then the run. Returns the exit status.
int player_main(const std::vector<std::string>& args, const std::string& version, PlayerPlatform& platform);

// Loads the song and finds its sound bank, then plays it as play_song does.
int run_player(const PlayerOptions& options, PlayerPlatform& platform);

// Writes the banner, renders on the render thread, plays the
// render buffer after the head start while drawing progress marks, waits for
// the render and saves the WAV file.
int play_song(const SongImage& song, WaveDirectory waves, const PlayerOptions& options, PlayerPlatform& platform);

}  // namespace auralith
