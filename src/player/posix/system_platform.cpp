// The player's platform on this system: the real console, clock, keyboard and sound card.
#include "player/system_platform.h"

#include <unistd.h>

#include "platform/cpu_features.h"
#include "platform/portaudio_output.h"
#include "platform/posix/alsa_sequencer.h"
#include "platform/posix/interrupt.h"
#include "platform/posix/jack_audio.h"

namespace auralith {

// The console writers sit on descriptors 1 and 2. platform_ starts with both terminal flags false
// and every hook empty; the body then fills them.
SystemPlatform::SystemPlatform()
    : out_(STDOUT_FILENO), err_(STDERR_FILENO), platform_{out_, err_, clock_, false, false, {}, {}, {}, {}, {}} {
    // Runs before any of the hooks below can be called.
    quiet_sound_libraries();
    platform_.stdout_is_terminal = is_terminal(STDOUT_FILENO);
    platform_.stderr_is_terminal = is_terminal(STDERR_FILENO);
    platform_.cpu_has_sse41 = cpu_has_sse41;
    // The Escape key is read from standard input.
    platform_.open_escape_key = [] { return open_escape_key(STDIN_FILENO); };
    platform_.open_audio = open_portaudio_output;
    platform_.list_audio_devices = portaudio_output_names;
    platform_.find_sound_bank = [](const std::string& command_line_bank, const SongImage& song) {
        return find_sound_bank(command_line_bank, song);
    };
    platform_.open_live_audio = open_jack_audio;
    platform_.open_sequencer = open_alsa_sequencer;
    // Each poll calls watch_interrupts before asking whether an interrupt or a termination request
    // has come.
    platform_.interrupted = [] {
        watch_interrupts();
        return interrupt_requested();
    };
}

}  // namespace auralith
