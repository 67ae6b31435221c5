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

// The banner, ending in "PlayPos: " so the progress marks continue its last line.
std::string banner_text(const SongImage& song);

// A title or author from a song file, made safe to print: control characters
// (which could move the cursor or recolour the terminal) become '?', and
// overly long texts are cut at a character boundary.
std::string printable_info(std::string_view text);

}  // namespace auralith
