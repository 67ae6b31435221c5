// The sound card through PortAudio.
#pragma once

#include <string>

#include "platform/audio_output.h"

namespace auralith {

// Opens a 44100 Hz stereo float output on the named device (see
// portaudio_output_names), or on PortAudio's default output when the name is
// empty. Nothing plays until start().
AudioOpen open_portaudio_output(const std::string& device_name);

AudioDeviceList portaudio_output_names();

// Turns off what ALSA and JACK print to stderr on their own, and keeps JACK
// from starting a server. Done by the two calls above as well; call it early
// (before other threads start) since it sets an environment variable.
void quiet_sound_libraries();

}  // namespace auralith
