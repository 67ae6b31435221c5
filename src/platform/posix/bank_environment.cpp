// The places a POSIX system offers for the sound bank.
#include <cstdlib>

#include "platform/bank_locator.h"

namespace auralith {

namespace {
std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}
}  // namespace

BankEnvironment process_bank_environment() {
    BankEnvironment env;
    env.bank_variable = variable("AURALITH_BANK");
    env.xdg_data_home = variable("XDG_DATA_HOME");
    env.home = variable("HOME");
    env.wine_prefix = variable("WINEPREFIX");
    return env;
}

}  // namespace auralith
