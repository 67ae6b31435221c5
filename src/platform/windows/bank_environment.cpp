// The places Windows offers for the sound bank: the system folder's drivers.
#include <windows.h>

#include <cwchar>
#include <vector>

#include "platform/bank_locator.h"
#include "platform/windows/utf8.h"

namespace auralith {

namespace {

// Read as UTF-16, so a name outside the ANSI code page arrives intact.
std::string variable(const wchar_t* name) {
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) return {};
    std::vector<wchar_t> value(size);
    const DWORD length = GetEnvironmentVariableW(name, value.data(), size);
    if (length == 0 || length >= size) return {};
    return narrow(std::wstring_view(value.data(), length));
}

std::string system_dir() {
    wchar_t dir[MAX_PATH + 1];
    const UINT length = GetSystemDirectoryW(dir, MAX_PATH + 1);
    // 0 is a failure and a length that does not fit is the size needed; with
    // either there is no system directory to look in.
    if (length == 0 || length > MAX_PATH) return {};
    return narrow(std::wstring_view(dir, length));
}

}  // namespace

BankEnvironment process_bank_environment() {
    BankEnvironment env;
    env.bank_variable = variable(L"AURALITH_BANK");
    env.system_dir = system_dir();
    env.windows = true;
    return env;
}

}  // namespace auralith
