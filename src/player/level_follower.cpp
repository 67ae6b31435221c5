// The levels of a song measured while it renders, on a thread of their own.
#include "player/level_follower.h"

#include <algorithm>
#include <chrono>

namespace auralith {

LevelFollower::LevelFollower(const RenderBuffer& buffer, uint64_t song_length)
    : thread_([this, &buffer, song_length] { follow(buffer, song_length); }) {}

LevelFollower::~LevelFollower() {
    stop_.store(true, std::memory_order_relaxed);
    if (thread_.joinable()) thread_.join();
}

Levels LevelFollower::levels() {
    if (thread_.joinable()) thread_.join();
    return levels_;
}

void LevelFollower::follow(const RenderBuffer& buffer, uint64_t song_length) {
    uint64_t measured = 0;
    while (!stop_.load(std::memory_order_relaxed)) {
        // Done is read first: the frames published before it are all there is.
        const bool done = buffer.done();
        const uint64_t ready = std::min<uint64_t>(buffer.frames_rendered(), song_length);
        if (ready > measured) {
            meter_.add(buffer.frames() + 2 * measured, ready - measured);
            measured = ready;
        } else if (done) {
            break;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    levels_ = meter_.finish();
}

}  // namespace auralith
