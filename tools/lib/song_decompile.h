// The decompiler: a song image back to song source that compiles to the same bytes.
#pragma once

#include <string>

#include "song/song_image.h"

namespace auralith::authoring {

struct DecompileOptions {
    // When set, the source names the song's bank as this file (which the
    // caller writes next to the source); otherwise the bank is written inline
    // as base64.
    std::string bank_file_name;
};

struct DecompileResult {
    std::string text;
    std::string error;  // empty on success
    bool ok() const { return error.empty(); }
};

// The source lists every node in word order, so that compiling it lays the
// words out exactly as they were; it fails only for images the source cannot
// describe (nodes that overlap, inputs that point inside a node or constant).
DecompileResult decompile_song(const SongImage& song, const DecompileOptions& options = {});

}  // namespace auralith::authoring
