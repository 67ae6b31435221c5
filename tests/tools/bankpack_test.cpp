// Packing WAV files into a sound bank: the waves come back in order, bad WAVs are refused.
#include <gtest/gtest.h>

#include "support/temp_dir.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/bank_writer.h"
#include "engine/sound_bank.h"
#include "platform/bank_locator.h"
#include "support/rig.h"

namespace auralith {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Little-endian: low byte first.
void put_u16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
// Low half first, so 0x12345678 comes out as 78 56 34 12.
void put_u32(Bytes& b, uint32_t v) {
    put_u16(b, v & 0xFFFF);
    put_u16(b, v >> 16);
}
// The size field counts the body without the pad byte. An odd body gets one zero byte, so a 5-byte
// body takes 4 + 4 + 5 + 1 = 14 bytes.
void put_chunk(Bytes& b, const char* tag, const Bytes& body) {
    b.insert(b.end(), tag, tag + 4);
    put_u32(b, static_cast<uint32_t>(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    if (body.size() % 2 != 0) b.push_back(0);
}

// The defaults make a valid file. Each refusal test changes one or two fields so that exactly one
// rule breaks.
struct WavSpec {
    uint16_t format = 1;
    uint16_t channels = 1;
    uint32_t rate = 22050;
    uint16_t bits = 16;
    uint16_t block_align = 2;
    std::vector<int16_t> samples = {0, 1000, -1000};
    bool extensible_pcm = true;  // for format 0xFFFE: the subformat
};

Bytes fmt_body(const WavSpec& s) {
    Bytes fmt;
    put_u16(fmt, s.format);
    put_u16(fmt, s.channels);
    put_u32(fmt, s.rate);
    // The byte rate is derived, not stored: 22050 * 2 = 44100 for the defaults.
    put_u32(fmt, s.rate * s.block_align);
    put_u16(fmt, s.block_align);
    put_u16(fmt, s.bits);
    // The extension block: its size (22), valid bits, a channel mask and a 16-byte subformat.
    if (s.format == 0xFFFE) {
        put_u16(fmt, 22);
        put_u16(fmt, s.bits);
        put_u32(fmt, 4);  // channel mask
        const uint8_t guid[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                  0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        fmt.insert(fmt.end(), guid, guid + 16);
        // Byte 24 is the first subformat byte (16 fixed bytes, then 2 + 2 + 4). Overwriting it
        // makes the subformat something other than the PCM one just written.
        if (!s.extensible_pcm) fmt[24] = 3;
    }
    return fmt;
}

// Negative samples go in as two's complement: -1000 becomes 0xFC18, written as 18 FC.
Bytes sample_body(const std::vector<int16_t>& samples) {
    Bytes data;
    for (int16_t s : samples) put_u16(data, static_cast<uint16_t>(s));
    return data;
}

// The RIFF size is the 4 bytes of "WAVE" plus the chunks, as given; nothing here checks or pads
// them.
Bytes riff_wave(const Bytes& chunks) {
    Bytes b = {'R', 'I', 'F', 'F'};
    put_u32(b, static_cast<uint32_t>(4 + chunks.size()));
    b.insert(b.end(), {'W', 'A', 'V', 'E'});
    b.insert(b.end(), chunks.begin(), chunks.end());
    return b;
}

Bytes wav(const WavSpec& s) {
    Bytes chunks;
    put_chunk(chunks, "fmt ", fmt_body(s));
    put_chunk(chunks, "data", sample_body(s.samples));
    return riff_wave(chunks);
}

// Every error message in these tests starts with this name.
WaveLoad parse(const Bytes& b) { return parse_wav(b.data(), b.size(), "in.wav"); }

// The scan of a packed bank gives back exactly these waves, in order.
void expect_waves(const Bytes& bank, const std::vector<std::vector<int16_t>>& waves) {
    // The loops expect each PCM sample at two consecutive entries: the left lane of entry 2i and
    // the right lane of entry 2i+1.
    const WaveDirectory found = scan_sound_bank(bank.data(), bank.size());
    for (size_t k = 0; k < waves.size(); ++k) {
        // An assertion, so a short wave stops the test before its data is indexed past its end.
        ASSERT_EQ(found.wave_length[k], 2 * waves[k].size()) << "wave " << k;
        for (size_t i = 0; i < waves[k].size(); ++i) {
            // Exact equality holds because a 16-bit value over 32768 is exactly representable.
            // 32767 gives 0.999969..., and -32768 gives -1.
            EXPECT_EQ(left(found.wave_data[k][2 * i]), waves[k][i] / 32768.0) << "wave " << k << " sample " << i;
            EXPECT_EQ(right(found.wave_data[k][2 * i + 1]), waves[k][i] / 32768.0);
        }
    }
    // The entry after the last wave must be empty, so the scan finds no extra waves.
    EXPECT_EQ(found.wave_length[waves.size()], 0u) << "no wave beyond those given";
}

// memcpy reads the four bytes in host order, matching what put_u32 wrote on a little-endian host.
uint32_t u32_at(const Bytes& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// Samples that spell "data" and a byte count, and an empty wave.
const std::vector<std::vector<int16_t>> kWaves = {
    {0, 32767, -32768, 1},
    {0x6164, 0x6174, 0x0010, 0x0000, 0x6164, 0x6174},
    {},
    {-1},
};

std::vector<PcmWave> pcm_waves() {
    std::vector<PcmWave> waves;
    // All four waves are at 44100 Hz.
    for (const auto& samples : kWaves) waves.push_back({samples, 44100});
    return waves;
}

TEST(BankPack, DlsFileHoldsTheWavesInOrder) {
    const BankBytes bank = pack_waves(pcm_waves(), BankForm::DlsFile);
    ASSERT_TRUE(bank.ok()) << bank.error;
    const Bytes& b = bank.bytes;
    ASSERT_GT(b.size(), 12u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    // The RIFF size counts everything after its own 8-byte header.
    EXPECT_EQ(u32_at(b, 4), b.size() - 8);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 12), "DLS ");
    expect_waves(b, kWaves);

    // The pool table points at each wave's list within the wave pool.
    const std::string text(b.begin(), b.end());
    // The first occurrence of each tag in the raw bytes is taken as the chunk.
    const size_t ptbl = text.find("ptbl");
    const size_t pool = text.find("wvpl");
    ASSERT_NE(ptbl, std::string::npos);
    ASSERT_NE(pool, std::string::npos);
    // The wave count sits 12 bytes after the "ptbl" tag, and the per-wave 4-byte offsets start 16
    // bytes after it.
    ASSERT_EQ(u32_at(b, ptbl + 12), kWaves.size());
    for (size_t i = 0; i < kWaves.size(); ++i) {
        // The offsets count from just past the "wvpl" tag. Each must land on a LIST header whose
        // form type, 8 bytes in, is "wave".
        const size_t at = pool + 4 + u32_at(b, ptbl + 16 + 4 * i);
        EXPECT_EQ(text.substr(at, 4), "LIST") << i;
        EXPECT_EQ(text.substr(at + 8, 4), "wave") << i;
    }
}

TEST(BankPack, SongChunkIsTheWavePoolList) {
    // This form has no RIFF/DLS wrapper: the bytes begin with the wave pool list itself.
    const BankBytes bank = pack_waves(pcm_waves(), BankForm::SongChunk);
    ASSERT_TRUE(bank.ok()) << bank.error;
    const Bytes& b = bank.bytes;
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "LIST");
    EXPECT_EQ(u32_at(b, 4), b.size() - 8);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 12), "wvpl");
    expect_waves(b, kWaves);
}

TEST(BankPack, RefusesWhatABankCannotHold) {
    // The expected text pins kMaxWaves at 512. Dropping one wave then checks that exactly the
    // limit is accepted.
    std::vector<PcmWave> too_many(kMaxWaves + 1, PcmWave{{1}, 22050});
    EXPECT_EQ(pack_waves(too_many, BankForm::DlsFile).error, "513 waves; a sound bank holds at most 512");
    too_many.pop_back();
    EXPECT_TRUE(pack_waves(too_many, BankForm::DlsFile).ok());

    // At 2 bytes a sample, kBankReadLimit / 2 + 1 samples exceed the limit by their sample bytes
    // alone.
    std::vector<PcmWave> too_long = {PcmWave{std::vector<int16_t>(kBankReadLimit / 2 + 1), 22050}};
    EXPECT_NE(pack_waves(too_long, BankForm::SongChunk).error.find("read only up to 10485759 bytes"),
              std::string::npos);
    // Samples that fit but headers that push the bank past the limit.
    std::vector<PcmWave> just_over = {PcmWave{std::vector<int16_t>(kBankReadLimit / 2 - 10), 22050}};
    // 10 samples under the limit leave 20 bytes, fewer than the DLS headers take. The whole bank
    // is refused, and no partial bytes are returned.
    const BankBytes over = pack_waves(just_over, BankForm::DlsFile);
    EXPECT_TRUE(over.bytes.empty());
    EXPECT_NE(over.error.find("the bank would be"), std::string::npos) << over.error;
}

TEST(WavReader, AcceptsMono16BitPcm) {
    WavSpec plain;
    WaveLoad load = parse(wav(plain));
    ASSERT_TRUE(load.ok()) << load.error;
    EXPECT_EQ(load.wave.samples, plain.samples);
    EXPECT_EQ(load.wave.sample_rate, 22050u);

    WavSpec extensible;
    // Extensible format with a PCM subformat reads the same as plain PCM.
    extensible.format = 0xFFFE;
    load = parse(wav(extensible));
    ASSERT_TRUE(load.ok()) << load.error;
    EXPECT_EQ(load.wave.samples, extensible.samples);

    // Other chunks, an odd-sized one among them, and data before fmt.
    Bytes chunks;
    // A 5-byte LIST body gets a pad byte that the reader must skip, and fmt after data shows that
    // chunk order does not matter.
    put_chunk(chunks, "LIST", {'I', 'N', 'F', 'O', 'x'});
    put_chunk(chunks, "data", sample_body({5, -5}));
    put_chunk(chunks, "fmt ", fmt_body(plain));
    load = parse(riff_wave(chunks));
    ASSERT_TRUE(load.ok()) << load.error;
    EXPECT_EQ(load.wave.samples, (std::vector<int16_t>{5, -5}));
}

TEST(WavReader, RefusesOtherFormatsAndBrokenFiles) {
    // Each case starts from the valid defaults and applies one change.
    auto with = [](auto change) {
        WavSpec s;
        change(s);
        return wav(s);
    };
    Bytes no_fmt, no_data, two_data, odd_data, short_fmt, past_end;
    put_chunk(no_fmt, "data", sample_body({1}));
    put_chunk(no_data, "fmt ", fmt_body({}));
    put_chunk(two_data, "fmt ", fmt_body({}));
    put_chunk(two_data, "data", sample_body({1}));
    put_chunk(two_data, "data", sample_body({2}));
    put_chunk(odd_data, "fmt ", fmt_body({}));
    put_chunk(odd_data, "data", {1, 2, 3});
    // 14 bytes is under the 16 bytes that the fixed fmt fields take.
    put_chunk(short_fmt, "fmt ", Bytes(14, 1));
    put_chunk(short_fmt, "data", sample_body({1}));
    put_chunk(past_end, "fmt ", fmt_body({}));
    put_chunk(past_end, "data", sample_body({1, 2}));
    // Chunks are 24 bytes of fmt, then the data header: size - 8 = 28 is the low byte of data's
    // size. In the whole file, that chunk starts at 12 + 24 = 36.
    past_end[past_end.size() - 8] = 0x40;  // the data chunk claims 64 bytes
    Bytes riff_past_end = wav({});
    // The default file is 12 + 24 + 14 = 50 bytes with RIFF size 42. Adding 2 gives 44, and 8 + 44
    // passes the 50 bytes there are.
    riff_past_end[4] += 2;

    struct Case {
        Bytes bytes;
        std::string error;
    } cases[] = {
        {{}, "in.wav: not a WAV file (no RIFF/WAVE header)"},
        {{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '}, "in.wav: not a WAV file (no RIFF/WAVE header)"},
        {with([](WavSpec& s) { s.channels = 2, s.block_align = 4; }),
         "in.wav: 2 channels; only mono 16-bit PCM can be packed"},
        {with([](WavSpec& s) { s.bits = 8, s.block_align = 1; }),
         "in.wav: 8-bit samples; only mono 16-bit PCM can be packed"},
        {with([](WavSpec& s) { s.format = 3, s.bits = 32, s.block_align = 4; }),
         "in.wav: format code 3 is not PCM; only mono 16-bit PCM can be packed"},
        {with([](WavSpec& s) { s.format = 0xFFFE, s.extensible_pcm = false; }),
         "in.wav: extensible format without PCM samples; only mono 16-bit PCM can be packed"},
        {with([](WavSpec& s) { s.block_align = 3; }), "in.wav: block align 3 does not fit mono 16-bit"},
        {with([](WavSpec& s) { s.rate = 0; }), "in.wav: sample rate 0 Hz is out of range"},
        {with([](WavSpec& s) { s.rate = 0x61746164; }), "in.wav: sample rate 1635017060 Hz is out of range"},
        {riff_wave(no_fmt), "in.wav: no 'fmt ' chunk"},
        {riff_wave(no_data), "in.wav: no 'data' chunk"},
        {riff_wave(two_data), "in.wav: more than one 'data' chunk"},
        {riff_wave(odd_data), "in.wav: data chunk holds an odd number of bytes (3)"},
        {riff_wave(short_fmt), "in.wav: fmt chunk is 14 bytes, too short"},
        {riff_wave(past_end), "in.wav: chunk 'data' at offset 36 runs past the end of the RIFF form"},
        {riff_past_end, "in.wav: RIFF size 44 runs past the end of the file (50 bytes)"},
    };
    // The whole message must match, file name and numbers included.
    for (const Case& c : cases) EXPECT_EQ(parse(c.bytes).error, c.error);
}

// Every cut of a valid file is read or refused, never read past its end.
TEST(WavReader, CutFilesAreRefusedCleanly) {
    WavSpec extensible;
    extensible.format = 0xFFFE;
    const Bytes whole = wav(extensible);
    // Every strict prefix, the empty one too, from 0 to size - 1 bytes.
    for (size_t n = 0; n < whole.size(); ++n) {
        const Bytes cut(whole.begin(), whole.begin() + n);
        EXPECT_FALSE(parse(cut).ok()) << n;
    }
}

// A song that carries its packed waves plays them without any bank file.
TEST(BankPack, ASongPlaysTheWavesItCarries) {
    testing::Rig rig;
    SongBuilder& b = rig.b;
    Ref zero = b.mono(0);
    // The parameter 1 selects wave 1 of the bank.
    Ref wave = b.node(NodeKind::WaveSource, {}, {1});
    Ref player = b.probe(b.node(NodeKind::SamplePlayer, {wave, zero, zero, zero, zero, zero, zero}));
    const BankBytes bank = pack_waves(pcm_waves(), BankForm::SongChunk);
    ASSERT_TRUE(bank.ok()) << bank.error;
    // The packed wave pool goes inside the song image itself.
    b.set_bank(bank.bytes);
    const SongImage song = b.build();

    BankEnvironment nowhere;
    // No bank file can be found on disk from here, so a found bank must come from the song.
    nowhere.current_dir = "/nonexistent";
    BankChoice choice = find_sound_bank("", song, nowhere);
    ASSERT_TRUE(choice.found);
    EXPECT_EQ(choice.source, "song");
    rig.start(std::move(choice.waves));
    // Wave 1 at the stored speed: each sample lasts two frames (the reads
    // fall a hair short of whole frames, hence "near").
    for (size_t i = 0; i < 4; ++i) {
        rig.step();
        // i / 2 maps steps 0 and 1 to sample 0, and steps 2 and 3 to sample 1.
        EXPECT_NEAR(left(rig.node(player).output), kWaves[1][i / 2] / 32768.0, 1e-9) << i;
    }
}

// Each test gets its own temporary folder, removed with its files when the test ends.
class BankFilesTest : public ::testing::Test {
protected:
    std::string write(const std::string& name, const Bytes& bytes) { return dir_.write(name, bytes); }
    testing::TempDir dir_;
};

TEST_F(BankFilesTest, PacksFilesInTheOrderGivenAndWritesTheBank) {
    std::vector<std::string> paths;
    for (size_t k = 0; k < kWaves.size(); ++k) {
        WavSpec s;
        s.samples = kWaves[k];
        paths.push_back(write("w" + std::to_string(k) + ".wav", wav(s)));
    }
    // The bank is packed in the order of paths, then written and read back through a file before
    // the waves are checked.
    const BankBytes bank = pack_wav_files(paths, BankForm::DlsFile);
    ASSERT_TRUE(bank.ok()) << bank.error;
    const std::string out = dir_.file("bank.dls");
    // An empty string means the write succeeded.
    ASSERT_EQ(write_bank_file(out, bank.bytes), "");
    const BankFile read = read_bank_file(out);
    ASSERT_TRUE(read.ok()) << read.error;
    expect_waves(read.bytes, kWaves);
}

TEST_F(BankFilesTest, ErrorsNameTheFile) {
    const std::string good = write("good.wav", wav({}));
    WavSpec stereo;
    stereo.channels = 2;
    stereo.block_align = 4;
    const std::string bad = write("stereo.wav", wav(stereo));
    const std::string missing = dir_.file("missing.wav");
    // The good file packs fine, so the error names the second path.
    EXPECT_EQ(pack_wav_files({good, bad}, BankForm::DlsFile).error,
              bad + ": 2 channels; only mono 16-bit PCM can be packed");
    // The missing file comes first, and its read error is reported.
    EXPECT_EQ(pack_wav_files({missing, good}, BankForm::DlsFile).error,
              missing + ": cannot read: No such file or directory");
    // A directory is refused as a path that is not a regular file.
    EXPECT_EQ(pack_wav_files({dir_.path().string()}, BankForm::DlsFile).error, dir_.path().string() + ": cannot read: not a regular file");
    // Missing parent folders are not created, so the write fails with the system's reason.
    EXPECT_EQ(write_bank_file(dir_.file("no/such/dir/bank.dls"), {1}),
              dir_.file("no/such/dir/bank.dls") + ": cannot be written (No such file or directory)");
}

}  // namespace
}  // namespace auralith
