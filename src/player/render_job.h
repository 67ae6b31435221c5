// The render thread: builds the song's graph and renders it into the buffer.
#pragma once

#include <atomic>
#include <string>

#include "engine/node_pool.h"
#include "engine/render.h"
#include "engine/wave_directory.h"
#include "platform/thread.h"
#include "song/song_image.h"

namespace auralith {

// Starts at once. The graph is built on the render thread as well, since
// building a deep graph recurses as deeply as evaluating it. The buffer is
// marked done when rendering ends, also when it failed: out of memory for the
// voices' nodes and buffers (past `memory_limit` bytes of them, or refused by
// the heap), which the graph takes as voices start.
class RenderJob {
public:
    RenderJob(const SongImage& song, WaveDirectory waves, RenderBuffer& buffer, size_t memory_limit = kNoMemoryLimit);
    ~RenderJob() { thread_.join(); }

    // Once the buffer is done: empty, or why rendering failed (the frames are
    // then incomplete and must not be saved).
    std::string error() const { return failed_.load(std::memory_order_acquire) ? error_ : std::string(); }

private:
    void fail(std::string why, RenderBuffer& buffer);

    WaveDirectory waves_;  // handed to the engine on the render thread
    std::string error_;
    std::atomic<bool> failed_{false};
    GraphThread thread_;
};

}  // namespace auralith
