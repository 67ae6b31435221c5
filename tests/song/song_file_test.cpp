// Song files: the RIFF container written and read back, and broken containers.
#include "song/song_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "song/test_song.h"

namespace auralith {
namespace {

using Bytes = std::vector<uint8_t>;

// The tag is the four header characters, and data excludes both the 8-byte chunk header and any
// pad byte.
struct RawChunk {
    std::string tag;
    Bytes data;
};

// Writes little-endian: 0x01020304 becomes 04 03 02 01.
void put_u32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
uint32_t get_u32(const Bytes& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, &b[at], 4);
    return v;
}

// The chunks of a well-formed file, in file order.
std::vector<RawChunk> chunks_of(const Bytes& file) {
    std::vector<RawChunk> out;
    // Offset 12 skips "RIFF", its size field and the four-byte form type.
    size_t pos = 12;
    while (pos + 8 <= file.size()) {
        const uint32_t size = get_u32(file, pos + 4);
        out.push_back({std::string(file.begin() + static_cast<long>(pos), file.begin() + static_cast<long>(pos) + 4),
                       Bytes(file.begin() + static_cast<long>(pos) + 8,
                             file.begin() + static_cast<long>(pos + 8 + size))});
        // Odd chunks carry one pad byte that the size does not count. A 3-byte chunk advances 8 +
        // 3 + 1 = 12.
        pos += 8 + size + (size & 1u);
    }
    return out;
}

// The size field records the unpadded length, and the pad byte is appended after the data.
Bytes chunk_bytes(const RawChunk& c) {
    Bytes out(c.tag.begin(), c.tag.end());
    put_u32(out, static_cast<uint32_t>(c.data.size()));
    out.insert(out.end(), c.data.begin(), c.data.end());
    if (c.data.size() & 1u) out.push_back(0);
    return out;
}

// The RIFF size counts the form type and all chunks but not its own 8-byte header. One 3-byte
// chunk gives 4 + 8 + 3 + 1 = 16.
Bytes riff(const std::vector<RawChunk>& chunks) {
    Bytes body = {'A', 'U', 'R', 'S'};
    for (const RawChunk& c : chunks) {
        const Bytes b = chunk_bytes(c);
        body.insert(body.end(), b.begin(), b.end());
    }
    Bytes out = {'R', 'I', 'F', 'F'};
    put_u32(out, static_cast<uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Byte offset of the header of the first chunk with this tag.
size_t offset_of(const Bytes& file, const std::string& tag) {
    // Same walk as chunks_of, stopping at the first matching tag.
    size_t pos = 12;
    while (pos + 8 <= file.size()) {
        if (std::memcmp(&file[pos], tag.data(), 4) == 0) return pos;
        const uint32_t size = get_u32(file, pos + 4);
        pos += 8 + size + (size & 1u);
    }
    // ADD_FAILURE lets the test go on, and the returned 0 then yields an expected message that
    // will not match.
    ADD_FAILURE() << "no chunk " << tag;
    return 0;
}

// Subtracts the padded length of the final chunk from the file size. This holds because riff()
// writes nothing after the last chunk.
size_t last_chunk_offset(const Bytes& file) { return file.size() - chunk_bytes(chunks_of(file).back()).size(); }

// Returns nullptr when the tag is absent. The cases below dereference the result directly and rely
// on TestSong producing every tag they look up.
RawChunk* find(std::vector<RawChunk>& chunks, const std::string& tag) {
    for (RawChunk& c : chunks)
        if (c.tag == tag) return &c;
    return nullptr;
}

void expect_same_song(const SongImage& a, const SongImage& b) {
    EXPECT_EQ(a.first_constant_word, b.first_constant_word);
    EXPECT_EQ(a.first_stereo_word, b.first_stereo_word);
    EXPECT_EQ(a.total_words, b.total_words);
    EXPECT_EQ(a.words, b.words);
    // Comparing the float's bytes demands a bit-exact tempo, which == would not for NaN or for 0
    // against -0.
    EXPECT_EQ(std::memcmp(&a.sequence.tempo, &b.sequence.tempo, sizeof(float)), 0);
    EXPECT_EQ(a.sequence.song_length, b.sequence.song_length);
    EXPECT_EQ(a.sequence.samples_per_tick, b.sequence.samples_per_tick);
    EXPECT_EQ(a.sequence.coded, b.sequence.coded);
    EXPECT_EQ(a.title, b.title);
    EXPECT_EQ(a.author, b.author);
    EXPECT_EQ(a.bank, b.bank);
}

TEST(SongFile, RoundTripKeepsEverything) {
    const testing::TestSong t;
    // A non-empty bank makes the round trip cover the 'bank' chunk too.
    ASSERT_FALSE(t.song.bank.empty());
    const SongLoad load = read_song_bytes(write_song_bytes(t.song), "song.aurs");
    ASSERT_TRUE(load.ok()) << load.error;
    expect_same_song(load.song, t.song);
}

TEST(SongFile, WritesChunksInFixedOrderAndOnlyThoseWithContent) {
    testing::TestSong t;
    auto tags = [](const SongImage& song) {
        std::vector<std::string> out;
        for (const RawChunk& c : chunks_of(write_song_bytes(song))) out.push_back(c.tag);
        return out;
    };
    EXPECT_EQ(tags(t.song), (std::vector<std::string>{"head", "word", "sequ", "LIST", "bank"}));
    SongImage bare = t.song;
    bare.title.clear();
    bare.author.clear();
    bare.bank.clear();
    // Without title, author or bank, neither 'LIST' nor 'bank' is written.
    EXPECT_EQ(tags(bare), (std::vector<std::string>{"head", "word", "sequ"}));
    SongImage author_only = bare;
    author_only.author = "Someone";
    // With only an author set, a LIST is still written, and the missing title must read back
    // empty.
    const SongLoad load = read_song_bytes(write_song_bytes(author_only), "a.aurs");
    ASSERT_TRUE(load.ok()) << load.error;
    EXPECT_EQ(load.song.title, "");
    EXPECT_EQ(load.song.author, "Someone");
}

TEST(SongFile, ReadsChunksInAnyOrderSkippingUnknownOnesAndPads) {
    testing::TestSong t;
    t.song.bank = {1, 2, 3};  // odd: padded
    std::vector<RawChunk> chunks = chunks_of(write_song_bytes(t.song));
    ASSERT_EQ(chunks.size(), 5u);
    std::reverse(chunks.begin(), chunks.end());
    // Reversing the order and slipping in an unknown 'junk' chunk checks that the reader keys on
    // tags, not on position.
    chunks.insert(chunks.begin() + 2, RawChunk{"junk", {9, 9, 9}});
    // A second LIST whose type is not INFO must be skipped, not reported as a duplicate, since the
    // load is expected to succeed.
    chunks.push_back(RawChunk{"LIST", {'a', 'd', 't', 'l', 'x'}});  // not an INFO list
    const SongLoad load = read_song_bytes(riff(chunks), "song.aurs");
    ASSERT_TRUE(load.ok()) << load.error;
    expect_same_song(load.song, t.song);
}

TEST(SongFile, SongWithoutInfoIsUntitled) {
    testing::TestSong t;
    std::vector<RawChunk> chunks = chunks_of(write_song_bytes(t.song));
    std::erase_if(chunks, [](const RawChunk& c) { return c.tag == "LIST"; });
    const SongLoad load = read_song_bytes(riff(chunks), "song.aurs");
    ASSERT_TRUE(load.ok()) << load.error;
    EXPECT_EQ(load.song.title, "");
    EXPECT_EQ(load.song.author, "");
}

// make edits the bytes in place and returns the expected message without the "song.aurs: " prefix.
struct BrokenFile {
    const char* what;
    // Breaks a good file and returns the problem the reader must report.
    std::function<std::string(Bytes&)> make;
};

// Replaces a file by one made of (edited) chunks.
Bytes with_chunks(const Bytes& file, const std::function<void(std::vector<RawChunk>&)>& edit) {
    // Rebuilding through riff() recomputes every size, so only the edited chunk is at fault.
    std::vector<RawChunk> chunks = chunks_of(file);
    edit(chunks);
    return riff(chunks);
}

TEST(SongFile, BrokenContainersAreRejectedWithTheirProblem) {
    const testing::TestSong t;
    const Bytes good = write_song_bytes(t.song);
    // Taken from the good file, so it is only valid in cases that edit bytes in place without
    // moving chunks.
    const size_t sequ = offset_of(good, "sequ");
    const uint32_t coded = static_cast<uint32_t>(t.song.sequence.coded.size());

    const std::vector<BrokenFile> cases = {
        {"shorter than a RIFF header",
         [](Bytes& f) {
             // Five bytes cannot hold the 12-byte RIFF header.
             f.resize(5);
             return "too short for a RIFF form (5 bytes)";
         }},
        {"not RIFF",
         [](Bytes& f) {
             f[0] = 'X';
             return "not a RIFF file";
         }},
        {"another form type",
         [](Bytes& f) {
             std::memcpy(&f[8], "WAVE", 4);
             return "a RIFF form of type 'WAVE', not a song (AURS)";
         }},
        {"truncated: the RIFF size runs past the end",
         [](Bytes& f) {
             // The header still declares the original size, while only f.size() - 8 bytes now
             // follow the size field.
             f.resize(f.size() - 10);
             return "RIFF size " + std::to_string(get_u32(f, 4)) + " runs past the end of the file (" +
                    std::to_string(f.size() - 8) + " bytes follow the size)";
         }},
        {"truncated inside a chunk, RIFF size matching",
         [&](Bytes& f) {
             // Keeps the sequ header and 12 data bytes, then makes the RIFF size match. The sequ
             // data is a 16-byte header, the coded bytes and a 4-byte end marker, so the chunk
             // still claims coded + 20 bytes.
             f.resize(sequ + 20);
             const uint32_t size = static_cast<uint32_t>(f.size() - 8);
             std::memcpy(&f[4], &size, 4);
             return "chunk 'sequ' at byte " + std::to_string(sequ) + " claims " + std::to_string(coded + 20) +
                    " bytes but its form has 12 left";
         }},
        {"RIFF size larger than the file",
         [](Bytes& f) {
             // With the declared size raised by 2, the bytes that really follow equal the old
             // declared size.
             const uint32_t size = get_u32(f, 4) + 2;
             std::memcpy(&f[4], &size, 4);
             return "RIFF size " + std::to_string(size) + " runs past the end of the file (" +
                    std::to_string(size - 2) + " bytes follow the size)";
         }},
        {"trailing bytes",
         [](Bytes& f) {
             const size_t end = f.size();
             // The RIFF size is left unchanged, so the three zeros fall outside the form, and the
             // message names the offset where they start.
             f.insert(f.end(), {0, 0, 0});
             return "3 trailing bytes after the RIFF form (byte " + std::to_string(end) + " on)";
         }},
        {"a chunk header cut off",
         [](Bytes& f) {
             // The RIFF size is widened to cover four tag bytes, leaving a chunk header with no
             // room for its size field.
             f.insert(f.end(), {'j', 'u', 'n', 'k'});
             const uint32_t size = static_cast<uint32_t>(f.size() - 8);
             std::memcpy(&f[4], &size, 4);
             return "chunk header at byte " + std::to_string(f.size() - 4) + " is cut off by the end of its form";
         }},
        {"missing head",
         [](Bytes& f) {
             f = with_chunks(f, [](auto& c) { std::erase_if(c, [](const RawChunk& r) { return r.tag == "head"; }); });
             return "no 'head' chunk";
         }},
        {"missing sequ (renamed, so skipped as unknown)",
         [&](Bytes& f) {
             // Changing the first tag byte turns the chunk into an unknown tag that the reader
             // skips.
             f[sequ] = 'x';
             return "no 'sequ' chunk";
         }},
        {"duplicate word",
         [](Bytes& f) {
             f = with_chunks(f, [](auto& c) { c.push_back(*find(c, "word")); });
             // The copy is appended last, so its header sits at last_chunk_offset.
             return "a second 'word' chunk at byte " + std::to_string(last_chunk_offset(f));
         }},
        {"head of the wrong size",
         [](Bytes& f) {
             f = with_chunks(f, [](auto& c) { find(c, "head")->data.resize(8); });
             // 'head' is the first chunk, right after the 12-byte RIFF header, and it must hold
             // exactly 12 bytes.
             return "chunk 'head' at byte 12 holds 8 bytes, not 12";
         }},
        {"word chunk of odd size",
         [](Bytes& f) {
             f = with_chunks(f, [](auto& c) { find(c, "word")->data.push_back(0); });
             return "chunk 'word' at byte " + std::to_string(offset_of(f, "word")) +
                    " holds an odd number of bytes (" + std::to_string(get_u32(f, offset_of(f, "word") + 4)) + ")";
         }},
        {"sequ too short",
         [](Bytes& f) {
             // 20 bytes is the 16-byte sequence header plus the 4-byte end marker with no coded
             // bytes.
             f = with_chunks(f, [](auto& c) { find(c, "sequ")->data.resize(16); });
             return "chunk 'sequ' at byte " + std::to_string(offset_of(f, "sequ")) +
                    " holds 16 bytes, fewer than the 20 of an empty sequence";
         }},
        {"coded_length mismatch",
         [&](Bytes& f) {
             const uint32_t wrong = coded + 1;
             // coded_length sits 12 bytes into the sequ data, past the 8-byte chunk header.
             std::memcpy(&f[sequ + 8 + 12], &wrong, 4);
             return "chunk 'sequ' at byte " + std::to_string(sequ) + ": coded_length is " + std::to_string(wrong) +
                    " but the chunk holds " + std::to_string(coded) + " coded bytes";
         }},
        {"missing end marker",
         [&](Bytes& f) {
             // Overwrites the last, most significant byte of the little-endian marker, which makes
             // it 0x7FFFFFFF. The message points at the marker's first byte.
             f[sequ + 8 + 16 + coded + 3] = 0x7F;
             return "chunk 'sequ' at byte " + std::to_string(sequ) +
                    ": the end marker 0xFFFFFFFF is missing after the coded bytes (byte " +
                    std::to_string(sequ + 8 + 16 + coded) + ")";
         }},
        {"title not zero-terminated",
         [](Bytes& f) {
             f = with_chunks(f, [](auto& c) {
                 RawChunk* list = find(c, "LIST");
                 // The INFO type is followed by an INAM sub-chunk of size 2 holding "hi" without a
                 // terminating zero. Sub-chunks start 12 bytes into LIST, after its 8-byte header
                 // and the 4-byte list type.
                 list->data = {'I', 'N', 'F', 'O', 'I', 'N', 'A', 'M', 2, 0, 0, 0, 'h', 'i'};
             });
             return "'INAM' at byte " + std::to_string(offset_of(f, "LIST") + 12) + " is not zero-terminated";
         }},
        {"author not UTF-8",
         [](Bytes& f) {
             f = with_chunks(f, [](auto& c) {
                 RawChunk* list = find(c, "LIST");
                 // 0xC3 opens a two-byte sequence, but 'x' is no continuation byte. The final 0
                 // pads the odd size 3.
                 list->data = {'I', 'N', 'F', 'O', 'I', 'A', 'R', 'T', 3, 0, 0, 0, 0xC3, 'x', 0, 0};
             });
             return "'IART' at byte " + std::to_string(offset_of(f, "LIST") + 12) + " is not valid UTF-8";
         }},
        {"sub-chunk larger than its list",
         [](Bytes& f) {
             f = with_chunks(f, [](auto& c) {
                 RawChunk* list = find(c, "LIST");
                 // After the INAM header, only "hi" and two zeros remain, which is 4 bytes against
                 // the 9 claimed.
                 list->data = {'I', 'N', 'F', 'O', 'I', 'N', 'A', 'M', 9, 0, 0, 0, 'h', 'i', 0, 0};
             });
             return "chunk 'INAM' at byte " + std::to_string(offset_of(f, "LIST") + 12) +
                    " claims 9 bytes but its form has 4 left";
         }},
        {"odd chunk without its pad byte",
         [](Bytes& f) {
             // bank is the last chunk, so pop_back removes its pad byte. The RIFF size is then
             // shrunk so that only the missing pad is wrong.
             f = with_chunks(f, [](auto& c) { find(c, "bank")->data = {1, 2, 3}; });
             f.pop_back();
             const uint32_t size = static_cast<uint32_t>(f.size() - 8);
             std::memcpy(&f[4], &size, 4);
             return "chunk 'bank' at byte " + std::to_string(offset_of(f, "bank")) +
                    " has an odd size and no pad byte after it";
         }},
        {"second bank",
         [](Bytes& f) {
             f = with_chunks(f, [](auto& c) { c.push_back(*find(c, "bank")); });
             return "a second 'bank' chunk at byte " + std::to_string(last_chunk_offset(f));
         }},
    };
    for (const BrokenFile& c : cases) {
        // Each case breaks a fresh copy of the good file.
        Bytes file = good;
        const std::string problem = c.make(file);
        const SongLoad load = read_song_bytes(file, "song.aurs");
        EXPECT_EQ(load.error, "song.aurs: " + problem) << c.what;
        // Any error must come with an empty song, never a partially filled one.
        EXPECT_TRUE(load.song.words.empty() && load.song.title.empty()) << c.what << ": a partial song was returned";
    }
}

class SongFileOnDisk : public ::testing::Test {
protected:
    void SetUp() override {
        // A per-test directory named like the CLI test's, removed again in TearDown.
        dir_ = std::filesystem::temp_directory_path() /
               ("auralith_song_file_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string path(const char* name) const { return (dir_ / name).string(); }
    std::filesystem::path dir_;
};

TEST_F(SongFileOnDisk, WrittenFileReadsBack) {
    const testing::TestSong t;
    const std::string file = path("tune.aurs");
    ASSERT_EQ(write_song_file(file, t.song), "");
    const SongLoad load = read_song_file(file);
    ASSERT_TRUE(load.ok()) << load.error;
    expect_same_song(load.song, t.song);
}

TEST_F(SongFileOnDisk, UnreadableAndUnwritablePathsGiveOneLineNamingThePath) {
    const testing::TestSong t;
    const std::string missing = path("missing.aurs");
    // The reason is the system's error text for a missing file, after the path.
    EXPECT_EQ(read_song_file(missing).error, missing + ": No such file or directory");
    // A directory exists but must be rejected as not a regular file.
    EXPECT_EQ(read_song_file(dir_.string()).error, dir_.string() + ": not a regular file");
    const std::string no_dir = path("no/such/dir.aurs");
    // The reason is the system's own text, which differs between systems.
    const std::string written = write_song_file(no_dir, t.song);
    // Only the prefix and the closing parenthesis are fixed, which together bracket the system's
    // reason.
    EXPECT_EQ(written.rfind(no_dir + ": cannot be written (", 0), 0u) << written;
    EXPECT_EQ(written.back(), ')') << written;
}

TEST_F(SongFileOnDisk, BrokenFileNamesItsPath) {
    const std::string file = path("empty.aurs");
    // Opening with "wb" and closing at once leaves a zero-byte file.
    std::FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_EQ(read_song_file(file).error, file + ": too short for a RIFF form (0 bytes)");
}

}  // namespace
}  // namespace auralith
