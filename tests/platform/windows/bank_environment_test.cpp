// The places the sound bank lookup takes from a Windows process: the system
// folder, and AURALITH_BANK read as UTF-16 so any name arrives intact.
#include <gtest/gtest.h>

#include <windows.h>

#include <cctype>
#include <string>

#include "platform/bank_locator.h"

namespace auralith {
namespace {

TEST(BankEnvironment, ProcessEnvironmentIsReadAsUtf8) {
    SetEnvironmentVariableW(L"AURALITH_BANK", L"C:\\Kl\u00e4nge\\\u97f3.dls");
    const BankEnvironment env = process_bank_environment();
    SetEnvironmentVariableW(L"AURALITH_BANK", nullptr);
    EXPECT_EQ(env.bank_variable, "C:\\Kl\xc3\xa4nge\\\xe9\x9f\xb3.dls");
    EXPECT_TRUE(env.windows);
    // C:\windows\system32 on every installation, in whatever case.
    ASSERT_GE(env.system_dir.size(), 8u);
    std::string tail = env.system_dir.substr(env.system_dir.size() - 8);
    for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(tail, "system32");
    EXPECT_EQ(system_bank_paths(env).front(), env.system_dir + "\\drivers\\gm.dls");
}

}  // namespace
}  // namespace auralith
