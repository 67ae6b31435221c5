// Song files (.aurs): a RIFF form that carries one song image.
#include "song/song_file.h"

namespace auralith {

SongLoad read_song_bytes(const std::vector<uint8_t>&, const std::string& name) {
    return {{}, name + ": song files cannot be read yet"};
}
SongLoad read_song_file(const std::string& path) { return read_song_bytes({}, path); }
std::vector<uint8_t> write_song_bytes(const SongImage&) { return {}; }
std::string write_song_file(const std::string& path, const SongImage&) { return path + ": not written"; }

}  // namespace auralith
