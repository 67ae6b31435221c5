// auralith-song: compiles song sources, decompiles song files and imports MIDI files.
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "song_tool.h"

int main(int argc, char** argv) {
    // A closed pipe on standard output is reported as a write that failed
    // (EPIPE), with one line, instead of ending the program without a word.
    std::signal(SIGPIPE, SIG_IGN);
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return auralith::authoring::song_tool_main(args, std::cout, std::cerr);
}
