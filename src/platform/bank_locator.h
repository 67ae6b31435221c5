// Where the sound bank for recorded waves comes from: command line, song, environment, system.
#pragma once

#include <string>
#include <vector>

#include "engine/wave_directory.h"
#include "song/song_image.h"

namespace auralith {

// The one line the player prints (after "auralith: ") when no bank was found;
// the song then renders with its recorded waves silent.
inline constexpr const char kNoBankNote[] = "no sound bank found; recorded waves will be silent";

// What the lookup may consult, so tests can give it a temporary home.
struct BankEnvironment {
    std::string bank_variable;  // AURALITH_BANK
    std::string xdg_data_home;  // XDG_DATA_HOME
    std::string home;           // HOME
    std::string wine_prefix;    // WINEPREFIX
    std::string current_dir = ".";
    std::string system_dir;     // the Windows system directory; empty when unknown
    bool windows = false;
};

// The environment of this process.
BankEnvironment process_bank_environment();

// The files looked for when neither the command line, the song nor
// AURALITH_BANK names a bank, first match first.
std::vector<std::string> system_bank_paths(const BankEnvironment& env);

struct BankChoice {
    WaveDirectory waves;
    std::string source;  // the file read, or "song" for the song's own bank
    std::string error;   // non-empty: a bank that was named could not be read
    bool found = false;
};

// First match wins: the bank named on the command line, the song's own bank,
// AURALITH_BANK, then system_bank_paths. A named bank that cannot be read is
// an error; a system path that is missing or unreadable is passed over.
BankChoice find_sound_bank(const std::string& command_line_bank, const SongImage& song,
                           const BankEnvironment& env);
inline BankChoice find_sound_bank(const std::string& command_line_bank, const SongImage& song) {
    return find_sound_bank(command_line_bank, song, process_bank_environment());
}

}  // namespace auralith
