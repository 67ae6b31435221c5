// Waiting: the head start, the progress polls and the pauses.
#include "platform/clock.h"

#include <chrono>
#include <thread>

namespace auralith {

void SystemClock::sleep_ms(uint64_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace auralith
