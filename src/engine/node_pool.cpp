// Zero-filled, 16-byte aligned nodes and work buffers, reused within one engine.
#include "engine/node_pool.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace auralith {

namespace {
constexpr size_t kNodesPerChunk = 128;
}

NodePool::~NodePool() {
    for (void* block : owned_) ::operator delete(block, std::align_val_t{16});
}

void* NodePool::take_block(size_t bytes) {
    size_t rounded = (bytes + 15) & ~size_t{15};
    // Aligned new rather than aligned_alloc, which not every C library has
    // (Windows' cannot free such blocks with free). Throws bad_alloc itself.
    void* block = ::operator new(rounded == 0 ? 16 : rounded, std::align_val_t{16});
    owned_.push_back(block);
    return block;
}

Node* NodePool::alloc_node() {
    if (free_nodes_ == nullptr) {
        auto* chunk = static_cast<Node*>(take_block(sizeof(Node) * kNodesPerChunk));
        for (size_t i = 0; i < kNodesPerChunk; ++i) {
            chunk[i].release_next = free_nodes_;
            free_nodes_ = &chunk[i];
        }
    }
    Node* node = free_nodes_;
    free_nodes_ = node->release_next;
    std::memset(static_cast<void*>(node), 0, sizeof(Node));
    ++live_nodes_;
    return node;
}

void NodePool::free_node(Node* node) {
    node->release_next = free_nodes_;
    free_nodes_ = node;
    --live_nodes_;
}

void* NodePool::alloc_buffer(size_t bytes) {
    ++live_buffers_;
    for (FreeList& list : free_buffers_) {
        if (list.bytes == bytes && list.head != nullptr) {
            void* buffer = list.head;
            std::memcpy(&list.head, buffer, sizeof(void*));
            std::memset(buffer, 0, bytes);
            return buffer;
        }
    }
    void* buffer = take_block(bytes < sizeof(void*) ? sizeof(void*) : bytes);
    std::memset(buffer, 0, bytes);
    return buffer;
}

void NodePool::free_buffer(void* buffer, size_t bytes) {
    --live_buffers_;
    for (FreeList& list : free_buffers_) {
        if (list.bytes == bytes) {
            std::memcpy(buffer, &list.head, sizeof(void*));
            list.head = buffer;
            return;
        }
    }
    void* none = nullptr;
    std::memcpy(buffer, &none, sizeof(void*));
    free_buffers_.push_back({bytes, buffer});
}

}  // namespace auralith
