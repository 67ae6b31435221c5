# Writes the bytes of a file (INPUT) as a C++ array (OUTPUT): the embedded
# song, or with NAME another build product (kNAMEBytes, kNAMESize).
if(NOT NAME)
  set(NAME EmbeddedSong)
endif()
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f])" "\\1\n" hex "${hex}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE ${OUTPUT}
  "// Generated at build time by tools/aurtool/embed_song.cmake.\n"
  "#include <cstddef>\n#include <cstdint>\n\n"
  "namespace auralith {\n\n"
  "extern const uint8_t k${NAME}Bytes[] = {\n${bytes}};\n"
  "extern const size_t k${NAME}Size = ${size};\n\n"
  "}  // namespace auralith\n")
