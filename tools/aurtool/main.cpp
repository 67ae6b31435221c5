// auralith-song: compiles song sources, decompiles song files and imports MIDI files.
#include <iostream>
#include <string>
#include <vector>

#include "song_tool.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return auralith::authoring::song_tool_main(args, std::cout, std::cerr);
}
