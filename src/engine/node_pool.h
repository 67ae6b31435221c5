// Zero-filled, 16-byte aligned nodes and work buffers, reused within one engine.
#pragma once

#include <cstddef>
#include <vector>

#include "engine/node.h"

namespace auralith {

// Voices come and go on the render thread; recycling their nodes and buffers
// keeps the heap out of rendering once the first voices have been made.
// Everything the pool ever handed out is freed when the pool goes.
class NodePool {
public:
    NodePool() = default;
    ~NodePool();
    NodePool(const NodePool&) = delete;
    NodePool& operator=(const NodePool&) = delete;

    Node* alloc_node();
    void free_node(Node* node);
    void* alloc_buffer(size_t bytes);
    void free_buffer(void* buffer, size_t bytes);

    size_t live_nodes() const { return live_nodes_; }
    size_t live_buffers() const { return live_buffers_; }

private:
    struct FreeList {
        size_t bytes;
        void* head;
    };
    void* take_block(size_t bytes);

    Node* free_nodes_ = nullptr;
    std::vector<FreeList> free_buffers_;
    std::vector<void*> owned_;  // every block ever allocated
    size_t live_nodes_ = 0;
    size_t live_buffers_ = 0;
};

}  // namespace auralith
