// The sound card through the Windows wave-out device.
#pragma once

#include <string>

#include "platform/audio_output.h"

namespace auralith {

// Opens a 44100 Hz stereo float output on the named device (see
// waveout_output_names), or on the system's preferred one when the name is
// empty. Nothing plays until start(), which hands the device the source's
// whole stream as one buffer: the device plays it from the front while the
// render fills it, hearing silence where it is not filled yet.
AudioOpen open_waveout_output(const std::string& device_name);

AudioDeviceList waveout_output_names();

}  // namespace auralith
