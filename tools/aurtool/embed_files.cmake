# Writes files (FILES, paths under ROOT joined by |) as C++ arrays (OUTPUT) with
# their paths relative to ROOT: the General MIDI set and the waves it names.
string(REPLACE "|" ";" FILES "${FILES}")
set(arrays "")
set(table "")
set(index 0)
foreach(path ${FILES})
  file(READ ${path} hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f])" "\\1\n" hex "${hex}")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  file(RELATIVE_PATH relative ${ROOT} ${path})
  string(APPEND arrays "const uint8_t file_${index}[] = {\n${bytes}0};\n")
  string(APPEND table "    {\"${relative}\", file_${index}, ${size}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE ${OUTPUT}
  "// Generated at build time by tools/aurtool/embed_files.cmake.\n"
  "#include \"embedded_files.h\"\n\n"
  "namespace auralith::authoring {\n\nnamespace {\n${arrays}}  // namespace\n\n"
  "extern const EmbeddedFile kEmbeddedFiles[] = {\n${table}};\n"
  "extern const size_t kEmbeddedFileCount = ${index};\n\n"
  "}  // namespace auralith::authoring\n")
