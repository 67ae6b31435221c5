// Where the sound bank for recorded waves comes from: command line, song, environment, system.
#include "platform/bank_locator.h"

#include "engine/sound_bank.h"

namespace auralith {

namespace {

BankChoice named_bank(const std::string& path, const std::string& named_by) {
    BankChoice choice;
    BankFile file = read_bank_file(path);
    if (!file.ok()) {
        choice.error = file.error + named_by;
        return choice;
    }
    choice.waves = scan_sound_bank(file.bytes.data(), file.bytes.size());
    choice.source = path;
    choice.found = true;
    return choice;
}

}  // namespace

std::vector<std::string> system_bank_paths(const BankEnvironment& env) {
    std::vector<std::string> paths;
    if (env.windows) {
        if (!env.system_dir.empty()) paths.push_back(env.system_dir + "\\drivers\\gm.dls");
        paths.push_back(env.current_dir + "\\gm.dls");
        return paths;
    }
    // A relative XDG_DATA_HOME is invalid and ignored, as the XDG rules say.
    if (!env.xdg_data_home.empty() && env.xdg_data_home.front() == '/')
        paths.push_back(env.xdg_data_home + "/auralith/gm.dls");
    else if (!env.home.empty())
        paths.push_back(env.home + "/.local/share/auralith/gm.dls");
    if (!env.wine_prefix.empty())
        paths.push_back(env.wine_prefix + "/drive_c/windows/system32/drivers/gm.dls");
    else if (!env.home.empty())
        paths.push_back(env.home + "/.wine/drive_c/windows/system32/drivers/gm.dls");
    paths.push_back(env.current_dir + "/gm.dls");
    return paths;
}

BankChoice find_sound_bank(const std::string& command_line_bank, const SongImage& song,
                           const BankEnvironment& env) {
    if (!command_line_bank.empty()) return named_bank(command_line_bank, "");
    if (!song.bank.empty()) {
        BankChoice choice;
        // A song's bank is scanned like a bank file, within the same limit.
        const size_t n = song.bank.size() < kBankReadLimit ? song.bank.size() : kBankReadLimit;
        choice.waves = scan_sound_bank(song.bank.data(), n);
        choice.source = "song";
        choice.found = true;
        return choice;
    }
    if (!env.bank_variable.empty()) return named_bank(env.bank_variable, " (named by AURALITH_BANK)");
    for (const std::string& path : system_bank_paths(env)) {
        // The system places are only guesses: one that is missing or cannot
        // be read is passed over for the next.
        BankChoice choice = named_bank(path, "");
        if (choice.found) return choice;
    }
    return {};
}

}  // namespace auralith
