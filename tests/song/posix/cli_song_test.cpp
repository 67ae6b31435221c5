// The player given a broken song file: one error line, exit status 2, no output file touched.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "song/song_file.h"
#include "song/test_song.h"

namespace auralith {
namespace {

namespace fs = std::filesystem;

// Reads in binary mode so the captured stderr and the output file are compared byte for byte, with
// no newline translation.
std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_all(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Single quotes make the shell take a path with spaces as one word.
std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

class PlayerWithBrokenSong : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name give every test, and every concurrent run, its own
        // directory, which TearDown removes with everything in it.
        dir_ = fs::temp_directory_path() / ("auralith_cli_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
        // The directory is created before this assertion, so TearDown still has something to
        // remove when the binary is absent.
        ASSERT_TRUE(fs::exists(binary_)) << binary_ << " is not built";
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs `auralith --no-play -o out song`; returns the exit status.
    int run(const fs::path& out, const fs::path& song) {
        // Both output streams go to files in dir_, so err() and the stdout check can read them.
        // Each run overwrites them. stdin comes from /dev/null, so the player cannot block waiting
        // for input.
        const std::string command = quoted(binary_) + " --no-play -o " + quoted(out) + " " + quoted(song) + " >" +
                                    quoted(dir_ / "stdout.txt") + " 2>" + quoted(dir_ / "stderr.txt") + " </dev/null";
        const int status = std::system(command.c_str());
        // std::system returns a wait status. A player killed by a signal is not WIFEXITED and maps
        // to -1, so a crash can never pass as the expected exit status 2.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string err() const { return read_all(dir_ / "stderr.txt"); }

    fs::path binary_ = fs::path(AURALITH_BINARY_DIR) / "auralith";
    fs::path dir_;
};

TEST_F(PlayerWithBrokenSong, ExitsTwoWithOneLineAndWritesNothing) {
    // Valid as a container, invalid as a song: the loader's whole path runs.
    testing::TestSong t;
    t.song.sequence.samples_per_tick = 0;
    const std::vector<uint8_t> bytes = write_song_bytes(t.song);
    const fs::path song = dir_ / "bad.aurs";
    write_all(song, std::string(bytes.begin(), bytes.end()));

    const fs::path fresh = dir_ / "fresh.wav";
    EXPECT_EQ(run(fresh, song), 2);
    EXPECT_EQ(err(), "auralith: " + song.string() + ": samples_per_tick is 0 (at least 1)\n");
    EXPECT_FALSE(fs::exists(fresh));

    const fs::path existing = dir_ / "existing.wav";
    const std::string before = "not a wave file, and it stays that way";
    write_all(existing, before);
    // The second run points -o at a file that already exists, to show that a bad song neither
    // truncates nor replaces it.
    EXPECT_EQ(run(existing, song), 2);
    EXPECT_EQ(err(), "auralith: " + song.string() + ": samples_per_tick is 0 (at least 1)\n");
    EXPECT_EQ(read_all(existing), before);
    // stdout.txt now holds only the second run's output, since each run rewrites it.
    EXPECT_EQ(read_all(dir_ / "stdout.txt"), "");
}

TEST_F(PlayerWithBrokenSong, TruncatedFileGivesOneLineNamingIt) {
    testing::TestSong t;
    std::vector<uint8_t> bytes = write_song_bytes(t.song);
    // Halving the bytes keeps the 12-byte RIFF header, whose size field now runs past the end, so
    // the error starts with "RIFF size".
    bytes.resize(bytes.size() / 2);
    const fs::path song = dir_ / "cut.aurs";
    write_all(song, std::string(bytes.begin(), bytes.end()));

    const fs::path out = dir_ / "out.wav";
    EXPECT_EQ(run(out, song), 2);
    const std::string text = err();
    EXPECT_EQ(text.rfind("auralith: " + song.string() + ": RIFF size ", 0), 0u) << text;
    // Exactly one newline, and it is the last character, means the whole message is a single line.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_EQ(text.back(), '\n');
    EXPECT_FALSE(fs::exists(out));
}

}  // namespace
}  // namespace auralith
