// The rendered song saved as a 32-bit float stereo WAV file.
#include "player/wav_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

#include "song/little_endian.h"

namespace auralith {

std::array<uint8_t, 44> wav_header(uint32_t frames) {
    std::array<uint8_t, 44> h{};
    // Each frame takes 8 bytes: two channels of 4-byte floats. The RIFF size at offset 4 counts
    // the 36 header bytes after that field plus the data.
    const uint32_t data_bytes = frames * 8u;
    std::memcpy(&h[0], "RIFF", 4);
    store_u32(&h[4], data_bytes + 36u);
    std::memcpy(&h[8], "WAVE", 4);
    std::memcpy(&h[12], "fmt ", 4);
    store_u32(&h[16], 16);
    store_u16(&h[20], 3);  // IEEE float
    store_u16(&h[22], 2);
    store_u32(&h[24], 44100);
    // Byte rate is 44100 × 8 = 352800, block align is 8 bytes, and there are 32 bits per sample.
    store_u32(&h[28], 352800);
    store_u16(&h[32], 8);
    store_u16(&h[34], 32);
    std::memcpy(&h[36], "data", 4);
    store_u32(&h[40], data_bytes);
    return h;
}

std::string write_wav_file(const std::string& path, const float* frames, uint32_t frame_count) {
    namespace fs = std::filesystem;
    const fs::path target(path);
    // A fresh name beside the target, so the rename stays within one folder.
    std::string temp_name = target.string() + ".XXXXXX";
    // mkstemp replaces the XXXXXX with a unique suffix and creates the file with mode 0600.
    const int fd = mkstemp(temp_name.data());
    if (fd < 0) return "cannot create \"" + target.string() + "\": " + std::strerror(errno);
    const fs::path temp(temp_name);
    // The umask can only be read by setting it, so it is set and at once restored. The file then
    // gets the mode a plain create would give: with mask 022, 0644.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    std::FILE* file = fdopen(fd, "wb");
    if (file == nullptr) {
        // errno is saved before close and remove can overwrite it.
        const int open_errno = errno;
        close(fd);
        std::remove(temp_name.c_str());
        return "cannot create \"" + target.string() + "\": " + std::strerror(open_errno);
    }

    const auto header = wav_header(frame_count);
    bool ok = std::fwrite(header.data(), 1, header.size(), file) == header.size();
    const size_t samples = static_cast<size_t>(frame_count) * 2;
    // With zero frames only the header is written.
    if (ok && samples > 0) ok = std::fwrite(frames, sizeof(float), samples, file) == samples;
    // errno is taken before fclose. fclose flushes buffered data, so its failure counts as a
    // failed write too.
    const int write_errno = errno;
    ok = (std::fclose(file) == 0) && ok;
    if (!ok) {
        std::remove(temp.string().c_str());
        // When no errno was set, the message falls back to EIO.
        return "cannot write \"" + target.string() + "\": " + std::strerror(write_errno ? write_errno : EIO);
    }
    std::error_code ec;
    // The temporary file replaces the target in one rename. A reader sees either the old file or
    // the whole new one, and on failure the temporary file is removed.
    fs::rename(temp, target, ec);
    if (ec) {
        std::remove(temp.string().c_str());
        return "cannot save \"" + target.string() + "\": " + ec.message();
    }
    return {};
}

}  // namespace auralith
