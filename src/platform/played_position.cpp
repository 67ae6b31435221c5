// The play position of a device that pulls frames in buffers.
#include "platform/played_position.h"

#include <cmath>

namespace auralith {

uint64_t played_frames(const BufferReport& report, double now, double latency, uint32_t rate) {
    if (report.end == 0) return 0;
    double played;
    if (report.output_time > 0 && now > 0) {
        played = static_cast<double>(report.first) + std::floor((now - report.output_time) * rate);
    } else {
        played = static_cast<double>(report.end) - std::ceil(latency * rate);
    }
    if (!(played > 0)) return 0;  // NaN too
    if (played >= static_cast<double>(report.end)) return report.end;
    return static_cast<uint64_t>(played);
}

}  // namespace auralith
