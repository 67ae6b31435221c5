// What the processor can do: the synthesizer needs SSE4.1.
#pragma once

#include <string_view>

namespace auralith {

inline constexpr std::string_view kNoSse41Text = "Error: No SSE4.1 capable CPU detected. Enjoy the silence.";

// CPUID leaf 1, bit 19 of ECX.
bool cpu_has_sse41();

// What a program that needs SSE4.1 does on a processor without it: the error
// text on stdout, a 5 s pause when stdout is a terminal (so a console window
// that closes with the program can still be read), exit status 1. Runs
// before any static initializer of the program, since those are built for
// SSE4.1 like the rest and could stop on the first instruction it lacks.
void exit_unless_sse41();

}  // namespace auralith
