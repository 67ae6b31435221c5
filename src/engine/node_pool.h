// Zero-filled, 16-byte aligned nodes and work buffers, reused within one engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "engine/node.h"

namespace auralith {

inline constexpr size_t kNoMemoryLimit = SIZE_MAX;

// Thrown when the pool cannot take another block: the heap refused it, or it
// would pass the pool's limit. Says how much the pool holds, in MiB.
class GraphMemoryExhausted : public std::bad_alloc {
public:
    explicit GraphMemoryExhausted(size_t reserved_bytes);
    const char* what() const noexcept override { return text_.c_str(); }

private:
    std::string text_;
};

// Voices come and go on the render thread, which may take memory (it is not
// the audio callback): a voice's nodes and buffers are taken when it starts
// and given back when it ends, so memory follows the voices that sound, not
// the polyphony a song declares. Given back, they are kept and handed out
// again, which keeps the heap out of rendering once as many voices as the
// song sounds at once have been made. Everything the pool ever took is freed
// when the pool goes.
class NodePool {
public:
    explicit NodePool(size_t limit_bytes = kNoMemoryLimit) : limit_bytes_(limit_bytes) {}
    ~NodePool();
    NodePool(const NodePool&) = delete;
    NodePool& operator=(const NodePool&) = delete;

    Node* alloc_node();
    void free_node(Node* node);
    void* alloc_buffer(size_t bytes);
    // `written`: how many leading bytes may hold anything but zero; the rest
    // is known to be zero, and handing the buffer out again clears only those.
    void free_buffer(void* buffer, size_t bytes, size_t written = SIZE_MAX);

    // --- memory prepared ahead (live play) ---
    // Takes blocks now so that `nodes` nodes and `count` buffers of `bytes`
    // are free to hand out without the heap.
    void reserve_nodes(size_t nodes);
    void reserve_buffers(size_t bytes, size_t count);
    // Whether these would come from what is free now, the heap untouched:
    // `buffers` holds (bytes, count) pairs.
    bool can_supply(size_t nodes, const std::vector<std::pair<size_t, size_t>>& buffers) const;
    // While set, every node taken adds one to `*nodes` and every buffer's
    // size is appended to `*buffers` (null: none kept).
    void record(size_t* nodes, std::vector<size_t>* buffers) {
        record_nodes_ = nodes;
        record_buffers_ = buffers;
    }

    size_t live_nodes() const { return live_nodes_; }
    size_t live_buffers() const { return live_buffers_; }
    // Bytes taken from the heap so far (never given back before the pool goes).
    size_t reserved_bytes() const { return reserved_bytes_; }

private:
    struct FreeList {
        size_t bytes;
        void* head;
        size_t count;  // buffers on the list
    };
    FreeList& list_of(size_t bytes);
    void add_nodes(size_t count);
    void* take_block(size_t bytes);

    Node* free_nodes_ = nullptr;
    size_t free_node_count_ = 0;
    size_t* record_nodes_ = nullptr;
    std::vector<size_t>* record_buffers_ = nullptr;
    std::vector<FreeList> free_buffers_;
    std::vector<void*> owned_;  // every block ever allocated
    size_t live_nodes_ = 0;
    size_t live_buffers_ = 0;
    size_t reserved_bytes_ = 0;
    size_t limit_bytes_;  // reserved_bytes never passes it
};

}  // namespace auralith
