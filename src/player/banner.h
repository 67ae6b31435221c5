// The texts the player writes to the console.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "song/song_image.h"

namespace auralith {

// Shown for a song whose file carries no title or no author.
inline constexpr std::string_view kUntitled = "(untitled)";
inline constexpr std::string_view kUnknownAuthor = "(unknown)";

// Minutes and seconds, the seconds rounded to the nearest whole one: "4:11".
std::string duration_text(uint64_t frames);

// What the run will do, as the banner tells it. The defaults are those of a
// run without options, whose banner stays word for word as it always was.
struct BannerFacts {
    double head_start_seconds = 10;
    bool play = true;
    std::string output = "exemusic.wav";  // "-": standard output
};

// The banner. With playback it ends in "PlayPos: " so the progress marks
// continue its last line; without, it ends with a blank line.
std::string banner_text(const SongImage& song, const BannerFacts& facts = {});

// "Saved exemusic.wav (/home/me/exemusic.wav)": where the file went.
std::string saved_text(const std::string& output);

// A title or author from a song file, made safe to print: control characters
// (which could move the cursor or recolour the terminal) become '?', and
// overly long texts are cut at a character boundary.
std::string printable_info(std::string_view text);

}  // namespace auralith
