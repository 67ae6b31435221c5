// Waiting: the head start, the progress polls and the pauses.
#pragma once

#include <cstdint>

namespace auralith {

class Clock {
public:
    virtual ~Clock() = default;
    // Waits at least `ms` milliseconds.
    virtual void sleep_ms(uint64_t ms) = 0;
};

class SystemClock final : public Clock {
public:
    void sleep_ms(uint64_t ms) override;
};

}  // namespace auralith
