// Saving a file whole or not at all.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>

namespace auralith {

struct ByteRange {
    const void* data;
    size_t size;
};

// Writes `parts` one after the other to a fresh temporary file in the folder
// of `path` (UTF-8) and then puts that file in place of `path` in one step, so
// that no partial file is ever left under that name; on failure the temporary
// file is removed. Returns an empty string on success, otherwise one line that
// names the file and says what failed.
std::string replace_file(const std::string& path, std::initializer_list<ByteRange> parts);

}  // namespace auralith
