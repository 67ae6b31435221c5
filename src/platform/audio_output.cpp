// Audio output: 44100 Hz stereo 32-bit float frames, pulled by the device.
#include "platform/audio_output.h"

#include <algorithm>

namespace auralith {

std::string RecordingAudioOutput::start(FrameSource& source) {
    source_ = &source;
    return {};
}

void RecordingAudioOutput::play(uint64_t frames, uint32_t block) {
    while (source_ != nullptr && !ended_ && !failed_ && frames > 0) {
        const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(block, frames));
        const size_t at = recorded_.size();
        recorded_.resize(at + 2 * static_cast<size_t>(count));
        const uint32_t in_stream = source_->read(position_, recorded_.data() + at, count);
        position_ += in_stream;
        frames -= count;
        if (in_stream < count) ended_ = true;
    }
}

}  // namespace auralith
