// The scan that finds recorded waves in a sound bank, and the bank file reader.
#include <gtest/gtest.h>

#include "support/temp_dir.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/sound_bank.h"

namespace auralith {
namespace {

using Bytes = std::vector<uint8_t>;

void put_tag(Bytes& b) { b.insert(b.end(), {'d', 'a', 't', 'a'}); }
void put_u32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void put_samples(Bytes& b, std::initializer_list<int16_t> samples) {
    for (int16_t s : samples) {
        b.push_back(static_cast<uint8_t>(s));
        b.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
    }
}

WaveDirectory scan(const Bytes& b) { return scan_sound_bank(b.data(), b.size()); }

// Both lanes of frame i of wave k.
void expect_frame(const WaveDirectory& w, int k, size_t i, double value) {
    ASSERT_NE(w.wave_data[k], nullptr);
    EXPECT_EQ(left(w.wave_data[k][i]), value) << "wave " << k << " frame " << i;
    EXPECT_EQ(right(w.wave_data[k][i]), value) << "wave " << k << " frame " << i;
}

void expect_empty_from(const WaveDirectory& w, int first) {
    for (int k = first; k < kMaxWaves; ++k) {
        EXPECT_EQ(w.wave_length[k], 0u) << k;
        EXPECT_EQ(w.wave_data[k], nullptr) << k;
    }
}

TEST(SoundBankScan, FiveSamplesBecomeTenEqualPairs) {
    Bytes b = {'R', 'I', 'F', 'F'};
    put_tag(b);
    put_u32(b, 10);
    put_samples(b, {0, 16384, -32768, 32767, 1});
    const WaveDirectory w = scan(b);
    ASSERT_EQ(w.wave_length[0], 10u);
    EXPECT_EQ(w.wave_missing[0], 0u);
    const double expected[5] = {0.0, 0.5, -1.0, 0.999969482421875, 1.0 / 32768};
    for (int s = 0; s < 5; ++s) {
        expect_frame(w, 0, 2 * s, expected[s]);
        expect_frame(w, 0, 2 * s + 1, expected[s]);
    }
    expect_empty_from(w, 1);
}

TEST(SoundBankScan, OddByteCountLeavesTheLastPairZero) {
    Bytes b;
    put_tag(b);
    put_u32(b, 11);
    put_samples(b, {100, 200, 300, 400, 500, 600});  // the sixth sample is not part of the wave
    const WaveDirectory w = scan(b);
    ASSERT_EQ(w.wave_length[0], 11u);
    EXPECT_EQ(w.wave_missing[0], 0u);
    expect_frame(w, 0, 8, 500.0 / 32768);
    expect_frame(w, 0, 9, 500.0 / 32768);
    expect_frame(w, 0, 10, 0.0);
}

// After a wave the scan resumes one byte past its samples: a tag that starts
// on that byte is missed, one that starts a byte later is found.
TEST(SoundBankScan, ResumesOneBytePastTheConvertedSamples) {
    struct Case {
        uint32_t count;
        size_t gap;  // bytes between the first wave's samples and the second tag
        bool second_found;
    } cases[] = {{4, 0, false}, {4, 1, true}, {5, 0, false}, {5, 1, true}, {0, 0, false}, {0, 1, true}};
    for (const Case& c : cases) {
        Bytes b;
        put_tag(b);
        put_u32(b, c.count);
        for (uint32_t i = 0; i < c.count / 2; ++i) put_samples(b, {7});
        b.insert(b.end(), c.gap, 'x');
        put_tag(b);
        put_u32(b, 2);
        put_samples(b, {-16384});
        const WaveDirectory w = scan(b);
        SCOPED_TRACE("count " + std::to_string(c.count) + " gap " + std::to_string(c.gap));
        EXPECT_EQ(w.wave_length[0], c.count);
        if (c.second_found) {
            ASSERT_EQ(w.wave_length[1], 2u);
            expect_frame(w, 1, 0, -0.5);
        } else {
            EXPECT_EQ(w.wave_length[1], 0u);
        }
    }
}

TEST(SoundBankScan, TwoTagsInFileOrderAndTagsInsideSamplesAreSkipped) {
    Bytes b = {'x', 'x', 'x'};
    put_tag(b);
    put_u32(b, 8);
    // The samples spell "data" followed by a byte count: not a tag.
    b.insert(b.end(), {'d', 'a', 't', 'a', 2, 0, 0, 0});
    b.push_back('y');
    put_tag(b);
    put_u32(b, 4);
    put_samples(b, {8192, -8192});
    const WaveDirectory w = scan(b);
    EXPECT_EQ(w.wave_length[0], 8u);
    expect_frame(w, 0, 0, (('a' << 8) | 'd') / 32768.0);
    ASSERT_EQ(w.wave_length[1], 4u);
    expect_frame(w, 1, 0, 0.25);
    expect_frame(w, 1, 3, -0.25);
    expect_empty_from(w, 2);
}

TEST(SoundBankScan, NoBankOrNoTagsLeavesEveryEntryEmpty) {
    expect_empty_from(scan_sound_bank(nullptr, 0), 0);
    const Bytes b = {'d', 'a', 't', 'x', 'd', 'a', 't'};  // a tag cut by the end is not a tag
    expect_empty_from(scan(b), 0);
}

// A byte count that runs past the end: the samples that are there are
// converted, the rest of the wave has no storage and reads as zero.
TEST(SoundBankScan, CountPastTheEndStoresOnlyWhatIsThere) {
    struct Case {
        Bytes tail;  // bytes after the tag
        uint32_t length;
        uint32_t stored;
        double last_stored;
    } cases[] = {
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x40, 0x00, 0xC0}, 0xFFFFFFFFu, 4, -0.5},
        // A last sample cut in half keeps its low byte.
        {{0x00, 0x10, 0x00, 0x00, 0x00, 0x40, 0x05}, 0x1000, 4, 5.0 / 32768},
        // The byte count itself cut short: its missing bytes count as zero.
        {{0x06, 0x00}, 6, 0, 0.0},
    };
    for (const Case& c : cases) {
        Bytes b;
        put_tag(b);
        b.insert(b.end(), c.tail.begin(), c.tail.end());
        const WaveDirectory w = scan(b);
        EXPECT_EQ(w.wave_length[0], c.length);
        EXPECT_EQ(w.wave_length[0] - w.wave_missing[0], c.stored);
        if (c.stored > 0) expect_frame(w, 0, c.stored - 1, c.last_stored);
        expect_empty_from(w, 1);
    }
}

TEST(SoundBankScan, KeepsTheFirst512Waves) {
    Bytes b;
    for (int k = 0; k < kMaxWaves + 3; ++k) {
        put_tag(b);
        put_u32(b, 2);
        put_samples(b, {static_cast<int16_t>(k)});
        b.push_back(0);
    }
    const WaveDirectory w = scan(b);
    for (int k = 0; k < kMaxWaves; ++k) {
        ASSERT_EQ(w.wave_length[k], 2u) << k;
        expect_frame(w, k, 1, k / 32768.0);
    }
}

class BankFileTest : public ::testing::Test {
protected:
    std::string write(const std::string& name, const Bytes& bytes) { return dir_.write(name, bytes); }
    testing::TempDir dir_;
};

TEST_F(BankFileTest, ReadsUpToTheLimit) {
    Bytes big(kBankReadLimit + 100, 0);
    const BankFile file = read_bank_file(write("big.dls", big));
    ASSERT_TRUE(file.ok()) << file.error;
    EXPECT_EQ(file.bytes.size(), kBankReadLimit);

    const BankFile small = read_bank_file(write("small.dls", {1, 2, 3}));
    ASSERT_TRUE(small.ok());
    EXPECT_EQ(small.bytes, (Bytes{1, 2, 3}));
}

TEST_F(BankFileTest, ErrorsNameTheFile) {
    const std::string missing = dir_.file("missing.dls");
    const BankFile none = read_bank_file(missing);
    EXPECT_EQ(none.error, missing + ": cannot read sound bank: No such file or directory");
    const BankFile directory = read_bank_file(dir_.path().string());
    EXPECT_EQ(directory.error, dir_.path().string() + ": cannot read sound bank: it is a directory");
}

}  // namespace
}  // namespace auralith
