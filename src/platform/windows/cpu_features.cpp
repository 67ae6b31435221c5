// What the processor can do: the synthesizer needs SSE4.1.
#include "platform/cpu_features.h"

#include <cpuid.h>
#include <windows.h>

// Everything in this file is built for the baseline instruction set: it runs
// before anything that needs SSE4.1 has been allowed to.
#define AURALITH_BASELINE __attribute__((target("no-sse4.1")))

namespace auralith {

AURALITH_BASELINE bool cpu_has_sse41() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
    return (ecx & (1u << 19)) != 0;
}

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
