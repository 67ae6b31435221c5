// The play position of a device that pulls frames in buffers.
#pragma once

#include <atomic>
#include <cstdint>

namespace auralith {

// What the device said about the last buffer it took: the stream frames it
// holds and the time its first frame reaches the output, on the device's
// clock (seconds; 0 when the device cannot tell).
struct BufferReport {
    uint64_t first = 0;
    uint64_t end = 0;  // one past the last stream frame taken so far
    double output_time = 0;
};

// Hands the report from the device's thread to the thread that draws the
// progress, as one consistent snapshot, without locks: the writer never
// waits, the reader retries while a report is being written (a sequence
// count, odd while writing).
class BufferReportChannel {
public:
    void publish(const BufferReport& report) noexcept {
        const uint32_t s = sequence_.load(std::memory_order_relaxed);
        sequence_.store(s + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        first_.store(report.first, std::memory_order_relaxed);
        end_.store(report.end, std::memory_order_relaxed);
        output_time_.store(report.output_time, std::memory_order_relaxed);
        sequence_.store(s + 2, std::memory_order_release);
    }

    BufferReport latest() const noexcept {
        for (;;) {
            const uint32_t before = sequence_.load(std::memory_order_acquire);
            if (before & 1u) continue;
            BufferReport r{first_.load(std::memory_order_relaxed), end_.load(std::memory_order_relaxed),
                           output_time_.load(std::memory_order_relaxed)};
            std::atomic_thread_fence(std::memory_order_acquire);
            if (sequence_.load(std::memory_order_relaxed) == before) return r;
        }
    }

private:
    std::atomic<uint32_t> sequence_{0};
    std::atomic<uint64_t> first_{0};
    std::atomic<uint64_t> end_{0};
    std::atomic<double> output_time_{0};
};

// Stream frames played at device time `now` (seconds): the frames before the
// last buffer plus as much of it as has reached the output since its first
// frame did. Without times, everything taken but the device's latency
// (seconds). Never more than was taken, never below 0.
uint64_t played_frames(const BufferReport& report, double now, double latency, uint32_t rate);

}  // namespace auralith
