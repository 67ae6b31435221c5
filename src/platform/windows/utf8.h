// UTF-8 inside the program, UTF-16 at the Windows calls.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace auralith {

// Bytes that are no UTF-8 become U+FFFD, as the system converts them.
inline std::wstring widen(std::string_view text) {
    // Empty input returns early because a zero-length conversion fails. The first call only
    // measures the UTF-16 length and the second fills a string of exactly that size; sizes pass
    // through int.
    if (text.empty()) return {};
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

inline std::string narrow(std::wstring_view text) {
    if (text.empty()) return {};
    // Measured first, then converted into a buffer of exactly that length, as in widen.
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), length, nullptr,
                        nullptr);
    return bytes;
}

// The system's text for a GetLastError code, on one line.
inline std::string system_error_text(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    // FormatMessageW allocates the text itself, and it is freed right after the copy. For a code
    // the system does not know, text stays null and length is 0.
    std::wstring message(text != nullptr ? text : L"", length);
    if (text != nullptr) LocalFree(text);
    // Trailing line breaks, periods and spaces are cut, and inner line breaks become spaces so the
    // message fits on one line. If nothing is left, the text falls back to "system error" followed
    // by the code.
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L'.' ||
                                message.back() == L' '))
        message.pop_back();
    if (message.empty()) return "system error " + std::to_string(code);
    for (wchar_t& c : message)
        if (c == L'\r' || c == L'\n') c = L' ';
    return narrow(message);
}

}  // namespace auralith
