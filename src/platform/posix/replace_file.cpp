// Saving a file whole or not at all: a temporary file renamed over the target.
#include "platform/replace_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace auralith {

std::string replace_file(const std::string& path, std::initializer_list<ByteRange> parts) {
    // A fresh name beside the target, so the rename stays within one folder.
    std::string temp_name = path + ".XXXXXX";
    const int fd = mkstemp(temp_name.data());
    if (fd < 0) return "cannot create \"" + path + "\": " + std::strerror(errno);
    // mkstemp makes the file private; the saved file gets the usual mode.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    std::FILE* file = fdopen(fd, "wb");
    if (file == nullptr) {
        const int open_errno = errno;
        close(fd);
        std::remove(temp_name.c_str());
        return "cannot create \"" + path + "\": " + std::strerror(open_errno);
    }

    bool ok = true;
    errno = 0;
    for (const ByteRange& part : parts) {
        if (ok && part.size > 0) ok = std::fwrite(part.data, 1, part.size, file) == part.size;
    }
    int write_errno = errno;
    // A full disk often shows only when the last buffer is flushed.
    if (std::fclose(file) != 0 && ok) {
        write_errno = errno;
        ok = false;
    }
    if (!ok) {
        std::remove(temp_name.c_str());
        return "cannot write \"" + path + "\": " + std::strerror(write_errno ? write_errno : EIO);
    }
    if (std::rename(temp_name.c_str(), path.c_str()) != 0) {
        const int rename_errno = errno;
        std::remove(temp_name.c_str());
        return "cannot save \"" + path + "\": " + std::strerror(rename_errno);
    }
    return {};
}

}  // namespace auralith
