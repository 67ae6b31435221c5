// The texts the player writes to the console.
#include "player/banner.h"

#include <cstdio>
#include <filesystem>

namespace auralith {

namespace {
// The limit applies in bytes, after control characters have been replaced and before the "..." is
// appended.
constexpr size_t kMaxInfoBytes = 200;

// UTF-8 continuation bytes have the bit pattern 10xxxxxx in their top two bits.
bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// "10", "2.5", "0.125": as few digits as say the value.
std::string seconds_text(double seconds) {
    char text[32];
    // %g keeps up to six significant digits and drops trailing zeros.
    std::snprintf(text, sizeof text, "%g", seconds);
    return text;
}
}  // namespace

std::string duration_text(uint64_t frames) {
    // Adds half a second of frames (at 44100 per second) before dividing, which rounds to the
    // nearest second. For example, 66150 frames (1.5 s) become 2 s, shown as "0:02".
    const uint64_t seconds = (frames + 22050) / 44100;
    const uint64_t s = seconds % 60;
    return std::to_string(seconds / 60) + ":" + (s < 10 ? "0" : "") + std::to_string(s);
}

std::string printable_info(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // C1 controls arrive as UTF-8 C2 80 to C2 9F; some terminals obey them.
        const bool c1 = c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        // C0 controls and DEL become '?'. Every other byte, including multibyte UTF-8 other than
        // the C1 pairs, passes through unchanged.
        if (c < 0x20 || c == 0x7F) {
            out += '?';
        } else if (c1) {
            out += '?';
            // Skips the pair's second byte, so a C1 control yields a single '?'.
            ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
    if (out.size() > kMaxInfoBytes) {
        size_t cut = kMaxInfoBytes;
        while (cut > 0 && is_continuation(static_cast<unsigned char>(out[cut]))) --cut;
        out.resize(cut);
        out += "...";
    }
    return out;
}

std::string saved_text(const std::string& output) {
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(output, ec);
    // Shows a single form when the absolute path cannot be found or is identical to the path as
    // given.
    if (ec || full.string() == output) return "Saved " + printable_info(output) + "\n";
    return "Saved " + printable_info(output) + " (" + printable_info(full.lexically_normal().string()) + ")\n";
}

std::string banner_text(const SongImage& song, const BannerFacts& facts) {
    // An empty title or author shows a placeholder; any other text is made printable first.
    const std::string title = song.title.empty() ? std::string(kUntitled) : printable_info(song.title);
    const std::string author = song.author.empty() ? std::string(kUnknownAuthor) : printable_info(song.author);
    return "Auralith Synthesizer and Player by Brumel/Ostervik (2016)\n\n"
           "Song   : " + title + "\n"
           "Author : " + author + "\n"
           "Length : " + duration_text(song.sequence.song_length) + "\n\n" +
           (facts.play ? "Precalc is " + seconds_text(facts.head_start_seconds) +
                             "s. If your CPU is too slow just enjoy the silence at some point :)\n"
                       : std::string("No playback: the song is only rendered.\n")) +
           (facts.output == "-" ? std::string("In any case: wait for the program to finish, the file goes to standard output\n\n")
                                : "In any case: wait for the program to finish,you'll get a " +
                                      printable_info(facts.output) + " file then\n\n") +
           (facts.play ? "PlayPos: " : "");
}

}  // namespace auralith
