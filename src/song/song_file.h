// Song files (.aurs): a RIFF form that carries one song image.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "song/song_image.h"

namespace auralith {

struct SongLoad {
    SongImage song;
    std::string error;  // empty when the song was read and is valid
    bool ok() const { return error.empty(); }
};

// Reads and validates a song. `name` is how errors name the file.
SongLoad read_song_bytes(const std::vector<uint8_t>& bytes, const std::string& name);
// "-" reads standard input. `bytes_read`, when given, gets the file's bytes.
SongLoad read_song_file(const std::string& path, std::vector<uint8_t>* bytes_read = nullptr);

// What a song file that reads as `song` holds beyond it, such that writing
// the song gives other bytes: "unknown chunk 'abcd', info field 'ICMT', chunk
// order", and so on. Empty when the writer gives back these very bytes.
std::string unkept_parts(const std::vector<uint8_t>& bytes, const SongImage& song);

std::vector<uint8_t> write_song_bytes(const SongImage& song);

// Well-formed UTF-8: no stray continuation bytes, overlong forms, surrogates
// or code points past U+10FFFF. Titles and authors must be.
bool valid_utf8(std::string_view text);
// Written whole or not at all (see write_output_file); "-" is standard
// output. Empty on success, otherwise one line that says what failed.
std::string write_song_file(const std::string& path, const SongImage& song);

}  // namespace auralith
