// The render thread: builds the song's graph and renders it into the buffer.
#include "player/render_job.h"

#include <exception>

#include "engine/engine.h"

namespace auralith {

RenderJob::RenderJob(const SongImage& song, WaveDirectory waves, RenderBuffer& buffer)
    : waves_(std::move(waves)), thread_([this, &song, &buffer] {
          try {
              Engine engine(song, std::move(waves_));
              render_song(engine, buffer);
          } catch (const std::exception& e) {
              // Out of memory for the graph or its buffers, in practice.
              error_ = e.what();
              failed_.store(true, std::memory_order_release);
              buffer.finish();
          }
      }) {}

}  // namespace auralith
