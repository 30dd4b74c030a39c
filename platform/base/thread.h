#pragma once
// Threads with a stack size, a join with a time limit, an id and best-effort priorities.
// There is no way to kill a thread: stops are cooperative.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/base/event.h"

namespace plat {

enum class ThreadPriority { TimeCritical, Highest, AboveNormal, Normal, BelowNormal, Lowest };

class Thread {
public:
    Thread();
    ~Thread();  // requires the thread to be joined or never started
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts body on a new thread. The stack is at least stackBytes (raised to a safe minimum).
    [[nodiscard]] bool Start(std::function<void()> body, size_t stackBytes);
    // True when the thread has ended within ms; the thread is then joined and the object is free.
    bool Join(uint32_t ms);
    bool IsStarted() const { return started_; }
    // The system id of the thread once it runs; 0xFFFFFFFF before.
    uint32_t Id() const;
    // Best effort: refused priority changes are ignored.
    void SetPriority(ThreadPriority priority);

    static uint32_t CurrentId();

private:
    struct State;
    std::shared_ptr<State> state_;
    bool started_ = false;
};

// Test control: the next count starts fail, as when the system has no room for another thread.
void FailThreadStarts(int count);

}  // namespace plat
