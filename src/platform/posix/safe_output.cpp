// Output files that are written whole or not at all, and never in place of an input.
#include "platform/safe_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string_view>

namespace auralith {

namespace {

// The temporary files being written, for the signal handler to remove. The
// handler may run at any moment on any thread, so it only reads flags and
// fixed buffers and calls unlink, sigaction and raise (all async-signal-safe).
struct LiveTemp {
    std::atomic<int> state{0};  // 0 free, 1 claimed, 2 path filled in (the handler removes it)
    char path[PATH_MAX]{};
};
constexpr int kLiveTemps = 4;
LiveTemp g_live[kLiveTemps];

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kEndingSignalCount = 3;
struct sigaction g_previous[kEndingSignalCount];
std::atomic<bool> g_handlers_installed{false};

void remove_live_temps_and_end(int signal_number) {
    for (LiveTemp& live : g_live) {
        if (live.state.load() == 2) ::unlink(live.path);
    }
    // Whatever was there before (the default ending, or another handler that
    // ends the same way) now gets the signal.
    for (int i = 0; i < kEndingSignalCount; ++i) {
        if (kEndingSignals[i] == signal_number) sigaction(signal_number, &g_previous[i], nullptr);
    }
    raise(signal_number);
}

// Installed once, on the first temporary file, and left in place: with no
// file live the handler only passes the signal on. A signal the caller chose
// to ignore (nohup) stays ignored.
void install_handlers() {
    if (g_handlers_installed.exchange(true)) return;
    struct sigaction action {};
    action.sa_handler = remove_live_temps_and_end;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < kEndingSignalCount; ++i) {
        struct sigaction current {};
        sigaction(kEndingSignals[i], nullptr, &current);
        if (current.sa_handler == SIG_IGN) {
            g_previous[i] = current;
            continue;
        }
        sigaction(kEndingSignals[i], &action, &g_previous[i]);
    }
}

// What a temporary file's name adds to its target's.
constexpr std::string_view kTempSuffix = ".XXXXXX";

// A temporary file beside the target, known to the signal handler from
// before it exists until it is renamed or removed.
class TempFile {
public:
    explicit TempFile(const std::string& target) {
        install_handlers();
        for (LiveTemp& candidate : g_live) {
            int expected = 0;
            if (candidate.state.compare_exchange_strong(expected, 1)) {
                live_ = &candidate;
                break;
            }
        }
        const std::string pattern = target + std::string(kTempSuffix);
        if (live_ == nullptr || pattern.size() >= PATH_MAX) {
            error_ = live_ == nullptr ? EBUSY : ENAMETOOLONG;
            return;
        }
        std::memcpy(live_->path, pattern.c_str(), pattern.size() + 1);
        // mkstemp fills in the name in this very buffer: a signal before the
        // file exists finds no file and ends the process before it could.
        live_->state.store(2);
        fd_ = mkstemp(live_->path);
        if (fd_ < 0) {
            error_ = errno;
            live_->state.store(1);
        }
    }
    ~TempFile() {
        if (fd_ >= 0) ::close(fd_);
        if (live_ == nullptr) return;
        if (live_->state.load() == 2) ::unlink(live_->path);
        live_->state.store(0);
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    int fd() const { return fd_; }
    int error() const { return error_; }

    // Closes the file and renames it over `target`; errno value on failure.
    int commit(const std::string& target) {
        const int fd = fd_;
        fd_ = -1;
        if (::fsync(fd) != 0 && errno != EINVAL) {
            const int e = errno;
            ::close(fd);
            return e;
        }
        if (::close(fd) != 0) return errno;
        if (::rename(live_->path, target.c_str()) != 0) return errno;
        live_->state.store(1);  // renamed: nothing of ours left to remove
        return 0;
    }

private:
    LiveTemp* live_ = nullptr;
    int fd_ = -1;
    int error_ = 0;
};

constexpr size_t kWriteBytes = size_t{1} << 20;

int write_all(int fd, const std::vector<OutputBytes>& pieces) {
    for (const OutputBytes& piece : pieces) {
        const auto* at = static_cast<const char*>(piece.data);
        size_t left = piece.size;
        while (left > 0) {
            // A megabyte at a time: a signal is handled between two writes,
            // not after the whole song has gone to the disk.
            const ssize_t n = ::write(fd, at, std::min(left, kWriteBytes));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return errno;
            if (n == 0) return EIO;
            at += n;
            left -= static_cast<size_t>(n);
        }
    }
    return 0;
}

std::string failed(const std::string& path, const std::string& reason) {
    return (path == kStandardStream ? std::string("standard output") : path) + ": cannot be written (" + reason + ")";
}

std::string failed(const std::string& path, int error_number) { return failed(path, std::strerror(error_number)); }

std::string folder_of(const std::string& path) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    return folder.empty() ? "." : folder;
}

}  // namespace

std::string check_output_path(const std::string& path, const std::vector<std::string>& inputs) {
    if (path.empty()) return failed(path, "no file name");
    if (path == kStandardStream) return {};
    struct stat target {};
    const bool exists = ::stat(path.c_str(), &target) == 0;
    if (exists) {
        if (S_ISDIR(target.st_mode)) return failed(path, "it is a folder");
        for (const std::string& input : inputs) {
            struct stat in {};
            if (input != kStandardStream && ::stat(input.c_str(), &in) == 0 && in.st_dev == target.st_dev &&
                in.st_ino == target.st_ino)
                return failed(path, "it is the input " + input);
        }
        if (!S_ISREG(target.st_mode)) return ::access(path.c_str(), W_OK) == 0 ? "" : failed(path, errno);
    }
    // A regular file is replaced through a new file in its folder.
    const std::string folder = folder_of(path);
    struct stat dir {};
    if (::stat(folder.c_str(), &dir) != 0) return failed(path, "no folder " + folder);
    if (!S_ISDIR(dir.st_mode)) return failed(path, folder + " is not a folder");
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return failed(path, "folder " + folder + ": " + std::strerror(errno));
    // The new file is first written under its name and a suffix: both must
    // fit the folder's longest name, or the write fails after all the work.
    const long longest = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    const size_t name_bytes = std::filesystem::path(path).filename().string().size() + kTempSuffix.size();
    if (name_bytes > static_cast<size_t>(longest > 0 ? longest : NAME_MAX) || path.size() + kTempSuffix.size() >= PATH_MAX)
        return failed(path, ENAMETOOLONG);
    return {};
}

std::string write_output_file(const std::string& path, const std::vector<OutputBytes>& pieces) {
    if (path == kStandardStream) {
        const int error = write_all(STDOUT_FILENO, pieces);
        return error == 0 ? "" : failed(path, error);
    }
    struct stat target {};
    if (::stat(path.c_str(), &target) == 0 && !S_ISREG(target.st_mode)) {
        if (S_ISDIR(target.st_mode)) return failed(path, "it is a folder");
        // A device or FIFO takes the bytes as they come; it is never replaced.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return failed(path, errno);
        int error = write_all(fd, pieces);
        if (::close(fd) != 0 && error == 0) error = errno;
        return error == 0 ? "" : failed(path, error);
    }
    // A symbolic link stays a link: the file it points to is the one replaced.
    std::string real = path;
    std::error_code ec;
    if (std::filesystem::is_symlink(path, ec)) {
        const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, ec);
        if (!ec) real = resolved.string();
    }
    TempFile temp(real);
    if (temp.fd() < 0) return failed(path, temp.error());
    // The new file gets the old one's permissions, or the usual ones for a new file.
    mode_t mode = 0666;
    if (::stat(path.c_str(), &target) == 0) {
        mode = target.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode &= ~mask;
    }
    ::fchmod(temp.fd(), mode);
    int error = write_all(temp.fd(), pieces);
    if (error == 0) error = temp.commit(real);
    return error == 0 ? "" : failed(path, error);
}

std::string write_output_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    return write_output_file(path, std::vector<OutputBytes>{{bytes.data(), bytes.size()}});
}

}  // namespace auralith
