# Writes the bytes of a song file (INPUT) as a C++ array (OUTPUT): the embedded song.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f])" "\\1\n" hex "${hex}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE ${OUTPUT}
  "// Generated at build time from songs/demo.yaml by tools/aurtool/embed_song.cmake.\n"
  "#include <cstddef>\n#include <cstdint>\n\n"
  "namespace auralith {\n\n"
  "extern const uint8_t kEmbeddedSongBytes[] = {\n${bytes}};\n"
  "extern const size_t kEmbeddedSongSize = ${size};\n\n"
  "}  // namespace auralith\n")
