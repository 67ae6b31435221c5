// Files named by UTF-8 paths: POSIX names are bytes, taken as they are.
#include "platform/file_access.h"

#include <sys/stat.h>

#include <cerrno>

namespace auralith {

FileStatus file_status(const std::string& path) {
    FileStatus status;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        status.error = errno;
        return status;
    }
    status.regular = S_ISREG(info.st_mode);
    status.directory = S_ISDIR(info.st_mode);
    status.size = static_cast<uint64_t>(info.st_size);
    return status;
}

std::FILE* open_file(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

}  // namespace auralith
