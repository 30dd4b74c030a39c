#include "platform/base/thread.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "platform/base/wait.h"

namespace plat {

namespace {
#if defined(VELMO_SANITIZE) || defined(VELMO_TSAN)
constexpr size_t kMinStack = 4u << 20;  // sanitizers need much more stack per frame
#else
constexpr size_t kMinStack = 512u << 10;
#endif
std::atomic<int> g_failStarts{0};
}  // namespace

void FailThreadStarts(int count) { g_failStarts = count; }

struct Thread::State {
    std::function<void()> body;
    EventRef finished = CreateEvent(true, false);
    std::atomic<uint32_t> id{0xFFFFFFFFu};
    pthread_t handle{};
};

Thread::Thread() = default;

Thread::~Thread() {
    // A thread that was never joined keeps running on its own; it owns a reference to its state.
    if (started_) pthread_detach(state_->handle);
}

bool Thread::Start(std::function<void()> body, size_t stackBytes) {
    if (started_) return false;
    for (int left = g_failStarts.load(); left > 0;)
        if (g_failStarts.compare_exchange_weak(left, left - 1)) return false;
    auto state = std::make_shared<State>();
    state->body = std::move(body);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, std::max(stackBytes, kMinStack));
    auto* arg = new std::shared_ptr<State>(state);
    // Set before the thread exists: its body may ask for its own priority or id at once.
    state_ = state;
    // Counted from before it exists, so that it is never missed by a test waiting for idle threads.
    detail::PlatformThreadBegins();
    const int rc = pthread_create(
        &state->handle, &attr,
        [](void* p) -> void* {
            std::shared_ptr<State> self = std::move(*static_cast<std::shared_ptr<State>*>(p));
            delete static_cast<std::shared_ptr<State>*>(p);
            self->id = CurrentId();
            detail::MarkPlatformThread();
            self->body();
            self->body = nullptr;
            // Uncounted first, so that a joined thread is never counted as running.
            detail::PlatformThreadEnds();
            self->finished->Set();
            return nullptr;
        },
        arg);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        detail::PlatformThreadEnds();
        delete arg;
        state_.reset();
        return false;
    }
    started_ = true;
    return true;
}

bool Thread::Join(uint32_t ms) {
    if (!started_) return false;
    if (!state_->finished->Wait(ms)) return false;
    pthread_join(state_->handle, nullptr);
    started_ = false;
    return true;
}

uint32_t Thread::Id() const { return state_ ? state_->id.load() : 0xFFFFFFFFu; }

void Thread::SetPriority(ThreadPriority priority) {
    if (!state_) return;
    int nice = 0;
    switch (priority) {
    case ThreadPriority::TimeCritical: nice = -10; break;
    case ThreadPriority::Highest: nice = -5; break;
    case ThreadPriority::AboveNormal: nice = -2; break;
    case ThreadPriority::Normal: nice = 0; break;
    case ThreadPriority::BelowNormal: nice = 2; break;
    case ThreadPriority::Lowest: nice = 5; break;
    }
    const uint32_t id = Id();
    if (id != 0xFFFFFFFFu) (void)setpriority(PRIO_PROCESS, static_cast<id_t>(id), nice);  // refusals ignored
}

uint32_t Thread::CurrentId() { return static_cast<uint32_t>(syscall(SYS_gettid)); }

}  // namespace plat
