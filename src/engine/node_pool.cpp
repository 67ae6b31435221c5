// Zero-filled, 16-byte aligned nodes and work buffers, reused within one engine.
#include "engine/node_pool.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace auralith {

namespace {
constexpr size_t kNodesPerChunk = 128;
}

NodePool::~NodePool() {
    for (void* block : owned_) std::free(block);
}

GraphMemoryExhausted::GraphMemoryExhausted(size_t reserved_bytes)
    : text_("out of memory with " + std::to_string(reserved_bytes >> 20) + " MiB of nodes and buffers taken") {}

// A fresh block comes zero-filled from the heap: a large one is mapped on
// demand, so its pages cost memory only once a node writes them (a delay line
// set to a short time touches only its start).
void* NodePool::take_block(size_t bytes) {
    static_assert(alignof(std::max_align_t) >= 16, "heap blocks must be 16-byte aligned");
    const size_t rounded = bytes == 0 ? 16 : (bytes + 15) & ~size_t{15};
    if (rounded > limit_bytes_ - reserved_bytes_) throw GraphMemoryExhausted(reserved_bytes_);
    // Room first, so a block once taken is never lost to a failing push_back.
    if (owned_.size() == owned_.capacity()) owned_.reserve(owned_.empty() ? 64 : 2 * owned_.size());
    void* block = std::calloc(1, rounded);
    if (block == nullptr) throw GraphMemoryExhausted(reserved_bytes_);
    owned_.push_back(block);
    reserved_bytes_ += rounded;
    return block;
}

void NodePool::add_nodes(size_t count) {
    auto* chunk = static_cast<Node*>(take_block(sizeof(Node) * count));
    for (size_t i = 0; i < count; ++i) {
        chunk[i].release_next = free_nodes_;
        free_nodes_ = &chunk[i];
    }
    free_node_count_ += count;
}

// Exactly as many as asked: what can_supply answers is then what was taken.
void NodePool::reserve_nodes(size_t nodes) {
    if (free_node_count_ < nodes) add_nodes(nodes - free_node_count_);
}

Node* NodePool::alloc_node() {
    if (free_nodes_ == nullptr) add_nodes(kNodesPerChunk);
    if (record_nodes_ != nullptr) ++*record_nodes_;
    Node* node = free_nodes_;
    free_nodes_ = node->release_next;
    --free_node_count_;
    // Cleared here even when fresh: a free node carries its free-list link.
    std::memset(static_cast<void*>(node), 0, sizeof(Node));
    ++live_nodes_;
    return node;
}

void NodePool::free_node(Node* node) {
    node->release_next = free_nodes_;
    free_nodes_ = node;
    ++free_node_count_;
    --live_nodes_;
}

// A buffer on a free list holds the next one's address in its first bytes
// and, after it, how many of its leading bytes may be other than zero: a
// four-second delay line that sounded for a moment is cleared only where it
// was written.
namespace {
constexpr size_t kWrittenAt = sizeof(void*);
constexpr size_t kFreeHeader = kWrittenAt + sizeof(size_t);
// The block a buffer of `bytes` takes: room for the free-list link at least,
// whole 16-byte units.
size_t block_bytes(size_t bytes) { return ((bytes < sizeof(void*) ? sizeof(void*) : bytes) + 15) & ~size_t{15}; }
}  // namespace

void* NodePool::alloc_buffer(size_t bytes) {
    static_assert(kFreeHeader <= 16, "the free-list header fits the smallest block");
    if (record_buffers_ != nullptr) record_buffers_->push_back(bytes);
    for (FreeList& list : free_buffers_) {
        if (list.bytes == bytes && list.head != nullptr) {
            void* buffer = list.head;
            std::memcpy(&list.head, buffer, sizeof(void*));
            --list.count;
            size_t written = 0;
            std::memcpy(&written, static_cast<char*>(buffer) + kWrittenAt, sizeof(size_t));
            std::memset(buffer, 0, std::clamp(written, kFreeHeader, block_bytes(bytes)));
            ++live_buffers_;
            return buffer;
        }
    }
    void* buffer = take_block(block_bytes(bytes));
    ++live_buffers_;
    return buffer;
}

NodePool::FreeList& NodePool::list_of(size_t bytes) {
    for (FreeList& list : free_buffers_)
        if (list.bytes == bytes) return list;
    free_buffers_.push_back({bytes, nullptr, 0});
    return free_buffers_.back();
}

void NodePool::free_buffer(void* buffer, size_t bytes, size_t written) {
    --live_buffers_;
    std::memcpy(static_cast<char*>(buffer) + kWrittenAt, &written, sizeof(size_t));
    FreeList& list = list_of(bytes);
    std::memcpy(buffer, &list.head, sizeof(void*));
    list.head = buffer;
    ++list.count;
}

void NodePool::reserve_buffers(size_t bytes, size_t count) {
    FreeList* list = &list_of(bytes);
    while (list->count < count) {
        void* buffer = take_block(block_bytes(bytes));
        ++live_buffers_;        // free_buffer counts it back
        free_buffer(buffer, bytes, 0);  // fresh from the heap: all zero
        list = &list_of(bytes);
    }
}

bool NodePool::can_supply(size_t nodes, const std::vector<std::pair<size_t, size_t>>& buffers) const {
    if (free_node_count_ < nodes) return false;
    for (const auto& [bytes, count] : buffers) {
        size_t free = 0;
        for (const FreeList& list : free_buffers_)
            if (list.bytes == bytes) free = list.count;
        if (free < count) return false;
    }
    return true;
}

}  // namespace auralith
