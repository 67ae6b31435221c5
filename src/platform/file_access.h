// Files named by UTF-8 paths, looked at and opened the same way on every system.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace auralith {

struct FileStatus {
    int error = 0;  // the errno value when the file cannot be looked at, else 0
    bool regular = false;
    bool directory = false;
    uint64_t size = 0;  // bytes
};

// Follows links, as stat does.
FileStatus file_status(const std::string& path);

// As fopen, with `path` in UTF-8 also where the system's own names are not
// (Windows takes them as UTF-16). On failure: null, with errno set.
std::FILE* open_file(const std::string& path, const char* mode);

}  // namespace auralith
