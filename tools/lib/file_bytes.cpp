// Reading a whole input file of the authoring tools, with a reason when it cannot be read.
#include "file_bytes.h"

#include "platform/safe_output.h"
#include "platform/standard_input.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace auralith::authoring {

std::optional<std::vector<uint8_t>> read_file_bytes(const std::string& path, std::string* why) {
    auto failed = [&](std::string reason) -> std::optional<std::vector<uint8_t>> {
        if (why != nullptr) *why = std::move(reason);
        return std::nullopt;
    };
    if (path == kStandardStream) {
        auto bytes = read_standard_input(why);
        return bytes;
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return failed(std::strerror(errno));
    if (S_ISDIR(info.st_mode)) return failed("it is a directory");
    if (!S_ISREG(info.st_mode)) return failed("not a regular file");
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return failed(std::strerror(errno));
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    const bool error = std::ferror(file) != 0;
    std::fclose(file);
    if (error) return failed("read error");
    return bytes;
}

}  // namespace auralith::authoring
