// Song files (.aurs): a RIFF form that carries one song image.
#include "song/song_file.h"

#include "platform/safe_output.h"
#include "platform/standard_input.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/file_access.h"
#include "song/little_endian.h"
#include "song/validate.h"

namespace auralith {

namespace {

// Far above any real song (a full node area is 128 KiB, a sound bank a few
// MiB), low enough that a stray multi-gigabyte file is refused before it is
// read into memory.
constexpr uint64_t kMaxSongFileBytes = 256u << 20;
// The 'head' chunk holds exactly three little-endian 32-bit counts, read in the order
// first_constant_word, first_stereo_word, total_words.
constexpr uint32_t kHeadBytes = 12;
constexpr uint32_t kSequenceFixedBytes = 20;  // tempo, length, tick, coded_length, end marker

// Reinterprets the bits of a little-endian 32-bit word as a float through memcpy, the reverse of
// how write_song_bytes stores the tempo.
float get_f32(const uint8_t* p) {
    const uint32_t bits = get_u32(p);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

bool tag_is(const uint8_t* p, const char* tag) { return std::memcmp(p, tag, 4) == 0; }

// Shows any byte outside printable ASCII as '?', so a binary tag never puts control bytes into an
// error message.
std::string tag_text(const uint8_t* p) {
    std::string text;
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>(p[i]);
        text += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return text;
}

std::string at(size_t offset) { return " at byte " + std::to_string(offset); }

}  // namespace

// Each sequence is judged by its lead byte: 110xxxxx takes one continuation byte, 1110xxxx two and
// 11110xxx three, while any other lead, a stray 10xxxxxx included, fails at once.
bool valid_utf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<uint8_t>(s[i]);
        int extra;
        uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // Fails when fewer than `extra` bytes follow the lead byte, for example a lead 0xE2 with
        // only one byte left in the string.
        if (s.size() - i <= static_cast<size_t>(extra)) return false;
        for (int k = 1; k <= extra; ++k) {
            const auto cc = static_cast<uint8_t>(s[i + static_cast<size_t>(k)]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // The smallest code point each length may carry, so 0xC0 0x80 decodes to 0, which is below
        // 0x80, and is refused as overlong.
        static constexpr uint32_t kSmallest[4] = {0, 0x80, 0x800, 0x10000};
        if (cp < kSmallest[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += static_cast<size_t>(extra) + 1;
    }
    return true;
}

namespace {

// One chunk inside a region of the file: its tag, data and where it stands.
struct Chunk {
    const uint8_t* tag;
    const uint8_t* data;
    uint32_t size;
    size_t offset;  // of the chunk header, from the start of the file
};

// Walks the chunks of bytes [begin, end) of the file; every chunk, its data
// and its pad byte must lie inside the region.
class ChunkWalker {
public:
    // The region [begin, end) must lie inside the buffer `file` points to, because every check in
    // next measures only against end_.
    ChunkWalker(const uint8_t* file, size_t begin, size_t end) : file_(file), pos_(begin), end_(end) {}

    // False at the end of the region or on a problem (then `error` is set).
    bool next(Chunk& chunk, std::string& error) {
        if (pos_ == end_) return false;
        // Fewer than 8 bytes cannot hold a tag and a size, so the region ends in the middle of a
        // header.
        if (end_ - pos_ < 8) {
            error = "chunk header" + at(pos_) + " is cut off by the end of its form";
            return false;
        }
        // The chunk is filled in before the checks so that its tag and offset can name it in the
        // error, but on failure its data must not be used.
        chunk = {file_ + pos_, file_ + pos_ + 8, get_u32(file_ + pos_ + 4), pos_};
        const size_t left = end_ - pos_ - 8;
        const std::string name = "chunk '" + tag_text(chunk.tag) + "'" + at(pos_);
        if (chunk.size > left) {
            error = name + " claims " + std::to_string(chunk.size) + " bytes but its form has " +
                    std::to_string(left) + " left";
            return false;
        }
        // An odd-sized chunk is followed by one pad byte that its size does not count, and that
        // byte must also fit the region. For example, a 3-byte chunk takes 8 + 3 + 1 = 12 bytes.
        const size_t padded = static_cast<size_t>(chunk.size) + (chunk.size & 1u);
        if (padded > left) {
            error = name + " has an odd size and no pad byte after it";
            return false;
        }
        // Steps past the header, data and pad, so pos_ lands exactly on end_ when the last chunk
        // fills the region.
        pos_ += 8 + padded;
        return true;
    }

private:
    const uint8_t* file_;
    size_t pos_, end_;
};

std::string read_head(const Chunk& c, SongImage& song) {
    if (c.size != kHeadBytes)
        return "chunk 'head'" + at(c.offset) + " holds " + std::to_string(c.size) + " bytes, not 12";
    song.first_constant_word = get_u32(c.data);
    song.first_stereo_word = get_u32(c.data + 4);
    song.total_words = get_u32(c.data + 8);
    return {};
}

std::string read_words(const Chunk& c, SongImage& song) {
    if (c.size % 2 != 0) return "chunk 'word'" + at(c.offset) + " holds an odd number of bytes (" +
                                std::to_string(c.size) + ")";
    // Each word is stored low byte first, so the bytes 01 00 34 12 give the words 0x0001 and
    // 0x1234.
    song.words.resize(c.size / 2);
    for (size_t i = 0; i < song.words.size(); ++i)
        song.words[i] = static_cast<uint16_t>(c.data[2 * i] | (c.data[2 * i + 1] << 8));
    return {};
}

// The chunk holds four 4-byte fields (tempo bits, song_length, samples_per_tick, coded_length),
// then the coded bytes, then a 32-bit end marker.
std::string read_sequence(const Chunk& c, SongImage& song) {
    const std::string where = "chunk 'sequ'" + at(c.offset);
    if (c.size < kSequenceFixedBytes)
        return where + " holds " + std::to_string(c.size) + " bytes, fewer than the 20 of an empty sequence";
    SongSequence& seq = song.sequence;
    seq.tempo = get_f32(c.data);
    seq.song_length = get_u32(c.data + 4);
    seq.samples_per_tick = get_u32(c.data + 8);
    const uint32_t coded_length = get_u32(c.data + 12);
    // coded_length must equal what is left after the fixed fields. A 30-byte chunk therefore needs
    // coded_length 10, and its last 4 bytes are then the marker.
    if (coded_length != c.size - kSequenceFixedBytes)
        return where + ": coded_length is " + std::to_string(coded_length) + " but the chunk holds " +
               std::to_string(c.size - kSequenceFixedBytes) + " coded bytes";
    const uint8_t* coded = c.data + 16;
    // The read stays inside the chunk because coded_length is size - 20, which puts the marker at
    // data + size - 4.
    if (get_u32(coded + coded_length) != kEndMarker)
        return where + ": the end marker 0xFFFFFFFF is missing after the coded bytes (byte " +
               std::to_string(c.offset + 8 + 16 + coded_length) + ")";
    // Only the coded bytes are kept, and write_song_bytes appends the marker again.
    seq.coded.assign(coded, coded + coded_length);
    return {};
}

// LIST chunks of form INFO: INAM is the title, IART the author.
std::string read_info(const uint8_t* file, const Chunk& list, SongImage& song, bool& seen_info) {
    const std::string where = "chunk 'LIST'" + at(list.offset);
    if (list.size < 4) return where + " is too short for its form type";
    // A LIST of any other form is accepted unread, and it does not count toward the one-INFO
    // limit.
    if (!tag_is(list.data, "INFO")) return {};  // another kind of list: not ours
    if (seen_info) return "a second LIST/INFO chunk" + at(list.offset);
    seen_info = true;
    // Fields start after the 8-byte LIST header and the 4-byte form type, and they end with the
    // LIST data, before any pad byte of the LIST.
    const size_t begin = list.offset + 12;
    ChunkWalker walker(file, begin, begin + list.size - 4);
    Chunk sub;
    std::string error;
    while (walker.next(sub, error)) {
        std::string* field = tag_is(sub.tag, "INAM") ? &song.title : tag_is(sub.tag, "IART") ? &song.author : nullptr;
        // Fields other than INAM and IART are skipped without any check of their content.
        if (field == nullptr) continue;
        const std::string name = "'" + tag_text(sub.tag) + "'" + at(sub.offset);
        // The text stops at the first zero byte, and anything after it inside the field is
        // ignored.
        const void* zero = std::memchr(sub.data, 0, sub.size);
        if (zero == nullptr) return name + " is not zero-terminated";
        const std::string_view text(reinterpret_cast<const char*>(sub.data),
                                    static_cast<size_t>(static_cast<const uint8_t*>(zero) - sub.data));
        if (!valid_utf8(text)) return name + " is not valid UTF-8";
        // A repeated INAM or IART overwrites the earlier value, so the last one wins.
        field->assign(text);
    }
    // Empty when the field walk reached the end of the list, otherwise the walker's message.
    return error;
}

// The problem with the container, or empty when `song` holds its content.
std::string read_container(const std::vector<uint8_t>& bytes, SongImage& song) {
    const uint8_t* file = bytes.data();
    if (bytes.size() < 12) return "too short for a RIFF form (" + std::to_string(bytes.size()) + " bytes)";
    if (!tag_is(file, "RIFF")) return "not a RIFF file";
    if (!tag_is(file + 8, "AURS")) return "a RIFF form of type '" + tag_text(file + 8) + "', not a song (AURS)";
    // The RIFF size counts every byte after its own field, so it must equal the file size minus 8
    // exactly. A file that is too long or too short is refused.
    const uint64_t form_size = get_u32(file + 4);
    const uint64_t available = bytes.size() - 8;
    if (form_size > available)
        return "RIFF size " + std::to_string(form_size) + " runs past the end of the file (" +
               std::to_string(available) + " bytes follow the size)";
    if (form_size < available)
        return std::to_string(available - form_size) + " trailing bytes after the RIFF form (byte " +
               std::to_string(8 + form_size) + " on)";
    if (form_size < 4) return "RIFF size " + std::to_string(form_size) + " leaves no room for the form type";

    bool have_head = false, have_words = false, have_sequence = false, have_info = false, have_bank = false;
    // Because the form size matches the file, the top-level chunks run from just past the form
    // type to the end of the file.
    ChunkWalker walker(file, 12, bytes.size());
    Chunk c;
    std::string error;
    // The loop stops at the first error, whether the walker, `once` or a chunk reader set it.
    while (error.empty() && walker.next(c, error)) {
        // Returns true only the first time a kind is seen, so each reader runs at most once. A
        // second chunk of the same kind sets the error and ends the loop.
        auto once = [&](bool& seen) {
            if (seen) error = "a second '" + tag_text(c.tag) + "' chunk" + at(c.offset);
            seen = true;
            return error.empty();
        };
        if (tag_is(c.tag, "head")) {
            if (once(have_head)) error = read_head(c, song);
        } else if (tag_is(c.tag, "word")) {
            if (once(have_words)) error = read_words(c, song);
        } else if (tag_is(c.tag, "sequ")) {
            if (once(have_sequence)) error = read_sequence(c, song);
        } else if (tag_is(c.tag, "LIST")) {
            // `once` does not limit LIST chunks, because read_info refuses a second INFO list
            // itself and lets other lists pass.
            error = read_info(file, c, song, have_info);
        } else if (tag_is(c.tag, "bank")) {
            // The bank is copied byte for byte, and nothing inside it is checked here.
            if (once(have_bank)) song.bank.assign(c.data, c.data + c.size);
        }
        // Any other chunk is skipped.
    }
    if (!error.empty()) return error;
    // A file with no LIST/INFO or bank still loads, with title, author and bank left empty.
    if (!have_head) return "no 'head' chunk";
    if (!have_words) return "no 'word' chunk";
    if (!have_sequence) return "no 'sequ' chunk";
    return {};
}

void put_tag(std::vector<uint8_t>& out, const char* tag) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(tag[i]));
}

// Appends a chunk whose data `fill` writes; sets its size and pads it.
template <class Fill>
void put_chunk(std::vector<uint8_t>& out, const char* tag, Fill fill) {
    // A zero size is written first and patched after `fill` has appended the data.
    put_tag(out, tag);
    const size_t size_at = out.size();
    append_u32(out, 0);
    fill(out);
    // The size is whatever `fill` appended. For INAM "Hi" that is 3 bytes including the
    // terminator, so one pad byte follows, and the pad is not counted.
    const auto size = static_cast<uint32_t>(out.size() - size_at - 4);
    for (int i = 0; i < 4; ++i) out[size_at + static_cast<size_t>(i)] = static_cast<uint8_t>(size >> (8 * i));
    if (size & 1u) out.push_back(0);
}

// The text is written with a terminating zero, which read_info requires.
void put_text_chunk(std::vector<uint8_t>& out, const char* tag, const std::string& text) {
    put_chunk(out, tag, [&](std::vector<uint8_t>& o) {
        o.insert(o.end(), text.begin(), text.end());
        o.push_back(0);
    });
}

}  // namespace

SongLoad read_song_bytes(const std::vector<uint8_t>& bytes, const std::string& name) {
    SongLoad load;
    std::string problem = read_container(bytes, load.song);
    // Validation runs only on a container that parsed, and either kind of message is prefixed with
    // `name`.
    if (problem.empty()) problem = validate_song(load.song);
    if (!problem.empty()) {
        // Nothing of a rejected file is handed on.
        load.song = SongImage{};
        load.error = name + ": " + problem;
    }
    return load;
}

SongLoad read_song_file(const std::string& path, std::vector<uint8_t>* bytes_read) {
    // Every early failure returns an empty song and a message that starts with the input's display
    // name.
    auto failed = [&](const std::string& problem) { return SongLoad{{}, input_name(path) + ": " + problem}; };
    if (path == kStandardStream) {
        std::string why;
        // For standard input the size limit is handed to the reader, instead of being checked from
        // a file status first.
        const auto bytes = read_standard_input(&why, kMaxSongFileBytes);
        if (!bytes) return failed(why);
        if (bytes_read != nullptr) *bytes_read = *bytes;
        return read_song_bytes(*bytes, input_name(path));
    }
    const FileStatus info = file_status(path);
    if (info.error != 0) return failed(std::strerror(info.error));
    // Anything that is not a regular file is refused before it is opened.
    if (!info.regular) return failed("not a regular file");
    // The size is checked before any byte is read, so a file above kMaxSongFileBytes is never
    // loaded.
    if (info.size > kMaxSongFileBytes)
        return failed(std::to_string(info.size) + " bytes is too large for a song file (at most " +
                      std::to_string(kMaxSongFileBytes) + ")");
    std::FILE* f = open_file(path, "rb");
    if (f == nullptr) return failed(std::strerror(errno));
    std::vector<uint8_t> bytes(static_cast<size_t>(info.size));
    // fread is skipped for an empty file, and the empty vector then fails the 12-byte test in
    // read_container.
    const size_t got = bytes.empty() ? 0 : std::fread(bytes.data(), 1, bytes.size(), f);
    // A file that grew after stat is cut here and so fails the RIFF size test.
    const bool read_error = std::ferror(f) != 0;
    std::fclose(f);
    if (read_error) return failed("read error");
    // A short read without an error keeps only the bytes that arrived, and the RIFF size test then
    // refuses them.
    bytes.resize(got);
    // The bytes are handed back before parsing, so the caller gets them even when the song is
    // rejected.
    if (bytes_read != nullptr) *bytes_read = bytes;
    return read_song_bytes(bytes, path);
}

std::string unkept_parts(const std::vector<uint8_t>& bytes, const SongImage& song) {
    // Nothing is reported when writing the parsed song gives back these very bytes, or when the
    // buffer is shorter than a RIFF head.
    if (write_song_bytes(song) == bytes || bytes.size() < 12) return {};
    std::vector<std::string> parts;
    auto add = [&](const std::string& part) {
        if (std::find(parts.begin(), parts.end(), part) == parts.end()) parts.push_back(part);
    };
    // The writer's order of the chunks it writes; a file read as a song has
    // each at most once.
    static const char* const kOrder[] = {"head", "word", "sequ", "LIST", "bank"};
    // Known chunks must appear in strictly rising rank. The sequence head, word, sequ, bank, LIST
    // fails because rank 3 follows rank 4.
    int last = -1;
    bool in_order = true;
    ChunkWalker walker(bytes.data(), 12, bytes.size());
    Chunk c;
    std::string error;
    // A walker error ends the scan without adding a part.
    while (walker.next(c, error)) {
        int rank = -1;
        for (int i = 0; i < 5; ++i)
            if (tag_is(c.tag, kOrder[i])) rank = i;
        if (rank < 0) {
            add("unknown chunk '" + tag_text(c.tag) + "'");
            continue;
        }
        // A LIST that is not INFO is reported and left out of the order check, just as an unknown
        // chunk is.
        if (rank == 3 && (c.size < 4 || !tag_is(c.data, "INFO"))) {
            add(c.size < 4 ? "an empty LIST" : "LIST of form '" + tag_text(c.data) + "'");
            continue;
        }
        if (rank == 3) {
            // Walks the INFO fields over the same range read_info uses: from after the form type
            // to the end of the LIST data.
            ChunkWalker fields(bytes.data(), c.offset + 12, c.offset + 8 + c.size);
            Chunk field;
            std::string field_error;
            while (fields.next(field, field_error))
                if (!tag_is(field.tag, "INAM") && !tag_is(field.tag, "IART"))
                    add("info field '" + tag_text(field.tag) + "'");
        }
        in_order = in_order && rank > last;
        last = rank;
    }
    if (!in_order) add("chunk order");
    // When every chunk is known and in order, the difference lies in layout. Examples are an empty
    // INAM, which the writer omits, or a repeated field, of which only the last is kept.
    if (parts.empty()) add("the bytes as laid out (sizes, padding, empty or repeated fields)");
    std::string text;
    // Parts are joined with ", " in the order they were first found, and `add` keeps each one only
    // once.
    for (const std::string& part : parts) text += (text.empty() ? "" : ", ") + part;
    return text;
}

std::vector<uint8_t> write_song_bytes(const SongImage& song) {
    std::vector<uint8_t> out;
    // The 128 extra bytes cover the fixed parts: the RIFF header, chunk headers, the head fields,
    // the fixed sequ fields, terminators and pad bytes.
    out.reserve(128 + 2 * song.words.size() + song.sequence.coded.size() + song.title.size() + song.author.size() +
                song.bank.size());
    put_tag(out, "RIFF");
    append_u32(out, 0);
    put_tag(out, "AURS");
    // Chunks are written in the order head, word, sequ, LIST, bank, which matches the ranks in
    // unkept_parts.
    put_chunk(out, "head", [&](std::vector<uint8_t>& o) {
        append_u32(o, song.first_constant_word);
        append_u32(o, song.first_stereo_word);
        append_u32(o, song.total_words);
    });
    put_chunk(out, "word", [&](std::vector<uint8_t>& o) {
        for (uint16_t w : song.words) {
            o.push_back(static_cast<uint8_t>(w));
            o.push_back(static_cast<uint8_t>(w >> 8));
        }
    });
    put_chunk(out, "sequ", [&](std::vector<uint8_t>& o) {
        uint32_t tempo_bits;
        // The float's bits are stored as a 32-bit word, and get_f32 turns them back into the same
        // float.
        std::memcpy(&tempo_bits, &song.sequence.tempo, sizeof tempo_bits);
        append_u32(o, tempo_bits);
        append_u32(o, song.sequence.song_length);
        append_u32(o, song.sequence.samples_per_tick);
        // coded_length counts only the coded bytes. The end marker follows them inside the chunk,
        // so the chunk size is 20 + coded_length.
        append_u32(o, static_cast<uint32_t>(song.sequence.coded.size()));
        o.insert(o.end(), song.sequence.coded.begin(), song.sequence.coded.end());
        append_u32(o, kEndMarker);
    });
    // An empty title or author gets no field, so reading the file back yields an empty string
    // again.
    if (!song.title.empty() || !song.author.empty()) {
        put_chunk(out, "LIST", [&](std::vector<uint8_t>& o) {
            put_tag(o, "INFO");
            if (!song.title.empty()) put_text_chunk(o, "INAM", song.title);
            if (!song.author.empty()) put_text_chunk(o, "IART", song.author);
        });
    }
    if (!song.bank.empty())
        put_chunk(out, "bank", [&](std::vector<uint8_t>& o) { o.insert(o.end(), song.bank.begin(), song.bank.end()); });
    // The form size counts everything after the size field. Every chunk is already padded, so the
    // size is even.
    const auto form_size = static_cast<uint32_t>(out.size() - 8);
    for (int i = 0; i < 4; ++i) out[4 + static_cast<size_t>(i)] = static_cast<uint8_t>(form_size >> (8 * i));
    return out;
}

std::string write_song_file(const std::string& path, const SongImage& song) {
    return write_output_file(path, write_song_bytes(song));
}

}  // namespace auralith
