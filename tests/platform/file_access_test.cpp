// Files named by UTF-8 paths: looked at, opened, saved whole and read back
// under the names given, on every system.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/file_access.h"
#include "platform/safe_output.h"
#include "song/song_file.h"
#include "song/test_song.h"
#include "support/temp_dir.h"

namespace auralith {
namespace {

namespace fs = std::filesystem;

// "Klänge 音.aurs": two-byte and three-byte UTF-8 sequences.
const std::string kName = "Kl\xc3\xa4nge \xe9\x9f\xb3.aurs";

// The one name in the folder, as UTF-8, whatever the system keeps it in.
std::string only_name_in(const fs::path& folder) {
    std::string name;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::u8string u8 = entry.path().filename().u8string();
        name += std::string(u8.begin(), u8.end());
    }
    return name;
}

TEST(FileAccess, Utf8NamesAreWrittenAndReadAsNamed) {
    testing::TempDir dir;
    // Joined as text: a path object would take the name in the ANSI code page.
    const std::string path = dir.path().string() + "/" + kName;
    const testing::TestSong t;
    ASSERT_EQ(write_song_file(path, t.song), "");
    EXPECT_EQ(only_name_in(dir.path()), kName);
    const FileStatus status = file_status(path);
    EXPECT_EQ(status.error, 0);
    EXPECT_TRUE(status.regular);
    EXPECT_EQ(status.size, write_song_bytes(t.song).size());
    const SongLoad load = read_song_file(path);
    EXPECT_TRUE(load.ok()) << load.error;

    // Saved again under the same name: replaced, no second file.
    const char bytes[] = "new";
    ASSERT_EQ(write_output_file(path, std::vector<OutputBytes>{{bytes, 3}}), "");
    EXPECT_EQ(only_name_in(dir.path()), kName);
    EXPECT_EQ(file_status(path).size, 3u);
}

TEST(FileAccess, StatusTellsFoldersAndMissingFiles) {
    testing::TempDir dir;
    const FileStatus folder = file_status(dir.path().string());
    EXPECT_EQ(folder.error, 0);
    EXPECT_TRUE(folder.directory);
    EXPECT_FALSE(folder.regular);
    EXPECT_EQ(file_status(dir.file("missing")).error, ENOENT);
    errno = 0;
    EXPECT_EQ(open_file(dir.file("missing"), "rb"), nullptr);
    EXPECT_EQ(errno, ENOENT);
}

}  // namespace
}  // namespace auralith
