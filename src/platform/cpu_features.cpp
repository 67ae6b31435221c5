// What the processor can do: the CPUID test, the same on every system.
#include "platform/cpu_features.h"

#include <cpuid.h>

namespace auralith {

// Built for the baseline instruction set: it runs before anything that needs
// SSE4.1 has been allowed to.
__attribute__((target("no-sse4.1"))) bool cpu_has_sse41() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
    return (ecx & (1u << 19)) != 0;
}

}  // namespace auralith
