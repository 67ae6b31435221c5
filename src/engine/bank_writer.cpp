// Packing mono 16-bit PCM WAV files into a sound bank, for songs that carry their own waves.
#include "engine/bank_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "engine/sound_bank.h"
#include "song/little_endian.h"

namespace auralith {

namespace {

// A WAV file larger than this could never fit in a bank.
constexpr size_t kMaxWavFile = 4 * kBankReadLimit;

// A chunk tag as it can be printed.
std::string tag_text(const uint8_t* p) {
    // Bytes outside printable ASCII become '?', so an error message never carries control bytes;
    // e.g. 'd','a',0x00,'a' prints as "da?a".
    std::string text;
    for (int i = 0; i < 4; ++i) text += (p[i] >= 0x20 && p[i] < 0x7F) ? static_cast<char>(p[i]) : '?';
    return text;
}

// The subformat that marks PCM in the extensible format.
constexpr uint8_t kPcmSubformat[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                       0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Returns an empty string when the format can be packed, otherwise the reason. It writes the rate
// out before the later checks, so rate is set even on some failures. Fields are read at their WAV
// offsets: format code 0, channels 2, rate 4, block align 12, bits 14.
std::string check_format(const uint8_t* fmt, uint32_t size, uint32_t& rate) {
    if (size < 16) return "fmt chunk is " + std::to_string(size) + " bytes, too short";
    const uint16_t format = get_u16(fmt);
    const uint16_t channels = get_u16(fmt + 2);
    rate = get_u32(fmt + 4);
    const uint16_t block_align = get_u16(fmt + 12);
    const uint16_t bits = get_u16(fmt + 14);
    const char* wanted = "; only mono 16-bit PCM can be packed";
    if (format == 0xFFFE) {
        // The extensible format needs the 40-byte chunk, an extension size of at least 22 at
        // offset 16, and the 16-byte subformat at offset 24 equal to the table above.
        if (size < 40 || get_u16(fmt + 16) < 22 || std::memcmp(fmt + 24, kPcmSubformat, 16) != 0)
            return "extensible format without PCM samples" + std::string(wanted);
    } else if (format != 1) {
        return "format code " + std::to_string(format) + " is not PCM" + wanted;
    }
    if (channels != 1) return std::to_string(channels) + " channels" + wanted;
    if (bits != 16) return std::to_string(bits) + "-bit samples" + wanted;
    // Block align must be 2: one channel of two bytes per frame.
    if (block_align != 2) return "block align " + std::to_string(block_align) + " does not fit mono 16-bit";
    // The rate is only copied into the bank; an absurd one marks a broken
    // file (and could spell a tag in the bank's bytes).
    if (rate == 0 || rate > 1000000) return "sample rate " + std::to_string(rate) + " Hz is out of range";
    return {};
}

// Writes exactly four characters, with no terminator.
void put_tag(std::vector<uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

// Opens a chunk; returns where its size goes, patched by close_chunk.
size_t open_chunk(std::vector<uint8_t>& out, const char* tag) {
    // Writes the tag and a zero size, then returns the offset of that size field for close_chunk
    // to patch.
    put_tag(out, tag);
    append_u32(out, 0);
    return out.size() - 4;
}
void close_chunk(std::vector<uint8_t>& out, size_t size_at) {
    // The size counts every byte after the size field, e.g. size_at = 40 with 16 payload bytes
    // gives 16. The pad byte is added after the store, so it falls outside the chunk's own size
    // but inside any enclosing chunk's size, which is closed later.
    store_u32(&out[size_at], static_cast<uint32_t>(out.size() - size_at - 4));
    if (out.size() % 2 != 0) out.push_back(0);
}

// One "wave" list: its format, then its samples under the "data" tag that the
// scan finds. Offsets of the pool table count from the first of these.
void put_wave(std::vector<uint8_t>& out, const PcmWave& wave) {
    // The chunks nest as LIST{wave, fmt, data}; inner chunks close first so the LIST size covers
    // them, pads included.
    const size_t list = open_chunk(out, "LIST");
    put_tag(out, "wave");
    const size_t fmt = open_chunk(out, "fmt ");
    append_u16(out, 1);                     // PCM
    append_u16(out, 1);                     // mono
    append_u32(out, wave.sample_rate);
    append_u32(out, wave.sample_rate * 2);  // bytes per second
    append_u16(out, 2);                     // block align
    append_u16(out, 16);                    // bits per sample
    close_chunk(out, fmt);
    const size_t data = open_chunk(out, "data");
    // Each int16 is stored as its two's-complement bits, little-endian.
    for (int16_t s : wave.samples) append_u16(out, static_cast<uint16_t>(s));
    close_chunk(out, data);
    close_chunk(out, list);
}

// The scan of the packed bytes must give back exactly the waves given.
bool reads_back(const std::vector<uint8_t>& bytes, const std::vector<PcmWave>& waves) {
    // Slots past the given waves must read as empty. Each given wave must be twice its sample
    // count long, with no missing mark, and every odd entry's left value must equal samples[i] /
    // 32768.0 exactly, e.g. -16384 back as -0.5.
    const WaveDirectory found = scan_sound_bank(bytes.data(), bytes.size());
    for (int k = 0; k < kMaxWaves; ++k) {
        if (static_cast<size_t>(k) >= waves.size()) {
            if (found.wave_length[k] != 0) return false;
            continue;
        }
        const auto& samples = waves[k].samples;
        if (found.wave_length[k] != 2 * samples.size() || found.wave_missing[k] != 0) return false;
        for (size_t i = 0; i < samples.size(); ++i)
            if (left(found.wave_data[k][2 * i + 1]) != samples[i] / 32768.0) return false;
    }
    return true;
}

}  // namespace

WaveLoad parse_wav(const uint8_t* bytes, size_t n, const std::string& name) {
    WaveLoad load;
    // Prefixes the problem with the name and returns the load, so each failure exits in one line.
    auto fail = [&](const std::string& problem) {
        load.error = name + ": " + problem;
        return load;
    };
    if (n < 12 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0)
        return fail("not a WAV file (no RIFF/WAVE header)");
    // Counted in 64 bits, so a size field of 0xFFFFFFFF cannot wrap. Any bytes past the form's end
    // are ignored.
    const uint64_t riff_end = 8 + static_cast<uint64_t>(get_u32(bytes + 4));
    if (riff_end > n)
        return fail("RIFF size " + std::to_string(riff_end - 8) + " runs past the end of the file (" +
                    std::to_string(n) + " bytes)");
    const uint8_t* fmt = nullptr;
    const uint8_t* data = nullptr;
    uint32_t fmt_size = 0, data_size = 0;
    uint64_t pos = 12;
    // The condition guarantees pos + 8 <= riff_end, so the subtraction below cannot underflow.
    while (pos + 8 <= riff_end) {
        const uint8_t* chunk = bytes + pos;
        const uint32_t size = get_u32(chunk + 4);
        if (size > riff_end - pos - 8)
            return fail("chunk '" + tag_text(chunk) + "' at offset " + std::to_string(pos) +
                        " runs past the end of the RIFF form");
        const bool is_fmt = std::memcmp(chunk, "fmt ", 4) == 0;
        const bool is_data = std::memcmp(chunk, "data", 4) == 0;
        // A second fmt or data chunk is refused; chunks of any other tag are skipped.
        if ((is_fmt && fmt != nullptr) || (is_data && data != nullptr))
            return fail("more than one '" + tag_text(chunk) + "' chunk");
        if (is_fmt) fmt = chunk + 8, fmt_size = size;
        if (is_data) data = chunk + 8, data_size = size;
        // Odd sizes skip their pad byte: a 5-byte chunk at offset 12 puts the next one at 12 + 8 +
        // 5 + 1 = 26.
        pos += 8 + static_cast<uint64_t>(size) + (size & 1);
    }
    if (fmt == nullptr) return fail("no 'fmt ' chunk");
    if (data == nullptr) return fail("no 'data' chunk");
    // The format is checked only after the walk, so fmt and data may come in either order.
    const std::string format_problem = check_format(fmt, fmt_size, load.wave.sample_rate);
    if (!format_problem.empty()) return fail(format_problem);
    if (data_size % 2 != 0) return fail("data chunk holds an odd number of bytes (" + std::to_string(data_size) + ")");
    load.wave.samples.resize(data_size / 2);
    for (size_t i = 0; i < load.wave.samples.size(); ++i)
        load.wave.samples[i] = static_cast<int16_t>(get_u16(data + 2 * i));
    return load;
}

// stat comes before any read, so folders, devices and files over kMaxWavFile are refused before a
// buffer is allocated.
WaveLoad read_wav_file(const std::string& path) {
    WaveLoad load;
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        load.error = path + ": cannot read: " + std::strerror(errno);
        return load;
    }
    if (!S_ISREG(info.st_mode)) {
        load.error = path + ": cannot read: not a regular file";
        return load;
    }
    if (static_cast<uint64_t>(info.st_size) > kMaxWavFile) {
        load.error = path + ": " + std::to_string(info.st_size) + " bytes, too large for a sound bank";
        return load;
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        load.error = path + ": cannot read: " + std::strerror(errno);
        return load;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(info.st_size));
    // n can be smaller than st_size if the file shrank since stat; only the n bytes read are
    // parsed.
    const size_t n = std::fread(bytes.data(), 1, bytes.size(), file);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        load.error = path + ": cannot read: read error";
        return load;
    }
    return parse_wav(bytes.data(), n, path);
}

// Both limits are checked before any byte is written. The DLS form wraps the pool in a RIFF 'DLS '
// form with a colh chunk of zero instruments, an empty lins list and a ptbl table. Any other form
// gives the bare wvpl list.
BankBytes pack_waves(const std::vector<PcmWave>& waves, BankForm form) {
    BankBytes result;
    if (waves.size() > static_cast<size_t>(kMaxWaves)) {
        result.error = std::to_string(waves.size()) + " waves; a sound bank holds at most " +
                       std::to_string(kMaxWaves);
        return result;
    }
    size_t sample_bytes = 0;
    for (const PcmWave& wave : waves) sample_bytes += 2 * wave.samples.size();
    // Checked before packing so a huge list never builds a huge buffer.
    if (sample_bytes > kBankReadLimit) {
        result.error = "the waves hold " + std::to_string(sample_bytes) + " bytes; a sound bank is read only up to " +
                       std::to_string(kBankReadLimit) + " bytes";
        return result;
    }
    std::vector<uint8_t>& out = result.bytes;
    size_t riff = 0;
    size_t cues = 0;
    if (form == BankForm::DlsFile) {
        riff = open_chunk(out, "RIFF");
        put_tag(out, "DLS ");
        const size_t colh = open_chunk(out, "colh");
        append_u32(out, 0);  // no instruments
        close_chunk(out, colh);
        const size_t lins = open_chunk(out, "LIST");
        put_tag(out, "lins");
        close_chunk(out, lins);
        const size_t ptbl = open_chunk(out, "ptbl");
        // The table header is 8 bytes (its own size and the count). The cue slots written after it
        // are zeros until the pool is written.
        append_u32(out, 8);  // size of the table header
        append_u32(out, static_cast<uint32_t>(waves.size()));
        cues = out.size();
        for (size_t i = 0; i < waves.size(); ++i) append_u32(out, 0);
        close_chunk(out, ptbl);
    }
    const size_t pool = open_chunk(out, "LIST");
    put_tag(out, "wvpl");
    const size_t pool_start = out.size();
    for (size_t i = 0; i < waves.size(); ++i) {
        // Each cue is the offset from the first byte after 'wvpl' to the wave's LIST tag: 0 for
        // the first wave, and for the second the whole length of the first LIST chunk, header and
        // pad included.
        if (form == BankForm::DlsFile) store_u32(&out[cues + 4 * i], static_cast<uint32_t>(out.size() - pool_start));
        put_wave(out, waves[i]);
    }
    close_chunk(out, pool);
    if (form == BankForm::DlsFile) close_chunk(out, riff);

    // The total includes every chunk header and pad, so a bank can fail here even when the sample
    // bytes passed the check above. On any failure the bytes are cleared and only the error
    // remains.
    if (out.size() > kBankReadLimit) {
        result.error = "the bank would be " + std::to_string(out.size()) + " bytes; a sound bank is read only up to " +
                       std::to_string(kBankReadLimit) + " bytes";
        out.clear();
    } else if (!reads_back(out, waves)) {
        // The layout keeps every "data" tag but the waves' own out of the
        // scanned bytes; this guards that promise.
        result.error = "the packed bank does not read back as the waves given";
        out.clear();
    }
    return result;
}

// Every file is read before packing starts; the first one that fails stops the rest and its error
// is returned.
BankBytes pack_wav_files(const std::vector<std::string>& paths, BankForm form) {
    std::vector<PcmWave> waves;
    for (const std::string& path : paths) {
        WaveLoad load = read_wav_file(path);
        if (!load.ok()) return {{}, load.error};
        waves.push_back(std::move(load.wave));
    }
    return pack_waves(waves, form);
}

std::string write_bank_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return path + ": cannot write: " + std::strerror(errno);
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose is checked as well, since buffered bytes can fail to reach the file only at close. On
    // either failure the partial file is removed and errno's text reported; success returns an
    // empty string.
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        std::remove(path.c_str());
        return path + ": cannot write: " + std::strerror(errno);
    }
    return {};
}

}  // namespace auralith
