// Output files written whole or not at all, devices written in place, inputs never overwritten.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/safe_output.h"
#include "support/temp_dir.h"

namespace auralith {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Every name in the folder, so a left-over temporary file shows.
std::vector<std::string> names_in(const TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(SafeOutput, ReplacesAFileWholeKeepingItsPermissions) {
    TempDir dir;
    const std::string target = dir.write("song.wav", {'o', 'l', 'd'});
    chmod(target.c_str(), 0640);
    ASSERT_EQ(write_output_file(target, std::vector<uint8_t>{1, 2, 3, 4}), "");
    EXPECT_EQ(testing::read_bytes(target), (std::vector<uint8_t>{1, 2, 3, 4}));
    struct stat info {};
    stat(target.c_str(), &info);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"song.wav"});

    // Through a symbolic link the file behind it is replaced; the link stays.
    ASSERT_EQ(symlink("song.wav", dir.file("link.wav").c_str()), 0);
    ASSERT_EQ(write_output_file(dir.file("link.wav"), std::vector<uint8_t>{9}), "");
    EXPECT_TRUE(fs::is_symlink(dir.file("link.wav")));
    EXPECT_EQ(testing::read_bytes(target), (std::vector<uint8_t>{9}));
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"link.wav", "song.wav"}));

    const std::string fresh = dir.file("new.wav");
    const std::string a = "head", b = "tail";
    ASSERT_EQ(write_output_file(fresh, {{a.data(), a.size()}, {b.data(), b.size()}}), "");
    EXPECT_EQ(testing::read_bytes(fresh), (std::vector<uint8_t>{'h', 'e', 'a', 'd', 't', 'a', 'i', 'l'}));
}

TEST(SafeOutput, AFailedWriteLeavesTheOldFileAndNoTemporaryFile) {
    TempDir dir;
    // Renaming over a folder fails after the bytes were written.
    fs::create_directories(dir.path() / "taken.wav" / "inside");
    const std::string folder_error = write_output_file(dir.file("taken.wav"), std::vector<uint8_t>{1});
    EXPECT_EQ(folder_error, dir.file("taken.wav") + ": cannot be written (it is a folder)");
    EXPECT_EQ(write_output_file(dir.file("missing/x.wav"), std::vector<uint8_t>{1}),
              dir.file("missing/x.wav") + ": cannot be written (No such file or directory)");
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"taken.wav"});
}

// Devices and FIFOs are written where they are: replacing /dev/null with a
// file, or removing it after a failed write, would break the whole system.
TEST(SafeOutput, DevicesAndFifosAreWrittenInPlaceAndNeverRemoved) {
    ASSERT_EQ(write_output_file("/dev/null", std::vector<uint8_t>(100, 7)), "");
    EXPECT_EQ(write_output_file("/dev/full", std::vector<uint8_t>(100, 7)),
              "/dev/full: cannot be written (No space left on device)");
    for (const char* device : {"/dev/null", "/dev/full"}) {
        struct stat info {};
        ASSERT_EQ(stat(device, &info), 0) << device;
        EXPECT_TRUE(S_ISCHR(info.st_mode)) << device << " is no longer a device";
    }

    TempDir dir;
    const std::string fifo = dir.file("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::vector<uint8_t> got;
    std::thread reader([&] { got = testing::read_bytes(fifo); });
    EXPECT_EQ(write_output_file(fifo, std::vector<uint8_t>{5, 6, 7}), "");
    reader.join();
    EXPECT_EQ(got, (std::vector<uint8_t>{5, 6, 7}));
    struct stat info {};
    stat(fifo.c_str(), &info);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

TEST(SafeOutput, ChecksTheOutputBeforeAnyWork) {
    TempDir dir;
    const std::string song = dir.write("song.aurs", {1});
    const std::string other = dir.write("other.wav", {2});
    ASSERT_EQ(link(song.c_str(), dir.file("hard-link.wav").c_str()), 0);
    fs::create_directory(dir.path() / "folder");
    const struct {
        std::string output;
        std::string problem;  // "" when the output is fine
    } cases[] = {
        {"-", ""},
        {"/dev/null", ""},
        {dir.file("new.wav"), ""},
        {other, ""},
        {song, "it is the input " + song},
        {dir.file("hard-link.wav"), "it is the input " + song},
        {dir.file("./song.aurs"), "it is the input " + song},
        {dir.file("folder"), "it is a folder"},
        {dir.file("missing/x.wav"), "no folder " + dir.file("missing")},
        {dir.file("song.aurs/x.wav"), dir.file("song.aurs") + " is not a folder"},
        {"", "no file name"},
    };
    for (const auto& c : cases) {
        const std::string expected = c.problem.empty() ? "" : c.output + ": cannot be written (" + c.problem + ")";
        EXPECT_EQ(check_output_path(c.output, {"-", song}), expected) << c.output;
    }
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"folder", "hard-link.wav", "other.wav", "song.aurs"}));
}

// A write that SIGTERM, SIGINT or SIGHUP ends leaves no temporary file and
// the old file as it was; the signal still ends the process.
TEST(SafeOutput, AnEndingSignalRemovesTheTemporaryFile) {
    for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal_number);
        TempDir dir;
        const std::string target = dir.write("out.wav", {'o', 'l', 'd'});
        // Untouched anonymous memory reads as zeros without costing any.
        constexpr size_t kBytes = size_t{1} << 28;
        void* zeros = mmap(nullptr, kBytes, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        ASSERT_NE(zeros, MAP_FAILED);
        const pid_t child = fork();
        if (child == 0) {
            write_output_file(target, {{zeros, kBytes}, {zeros, kBytes}});
            _exit(0);
        }
        munmap(zeros, kBytes);
        // Wait for the temporary file to appear, then end the writer.
        bool seen = false;
        for (int i = 0; i < 5000 && !seen; ++i) {
            seen = names_in(dir).size() > 1;
            if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(seen) << "no temporary file appeared";
        kill(child, signal_number);
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << "the signal must still end it";
        EXPECT_EQ(names_in(dir), std::vector<std::string>{"out.wav"});
        EXPECT_EQ(testing::read_bytes(target), (std::vector<uint8_t>{'o', 'l', 'd'}));
    }
}

}  // namespace
}  // namespace auralith
