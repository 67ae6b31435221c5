// Threads with room for deep node graphs.
#pragma once

#include <functional>

namespace auralith {

// Graphs are evaluated by recursion, one frame per node on the path, so the
// thread that builds and renders a graph gets a large stack.
inline constexpr size_t kGraphThreadStack = 256u << 20;

class GraphThread {
public:
    explicit GraphThread(std::function<void()> body);
    ~GraphThread();  // joins
    GraphThread(const GraphThread&) = delete;
    GraphThread& operator=(const GraphThread&) = delete;
    void join();

    struct Impl;

private:
    Impl* impl_;
};

}  // namespace auralith
