// The levels of a song measured while it renders, on a thread of their own.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "engine/render.h"
#include "player/level_meter.h"

namespace auralith {

// Follows a render buffer from another thread and feeds the meter the frames
// as they are published, so the true peak's oversampling (about a sixth of
// the render's time) runs beside the render on another core, not after it.
class LevelFollower {
public:
    LevelFollower(const RenderBuffer& buffer, uint64_t song_length);
    ~LevelFollower();  // stops following if levels() was not asked for
    LevelFollower(const LevelFollower&) = delete;
    LevelFollower& operator=(const LevelFollower&) = delete;

    // Once the buffer is done: the levels of its first `song_length` frames.
    Levels levels();

private:
    void follow(const RenderBuffer& buffer, uint64_t song_length);

    LevelMeter meter_;
    Levels levels_;
    std::atomic<bool> stop_{false};
    std::thread thread_;  // last: it starts once the rest is made
};

}  // namespace auralith
