// The floating-point environment rendering runs under, held for one scope.
#pragma once

#include <xmmintrin.h>

namespace auralith {

// Rendering rounds toward zero, flushes denormal results to zero, treats
// denormal inputs as zero and masks every exception. Every node's arithmetic
// (truncating conversions, float frames stored rounded toward zero) depends on
// this. The guard saves the thread's settings, with the sticky exception flags
// cleared, and puts them back when it goes out of scope.
class RenderFpEnv {
public:
    RenderFpEnv() : saved_(_mm_getcsr() & ~kExceptionFlags) {
        _mm_setcsr(kExceptionMasks | kFlushToZero | kDenormalsAreZero | kRoundTowardZero);
    }
    ~RenderFpEnv() { _mm_setcsr(saved_); }
    RenderFpEnv(const RenderFpEnv&) = delete;
    RenderFpEnv& operator=(const RenderFpEnv&) = delete;

private:
    static constexpr unsigned kExceptionFlags = 0x003F;
    static constexpr unsigned kDenormalsAreZero = 0x0040;
    static constexpr unsigned kExceptionMasks = 0x1F80;
    static constexpr unsigned kRoundTowardZero = 0x6000;
    static constexpr unsigned kFlushToZero = 0x8000;
    unsigned saved_;
};

// Everything but rendering runs in the default environment: compiling a source
// reads and converts numbers with the thread's rounding, so under the render
// environment (or a host thread that flushes denormals) the same set would
// compile to other words. This guard puts the default in place for one scope
// (loading or placing instruments from a thread set otherwise) and restores
// the caller's settings.
class DefaultFpEnv {
public:
    DefaultFpEnv() : saved_(_mm_getcsr()) { _mm_setcsr(kDefault); }
    ~DefaultFpEnv() { _mm_setcsr(saved_); }
    DefaultFpEnv(const DefaultFpEnv&) = delete;
    DefaultFpEnv& operator=(const DefaultFpEnv&) = delete;

private:
    static constexpr unsigned kDefault = 0x1F80;  // every exception masked, round to nearest, no flushing
    unsigned saved_;
};

}  // namespace auralith
