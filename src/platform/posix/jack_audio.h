// Live audio through a JACK server: a client with one MIDI input and two audio outputs.
#pragma once

#include "platform/live_audio.h"

namespace auralith {

// A client named `name` on the server JACK's environment names (never one
// started for it). Its library's messages stay off the console.
LiveAudioOpen open_jack_audio(const std::string& name);

}  // namespace auralith
