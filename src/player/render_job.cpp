// The render thread: builds the song's graph and renders it into the buffer.
#include "player/render_job.h"

#include <exception>

#include "engine/engine.h"

namespace auralith {

RenderJob::RenderJob(const SongImage& song, WaveDirectory waves, RenderBuffer& buffer, size_t memory_limit)
    : waves_(std::move(waves)), thread_([this, &song, &buffer, memory_limit] {
          try {
              Engine engine(song, std::move(waves_), {.memory_limit = memory_limit});
              render_song(engine, buffer);
          } catch (const GraphMemoryExhausted& e) {
              fail(e.what(), buffer);
          } catch (const std::bad_alloc&) {
              // The engine's own tables, made once before the first sample.
              fail("out of memory", buffer);
          } catch (const std::exception& e) {
              fail(e.what(), buffer);
          }
      }) {}

void RenderJob::fail(std::string why, RenderBuffer& buffer) {
    error_ = std::move(why);
    failed_.store(true, std::memory_order_release);
    buffer.finish();
}

}  // namespace auralith
