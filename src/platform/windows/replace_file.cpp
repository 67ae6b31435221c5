// Saving a file whole or not at all: a temporary file moved over the target.
#include "platform/replace_file.h"

#include <algorithm>
#include <cstdint>

#include "platform/windows/utf8.h"

namespace auralith {

namespace {

// WriteFile takes at most 4 GiB less one byte per call.
constexpr size_t kMaxWrite = size_t{1} << 30;

// Loops because WriteFile may write fewer bytes than asked. A call that writes zero bytes counts
// as failure, so the loop cannot spin, and GetLastError then holds the reason for the caller.
bool write_all(HANDLE file, const ByteRange& part) {
    const auto* bytes = static_cast<const uint8_t*>(part.data);
    size_t left = part.size;
    while (left > 0) {
        const DWORD chunk = static_cast<DWORD>(std::min(left, kMaxWrite));
        DWORD written = 0;
        if (!WriteFile(file, bytes, chunk, &written, nullptr) || written == 0) return false;
        bytes += written;
        left -= written;
    }
    return true;
}

}  // namespace

std::string replace_file(const std::string& path, std::initializer_list<ByteRange> parts) {
    const std::wstring target = widen(path);
    // A fresh name beside the target, so the move stays within one volume.
    std::wstring temp;
    HANDLE file = INVALID_HANDLE_VALUE;
    DWORD error = 0;
    // Up to 100 names are tried, each made of the process id, the tick count and the attempt
    // number. CREATE_NEW refuses an existing file, so only a name clash moves on to the next
    // attempt; any other error stops at once.
    for (unsigned attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
        temp = target + L"." + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount()) +
               L"-" + std::to_wstring(attempt) + L".tmp";
        file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        error = GetLastError();
        if (file == INVALID_HANDLE_VALUE && error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
    }
    if (file == INVALID_HANDLE_VALUE) return "cannot create \"" + path + "\": " + system_error_text(error);

    bool ok = true;
    // After one part fails the rest are skipped, so GetLastError below still holds the failing
    // write's error.
    for (const ByteRange& part : parts) {
        if (ok) ok = write_all(file, part);
    }
    error = ok ? 0 : GetLastError();
    // A failed close is reported only when every write succeeded, so the first error is the one
    // kept.
    if (!CloseHandle(file) && ok) {
        error = GetLastError();
        ok = false;
    }
    if (!ok) {
        DeleteFileW(temp.c_str());
        return "cannot write \"" + path + "\": " + system_error_text(error);
    }
    // With MOVEFILE_WRITE_THROUGH the call returns only after the move is flushed. If the move
    // fails, the target keeps its old bytes and the temporary file is deleted.
    if (!MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = GetLastError();
        DeleteFileW(temp.c_str());
        return "cannot save \"" + path + "\": " + system_error_text(error);
    }
    return {};
}

}  // namespace auralith
