// The places the sound bank lookup takes from a POSIX process's environment.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/bank_locator.h"

namespace auralith {
namespace {

TEST(BankEnvironment, ProcessEnvironmentIsRead) {
    const char* previous = std::getenv("AURALITH_BANK");
    const std::string saved = previous != nullptr ? previous : "";
    setenv("AURALITH_BANK", "/nowhere/bank.dls", 1);
    const BankEnvironment env = process_bank_environment();
    EXPECT_EQ(env.bank_variable, "/nowhere/bank.dls");
    EXPECT_FALSE(env.windows);
    if (previous != nullptr) setenv("AURALITH_BANK", saved.c_str(), 1);
    else unsetenv("AURALITH_BANK");
}

}  // namespace
}  // namespace auralith
