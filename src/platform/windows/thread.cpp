// Threads with room for deep node graphs.
#include "platform/thread.h"

#include <process.h>
#include <windows.h>

#include <stdexcept>

namespace auralith {

struct GraphThread::Impl {
    std::function<void()> body;
    HANDLE thread = nullptr;
};

namespace {
unsigned __stdcall run_body(void* arg) {
    static_cast<GraphThread::Impl*>(arg)->body();
    return 0;
}
}  // namespace

GraphThread::GraphThread(std::function<void()> body) : impl_(new Impl{std::move(body)}) {
    // The size is reserved address space; pages are committed as the stack
    // grows. _beginthreadex, not CreateThread, so the C library's per-thread
    // state is set up and freed with the thread.
    const uintptr_t thread = _beginthreadex(nullptr, static_cast<unsigned>(kGraphThreadStack), run_body, impl_,
                                            STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == 0) {
        delete impl_;
        throw std::runtime_error("cannot start the render thread");
    }
    impl_->thread = reinterpret_cast<HANDLE>(thread);
}

void GraphThread::join() {
    if (impl_->thread != nullptr) {
        WaitForSingleObject(impl_->thread, INFINITE);
        CloseHandle(impl_->thread);
        impl_->thread = nullptr;
    }
}

GraphThread::~GraphThread() {
    join();
    delete impl_;
}

}  // namespace auralith
