// What a program does on a processor without SSE4.1: the error text and the exit.
#include "platform/cpu_features.h"

#include <windows.h>

// Everything in this file is built for the baseline instruction set: it runs
// before anything that needs SSE4.1 has been allowed to.
#define AURALITH_BASELINE __attribute__((target("no-sse4.1")))

namespace auralith {

AURALITH_BASELINE void exit_unless_sse41() {
    if (cpu_has_sse41()) return;
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD written = 0;
    WriteFile(out, kNoSse41Text.data(), static_cast<DWORD>(kNoSse41Text.size()), &written, nullptr);
    // A console window that closes with the program stays readable for a while.
    DWORD mode = 0;
    if (GetConsoleMode(out, &mode)) Sleep(5000);
    ExitProcess(1);
}

namespace {
// 101 is the first priority open to programs: before every ordinary static
// initializer.
__attribute__((constructor(101))) AURALITH_BASELINE void check_processor_first() { exit_unless_sse41(); }
}  // namespace

}  // namespace auralith
