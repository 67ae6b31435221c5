// Each output format, read back by libsndfile: the same samples, and the same bytes every time.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>

#include "player/options.h"
#include "player/output_format.h"
#include "player/wav_file.h"
#include "support/temp_dir.h"

namespace auralith {
namespace {

using testing::TempDir;

// A second of a sweep that reaches past full scale at its end.
std::vector<float> test_frames() {
    // The buffer holds 44100 interleaved stereo frames, one second. The left channel is a
    // 0.8-amplitude sweep whose frequency rises from 100 Hz. The right channel is a -0.5 cosine at
    // 300 Hz. Neither channel reaches full scale until the last frame.
    std::vector<float> f(2 * 44100);
    for (size_t i = 0; i < 44100; ++i) {
        const double t = static_cast<double>(i) / 44100;
        f[2 * i] = static_cast<float>(0.8 * std::sin(2 * M_PI * (100 + 2000 * t) * t));
        f[2 * i + 1] = static_cast<float>(-0.5 * std::cos(2 * M_PI * 300 * t));
    }
    // Only the last frame's left sample is past full scale. The integer formats must clip it near
    // +1.0, not wrap it to a negative value.
    f[2 * 44099] = 1.5f;  // clipped, not wrapped round
    return f;
}

// The tolerance is the largest allowed difference after reading back. Float is exact. 16-bit
// allows two steps of 1/32768 for rounding plus dither, and the 24-bit formats allow two steps of
// 1/8388608. FLAC is expected to be stored as 24-bit PCM.
TEST(OutputFormat, EachFormatReadsBackAsTheSong) {
    const std::vector<float> frames = test_frames();
    const struct {
        OutputFormat format;
        int sndfile_format;
        double tolerance;  // largest error read back, full scale 1
    } cases[] = {
        {OutputFormat::Float32, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0},
        {OutputFormat::Pcm16, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2.0 / 32768},  // a step of rounding and dither
        {OutputFormat::Pcm24, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2.0 / 8388608},
        {OutputFormat::Flac, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 2.0 / 8388608},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sndfile_format);
        // Each case reuses one path, so every save must replace what the previous format left
        // there.
        const std::string path = dir.file("song.out");
        ASSERT_EQ(save_frames(path, c.format, frames.data(), 44100), "");
        SF_INFO info{};
        SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
        // The format must match exactly, container and sample type together, not just one of them.
        EXPECT_EQ(info.format, c.sndfile_format);
        EXPECT_EQ(info.channels, 2);
        EXPECT_EQ(info.samplerate, 44100);
        ASSERT_EQ(info.frames, 44100);
        std::vector<float> back(2 * 44100);
        ASSERT_EQ(sf_readf_float(file, back.data(), 44100), 44100);
        sf_close(file);
        double worst = 0;
        // The bound i + 2 < size leaves out both samples of the last frame. Its left sample is the
        // one clipped on purpose, and it is checked separately below.
        for (size_t i = 0; i + 2 < back.size(); ++i) worst = std::fmax(worst, std::fabs(back[i] - frames[i]));
        EXPECT_LE(worst, c.tolerance + 1e-9);
        // Float keeps 1.5 as it is, so only the integer formats are checked for clipping to 1.0.
        if (c.format != OutputFormat::Float32) EXPECT_NEAR(back[2 * 44099], 1.0, 1.0 / 16384) << "clipped at full scale";
    }
}

TEST(OutputFormat, TheDefaultIsTheFloatWavByteForByteAndDitherRepeats) {
    const std::vector<float> frames = test_frames();
    TempDir dir;
    ASSERT_EQ(save_frames(dir.file("a.wav"), OutputFormat::Float32, frames.data(), 44100), "");
    ASSERT_EQ(write_wav_file(dir.file("b.wav"), frames.data(), 44100), "");
    // The default format must come out identical to the plain WAV writer.
    EXPECT_EQ(testing::read_bytes(dir.file("a.wav")), testing::read_bytes(dir.file("b.wav")));
    // The size is a 44-byte header plus 8 bytes per frame: two channels of 4-byte floats. For
    // 44100 frames that is 352844 bytes.
    EXPECT_EQ(testing::read_bytes(dir.file("a.wav")).size(), 44u + 44100u * 8);

    // Two saves of the same frames must match byte for byte, so the dither must be repeatable from
    // run to run.
    for (const OutputFormat format : {OutputFormat::Pcm16, OutputFormat::Pcm24, OutputFormat::Flac}) {
        ASSERT_EQ(save_frames(dir.file("1"), format, frames.data(), 44100), "");
        ASSERT_EQ(save_frames(dir.file("2"), format, frames.data(), 44100), "");
        EXPECT_EQ(testing::read_bytes(dir.file("1")), testing::read_bytes(dir.file("2")));
    }
    // The dither is there: a constant between two steps comes out as both.
    const std::vector<float> between(1000, 0.5f / 32768);
    const std::vector<int16_t> pcm = dither_to_16_bits(between.data(), between.size());
    EXPECT_NE(std::count(pcm.begin(), pcm.end(), 0), 0);
    EXPECT_NE(std::count(pcm.begin(), pcm.end(), 1), 0);
    EXPECT_EQ(std::count_if(pcm.begin(), pcm.end(), [](int16_t s) { return s < -1 || s > 2; }), 0);
}

// For an unknown format name such as mp3, only the usage status is checked. The format field is
// checked only when the parse succeeds (status < 0).
TEST(OutputFormat, TheCommandLineNamesTheFormat) {
    const struct {
        std::vector<std::string> args;
        int status;
        OutputFormat format;
    } cases[] = {
        {{}, -1, OutputFormat::Float32},
        {{"--format", "f32"}, -1, OutputFormat::Float32},
        {{"--format", "s16"}, -1, OutputFormat::Pcm16},
        {{"--format", "s24"}, -1, OutputFormat::Pcm24},
        {{"--format", "flac"}, -1, OutputFormat::Flac},
        {{"--format", "mp3"}, 2, OutputFormat::Float32},
    };
    for (const auto& c : cases) {
        const ParsedCommandLine parsed = parse_command_line(c.args, "1.0");
        EXPECT_EQ(parsed.exit_status, c.status) << parsed.err_text;
        if (c.status < 0) EXPECT_EQ(parsed.options.format, c.format);
    }
}

}  // namespace
}  // namespace auralith
