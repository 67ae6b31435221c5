// Output files written whole or not at all: a temporary file beside the target, moved over it.
#include "platform/safe_output.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>

#include "platform/windows/utf8.h"

namespace auralith {

namespace {

// WriteFile takes at most 4 GiB less one byte per call.
constexpr size_t kMaxWrite = size_t{1} << 30;

// The temporary file being written, removed if Ctrl-C or closing the console ends the process.
wchar_t g_live_temp[MAX_PATH * 4] = {};

// Runs for Ctrl-C or for closing the console. It deletes whatever temporary name is recorded, then
// returns FALSE so the next handler, the default one, ends the process.
BOOL WINAPI remove_live_temp(DWORD) {
    if (g_live_temp[0] != L'\0') DeleteFileW(g_live_temp);
    return FALSE;  // the default handler ends the process
}

// Returns 0 once every piece is written, otherwise the GetLastError code of the failing call; a
// write of zero bytes counts as failure. Pieces larger than kMaxWrite go out in 1 GiB calls, so
// 2.5 GiB takes three calls.
DWORD write_all(HANDLE file, const std::vector<OutputBytes>& pieces) {
    for (const OutputBytes& piece : pieces) {
        const auto* bytes = static_cast<const uint8_t*>(piece.data);
        size_t left = piece.size;
        while (left > 0) {
            const DWORD chunk = static_cast<DWORD>(std::min(left, kMaxWrite));
            DWORD written = 0;
            if (!WriteFile(file, bytes, chunk, &written, nullptr) || written == 0) return GetLastError();
            bytes += written;
            left -= written;
        }
    }
    return 0;
}

std::string failed(const std::string& path, const std::string& reason) {
    return path + ": cannot be written (" + reason + ")";
}

// The volume and file index that name one file under all its names.
bool file_identity(const std::wstring& path, BY_HANDLE_FILE_INFORMATION& info) {
    HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool ok = GetFileInformationByHandle(file, &info) != 0;
    CloseHandle(file);
    return ok;
}

// A bare name such as "out.wav" has an empty parent, which stands for the current folder ".".
std::string folder_of(const std::string& path) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    return folder.empty() ? "." : folder;
}

}  // namespace

std::string check_output_path(const std::string& path, const std::vector<std::string>& inputs) {
    if (path.empty()) return failed(path, "no file name");
    if (path == kStandardStream) return {};
    const std::wstring target = widen(path);
    const DWORD attributes = GetFileAttributesW(target.c_str());
    // Only an existing target can be a folder or one of the inputs; a missing target goes straight
    // to the folder check.
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) return failed(path, "it is a folder");
        BY_HANDLE_FILE_INFORMATION out{};
        // Volume serial and file index pick out one file under any of its names, such as a hard
        // link or another spelling of the path. Inputs that are "-", empty or cannot be opened are
        // skipped, and if the target cannot be opened no input is compared.
        if (file_identity(target, out)) {
            for (const std::string& input : inputs) {
                BY_HANDLE_FILE_INFORMATION in{};
                if (input != kStandardStream && !input.empty() && file_identity(widen(input), in) &&
                    in.dwVolumeSerialNumber == out.dwVolumeSerialNumber && in.nFileIndexHigh == out.nFileIndexHigh &&
                    in.nFileIndexLow == out.nFileIndexLow)
                    return failed(path, "it is the input " + input);
            }
        }
    }
    const std::string folder = folder_of(path);
    const DWORD folder_attributes = GetFileAttributesW(widen(folder).c_str());
    if (folder_attributes == INVALID_FILE_ATTRIBUTES) return failed(path, "no folder " + folder);
    if (!(folder_attributes & FILE_ATTRIBUTE_DIRECTORY)) return failed(path, folder + " is not a folder");
    return {};
}

std::string write_output_file(const std::string& path, const std::vector<OutputBytes>& pieces) {
    // Standard output is written directly, with no temporary file.
    if (path == kStandardStream) {
        const DWORD error = write_all(GetStdHandle(STD_OUTPUT_HANDLE), pieces);
        return error == 0 ? "" : failed(path, system_error_text(error));
    }
    const std::wstring target = widen(path);
    // A fresh name beside the target, so the move stays within one volume.
    std::wstring temp;
    HANDLE file = INVALID_HANDLE_VALUE;
    DWORD error = 0;
    for (unsigned attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
        temp = target + L"." + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount()) +
               L"-" + std::to_wstring(attempt) + L".tmp";
        file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        error = GetLastError();
        if (file == INVALID_HANDLE_VALUE && error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
    }
    if (file == INVALID_HANDLE_VALUE) return failed(path, system_error_text(error));
    // The name is recorded for the control handler only when it fits in g_live_temp with its
    // terminating zero. A longer name is still written and moved, but an interrupt does not remove
    // it.
    const bool watched = temp.size() < sizeof g_live_temp / sizeof g_live_temp[0];
    if (watched) {
        std::copy(temp.begin(), temp.end(), g_live_temp);
        g_live_temp[temp.size()] = L'\0';
        SetConsoleCtrlHandler(remove_live_temp, TRUE);
    }
    error = write_all(file, pieces);
    // The first write error wins over a failed close, and the move is tried only when both
    // succeeded. Any error deletes the temporary file, so the target keeps its old bytes.
    if (!CloseHandle(file) && error == 0) error = GetLastError();
    if (error == 0 && !MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        error = GetLastError();
    if (error != 0) DeleteFileW(temp.c_str());
    // The handler is removed and the name cleared only after the move or the delete, so an
    // interrupt before then still finds the temporary file.
    if (watched) {
        SetConsoleCtrlHandler(remove_live_temp, FALSE);
        g_live_temp[0] = L'\0';
    }
    return error == 0 ? "" : failed(path, system_error_text(error));
}

std::string write_output_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    return write_output_file(path, std::vector<OutputBytes>{{bytes.data(), bytes.size()}});
}

}  // namespace auralith
