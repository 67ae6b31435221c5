// The banner and its song lines.
#include <gtest/gtest.h>

#include "player/banner.h"

namespace auralith {
namespace {

// The length comes from the frame count at 44100 frames a second. For example, 11066933 / 44100 is
// 250.95 s, which rounds to 251 s and prints as 4:11. The text must match word for word, including
// the missing space after "finish," and the trailing "PlayPos: " with no newline, where the marks
// follow.
TEST(Banner, TheStoredSongsBannerWordForWord) {
    SongImage song;
    song.title = "Lusken - Nerevanta";
    song.author = "Lusken";
    song.sequence.song_length = 11066933;
    EXPECT_EQ(banner_text(song),
              "Auralith Synthesizer and Player by Brumel/Ostervik (2016)\n\nSong   : Lusken - Nerevanta\nAuthor : "
              "Lusken\nLength : 4:11\n\nPrecalc is 10s. If your CPU is too slow just enjoy the silence at some point "
              ":)\nIn any case: wait for the program to finish,you'll get a exemusic.wav file then\n\nPlayPos: ");
}

TEST(Banner, ASongWithoutInfoSaysSo) {
    SongImage song;
    // An empty title and author print as "(untitled)" and "(unknown)". 44100 frames is one second,
    // so the length reads 0:01.
    song.sequence.song_length = 44100;
    const std::string banner = banner_text(song);
    EXPECT_NE(banner.find("\nSong   : (untitled)\nAuthor : (unknown)\nLength : 0:01\n"), std::string::npos) << banner;
}

// A half second rounds up. 22049 frames stays under 22050, so it reads 0:00, and 22050 reads 0:01.
// For the largest 32-bit count, 4294967295 frames is 97391 s plus 24195 frames, which rounds up to
// 97392 s and prints as 1623:12. Minutes are not folded into hours.
TEST(Banner, LengthsRoundToTheNearestSecond) {
    const struct {
        uint64_t frames;
        const char* text;
    } cases[] = {
        {0, "0:00"},       {22049, "0:00"},    {22050, "0:01"},      {44100 * 59, "0:59"},
        {2623950, "1:00"},  // 59.5 s
        {44100 * 600, "10:00"}, {0xFFFFFFFFull, "1623:12"},
    };
    for (const auto& c : cases) EXPECT_EQ(duration_text(c.frames), c.text) << c.frames;
}

// Each control byte becomes "?", while printable UTF-8 passes unchanged. The C1 control U+009B is
// two bytes in UTF-8, but it yields a single "?".
TEST(Banner, SongTextsCannotSteerTheTerminal) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"Plain title", "Plain title"},
        {"Sk\xc3\xa5l", "Sk\xc3\xa5l"},                  // UTF-8 stays
        {"two\nlines", "two?lines"},
        {"\x1b[2Jclear", "?[2Jclear"},
        {"bell\x07 del\x7f", "bell? del?"},
        {"c1 \xc2\x9b" "31m", "c1 ?31m"},                // CSI as a C1 control
    };
    for (const auto& c : cases) EXPECT_EQ(printable_info(c.in), c.out);

    // The input is 150 ASCII bytes plus 100 two-byte characters, 350 bytes in all. The result is
    // at most 200 bytes plus "...". The byte before "..." must not be the lead byte 0xC3, so the
    // cut never leaves half a character.
    std::string long_text(150, 'a');
    for (int i = 0; i < 100; ++i) long_text += "\xc3\xa5";  // two bytes each
    const std::string cut = printable_info(long_text);
    EXPECT_LE(cut.size(), 203u);
    EXPECT_EQ(cut.substr(cut.size() - 3), "...");
    EXPECT_NE(static_cast<unsigned char>(cut[cut.size() - 4]), 0xC3) << "cut inside a character";
}

// With options the banner tells what this run does; without, it is the one above.
TEST(Banner, WithOptionsItTellsTheTruth) {
    // Each BannerFacts gives the head start in seconds, whether the song plays, and the output
    // name. A fractional head start prints as written (2.5s). The name "-" is described as
    // standard output. Without playback, the banner ends with a blank line instead of "PlayPos: ".
    SongImage song;
    song.sequence.song_length = 44100;
    const struct {
        BannerFacts facts;
        const char* must_hold;
        bool ends_in_play_pos;
    } cases[] = {
        {{10, true, "exemusic.wav"}, "Precalc is 10s. If your CPU", true},
        {{2.5, true, "exemusic.wav"}, "Precalc is 2.5s. If your CPU", true},
        {{0, true, "out/take 2.wav"}, "you'll get a out/take 2.wav file then\n\nPlayPos: ", true},
        {{10, false, "a.flac"}, "No playback: the song is only rendered.\nIn any case: wait for the program to finish,"
                                "you'll get a a.flac file then\n\n", false},
        {{10, false, "-"}, "the file goes to standard output\n\n", false},
    };
    for (const auto& c : cases) {
        const std::string banner = banner_text(song, c.facts);
        EXPECT_NE(banner.find(c.must_hold), std::string::npos) << banner;
        EXPECT_EQ(banner.size() >= 9 && banner.substr(banner.size() - 9) == "PlayPos: ", c.ends_in_play_pos) << banner;
    }
    // Value-initialised facts must give the same text as the one-argument form.
    EXPECT_EQ(banner_text(song, {}), banner_text(song));
}

}  // namespace
}  // namespace auralith
