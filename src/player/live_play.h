// Playing live: instruments on a live audio connection, MIDI in, the take recorded.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/escape_key.h"
#include "platform/live_audio.h"

namespace auralith {

struct LiveOptions {
    std::string instruments;      // song file, song source or instrument set; empty: the General MIDI set
    std::string record;           // the take's MIDI file; empty: none
    bool sequencer = false;       // also take MIDI from an ALSA sequencer port
    std::string client_name = "auralith";
    bool quiet = false;
};

struct LivePlatform {
    Console& out;
    Console& err;
    Clock& clock;
    std::function<std::unique_ptr<EscapeKey>()> open_escape_key;
    std::function<LiveAudioOpen(const std::string& name)> open_audio;
    std::function<MidiInputOpen(const std::string& name)> open_sequencer;
    std::function<bool()> interrupted;  // Ctrl-C or a termination request
};

// Plays until Escape, Ctrl-C or the audio connection's end, then saves the
// take. Returns the exit status.
int run_live(const LiveOptions& options, LivePlatform& platform);

}  // namespace auralith
