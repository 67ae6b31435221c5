// Threads with room for deep node graphs.
#include "platform/thread.h"

#include <pthread.h>

#include <stdexcept>

namespace auralith {

// Kept on the heap so the new thread reaches it through one fixed pointer. joinable turns true
// only after pthread_create succeeds, and join clears it, so a second join or the destructor's
// join does nothing.
struct GraphThread::Impl {
    std::function<void()> body;
    pthread_t thread{};
    bool joinable = false;
};

namespace {
void* run_body(void* arg) {
    static_cast<GraphThread::Impl*>(arg)->body();
    return nullptr;
}
}  // namespace

GraphThread::GraphThread(std::function<void()> body) : impl_(new Impl{std::move(body)}) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kGraphThreadStack);
    const int rc = pthread_create(&impl_->thread, &attr, run_body, impl_);
    pthread_attr_destroy(&attr);
    // No thread is running, so impl_ is freed here. A constructor that throws never reaches the
    // destructor, so this is the only place it can be freed.
    if (rc != 0) {
        delete impl_;
        throw std::runtime_error("cannot start the render thread");
    }
    impl_->joinable = true;
}

void GraphThread::join() {
    if (impl_->joinable) {
        pthread_join(impl_->thread, nullptr);
        impl_->joinable = false;
    }
}

GraphThread::~GraphThread() {
    join();
    delete impl_;
}

}  // namespace auralith
