// Reading a whole input file of the authoring tools, with a reason when it cannot be read.
#include "file_bytes.h"

#include "platform/safe_output.h"
#include "platform/standard_input.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace auralith::authoring {

std::optional<std::vector<uint8_t>> read_file_bytes(const std::string& path, std::string* why, uint64_t limit) {
    auto failed = [&](std::string reason) -> std::optional<std::vector<uint8_t>> {
        if (why != nullptr) *why = std::move(reason);
        return std::nullopt;
    };
    if (path == kStandardStream) {
        auto bytes = read_standard_input(why, limit);
        return bytes;
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return failed(std::strerror(errno));
    if (S_ISDIR(info.st_mode)) return failed("it is a directory");
    if (!S_ISREG(info.st_mode)) return failed("not a regular file");
    if (static_cast<uint64_t>(info.st_size) > limit) return failed(too_large_text(limit));
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return failed(std::strerror(errno));
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    size_t got = 0;
    // A file that grows while it is read is cut one byte past the limit.
    while (bytes.size() <= limit &&
           (got = std::fread(chunk, 1, static_cast<size_t>(std::min<uint64_t>(sizeof chunk, limit + 1 - bytes.size())),
                             file)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    const bool error = std::ferror(file) != 0;
    std::fclose(file);
    if (error) return failed("read error");
    if (bytes.size() > limit) return failed(too_large_text(limit));
    return bytes;
}

}  // namespace auralith::authoring
