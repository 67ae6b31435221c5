// The play position worked out from the device's report of its last buffer.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "platform/played_position.h"

namespace auralith {
namespace {

// The expected counts follow first + (now − output_time) × 44100 with the fraction dropped, kept
// between 0 and end. For example, 5 ms in gives 1000 + 220.5 → 1220, 10 ms early gives 1000 − 441
// = 559, and 11.0 overshoots, so the result stops at 1512. With no output_time, the result is end
// less the latency: 1512 − 441 = 1071.
TEST(PlayedFrames, FromTheDeviceClockWithinWhatWasTaken) {
    const struct {
        const char* what;
        BufferReport report;
        double now, latency;
        uint64_t played;
    } cases[] = {
        {"nothing taken yet", {0, 0, 0}, 5.0, 0.1, 0},
        {"the buffer's first frame is playing", {1000, 1512, 10.0}, 10.0, 0, 1000},
        {"5 ms into the buffer", {1000, 1512, 10.0}, 10.005, 0, 1220},
        {"10 ms before the buffer plays", {1000, 1512, 10.0}, 9.99, 0, 559},
        {"past the end of what was taken", {1000, 1512, 10.0}, 11.0, 0, 1512},
        {"long before anything plays", {0, 512, 10.0}, 9.0, 0, 0},
        {"no times: all but the latency", {1000, 1512, 0.0}, 10.0, 0.01, 1071},
        {"no times: latency longer than the stream", {0, 512, 0.0}, 10.0, 1.0, 0},
        {"a clock that is not a number", {1000, 1512, 10.0}, std::nan(""), 0.0, 1512},
    };
    for (const auto& c : cases) EXPECT_EQ(played_frames(c.report, c.now, c.latency, 44100), c.played) << c.what;
}

// The reader must never see a report made of two different buffers.
TEST(BufferReportChannel, ReportsArriveWhole) {
    BufferReportChannel channel;
    std::atomic<bool> done{false};
    std::thread device([&] {
        // Each report ties its fields to first (end = first + 7, output_time = first × 0.5), so a
        // read that mixes two publishes breaks one of these equalities.
        for (uint64_t k = 1; k <= 200000; ++k) channel.publish({k, k + 7, static_cast<double>(k) * 0.5});
        done.store(true);
    });
    uint64_t torn = 0, reads = 0, last_first = 0;
    bool went_back = false;
    while (!done.load()) {
        const BufferReport r = channel.latest();
        ++reads;
        // A first of 0 is the channel's state before any publish, so that read is not checked.
        if (r.first == 0) continue;
        if (r.end != r.first + 7 || r.output_time != static_cast<double>(r.first) * 0.5) ++torn;
        went_back = went_back || r.first < last_first;
        last_first = r.first;
    }
    device.join();
    EXPECT_EQ(torn, 0u) << "of " << reads << " reads";
    EXPECT_FALSE(went_back);
    EXPECT_EQ(channel.latest().first, 200000u);
}

}  // namespace
}  // namespace auralith
