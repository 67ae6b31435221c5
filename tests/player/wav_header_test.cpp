// The saved WAV file: its header, its frames and how saving fails.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "player/wav_file.h"
#include "support/temp_dir.h"

namespace auralith {
namespace {

namespace fs = std::filesystem;

// Little-endian 32-bit read; the cast on the top byte keeps p[3] << 24 from being done in signed
// int.
uint32_t u32_at(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

using testing::TempDir;

TEST(WavFile, HeaderSizesFollowTheSongLength) {
    // 11066933 stereo frames of two 4-byte floats are 88535464 data bytes; the RIFF size adds the
    // 36 header bytes after it, giving 88535500.
    const auto h = wav_header(11066933);
    EXPECT_EQ(std::memcmp(&h[0], "RIFF", 4), 0);
    EXPECT_EQ(u32_at(&h[4]), 88535500u);
    EXPECT_EQ(std::memcmp(&h[8], "WAVEfmt ", 8), 0);
    EXPECT_EQ(u32_at(&h[16]), 16u);
    // Format 3 is IEEE float; the byte rate 352800 is 44100 frames of 8 bytes each, 8 also being
    // the block align.
    EXPECT_EQ(h[20] | h[21] << 8, 3);
    EXPECT_EQ(h[22] | h[23] << 8, 2);
    EXPECT_EQ(u32_at(&h[24]), 44100u);
    EXPECT_EQ(u32_at(&h[28]), 352800u);
    EXPECT_EQ(h[32] | h[33] << 8, 8);
    EXPECT_EQ(h[34] | h[35] << 8, 32);
    EXPECT_EQ(std::memcmp(&h[36], "data", 4), 0);
    EXPECT_EQ(u32_at(&h[40]), 88535464u);
}

TEST(WavFile, ReplacesAnExistingFileWholeWithTheFramesAsGiven) {
    TempDir dir;
    const fs::path out = dir.path() / "exemusic.wav";
    // The old file is longer than the new one, so any leftover byte would show in the size check.
    std::ofstream(out) << std::string(1000, 'x');
    const float frames[6] = {0.5f, -0.25f, 1e-30f, -0.0f, 3.0f, 0.1f};
    // The count is in frames: 2 frames are the first 4 floats, 16 bytes after the 44-byte header.
    ASSERT_EQ(write_wav_file(out.string(), frames, 2), "");  // only the first two frames
    const auto bytes = testing::read_bytes(out.string());
    ASSERT_EQ(bytes.size(), 44u + 16u);
    EXPECT_EQ(std::memcmp(bytes.data() + 44, frames, 16), 0);
    // Only the saved file remains in the folder: no temporary file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(WavFile, FailureIsReportedAndLeavesNoPartialFile) {
    TempDir dir;
    const fs::path missing = dir.path() / "no-such-folder" / "song.wav";
    const float frame[2] = {0, 0};
    const std::string error = write_wav_file(missing.string(), frame, 1);
    EXPECT_NE(error.find("cannot be written"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(missing));

    // Renaming over a folder fails after the data was written: the old
    // folder stays and the temporary file is gone.
    const fs::path folder = dir.path() / "taken.wav";
    fs::create_directory(folder);
    fs::create_directory(folder / "inside");
    EXPECT_NE(write_wav_file(folder.string(), frame, 1), "");
    EXPECT_TRUE(fs::is_directory(folder));
    // The only entry left is the folder itself.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace auralith
