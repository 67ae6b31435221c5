// Files named by UTF-8 paths: Windows takes its names as UTF-16.
#include "platform/file_access.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/windows/utf8.h"

namespace auralith {

FileStatus file_status(const std::string& path) {
    FileStatus status;
    struct _stat64 info {};
    // _wstat64 takes the UTF-16 name, so paths outside the ANSI code page are found. On failure
    // only error is set, from errno, and the other fields keep their defaults.
    if (_wstat64(widen(path).c_str(), &info) != 0) {
        status.error = errno;
        return status;
    }
    status.regular = (info.st_mode & _S_IFMT) == _S_IFREG;
    status.directory = (info.st_mode & _S_IFMT) == _S_IFDIR;
    status.size = static_cast<uint64_t>(info.st_size);
    return status;
}

std::FILE* open_file(const std::string& path, const char* mode) {
    const std::string mode_text(mode);
    // The mode is widened one byte to one wchar_t, which holds for ASCII mode strings such as
    // "rb".
    return _wfopen(widen(path).c_str(), std::wstring(mode_text.begin(), mode_text.end()).c_str());
}

}  // namespace auralith
