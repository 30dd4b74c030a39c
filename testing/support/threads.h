#pragma once
// What the kernel knows about the test's own threads, so that a test can prove a thread is
// blocked, or that no thread was left behind, without sleeping.
#include <atomic>
#include <cstddef>
#include <functional>
#include <thread>

namespace velmo::test {

// The calling thread's system id.
int CurrentThreadId();
// True when the thread (a system id of this process) sleeps in the kernel: blocked on a lock, an
// event or a read.
bool ThreadIsBlocked(int threadId);
// True when the thread, blocked now, is not woken during realMs of real time: the real time is what
// is tested, for a wait that polls would wake in it. Two wakes are allowed: one for a thread that
// was still on its way into its wait (a lock on the way), one for a wake-up already sent before
// the measure began (a loaded machine delivers it late); a failure prints what was seen.
bool StaysAsleep(int threadId, int realMs);
// How many threads the process has now.
size_t ProcessThreadCount();

// A thread of the test whose blocking the test can see: WaitBlocked returns once the body has
// begun and the thread sleeps in the kernel (in the call the test means to end from outside).
class ProbedThread {
public:
    explicit ProbedThread(std::function<void()> body);
    ~ProbedThread();
    ProbedThread(const ProbedThread&) = delete;
    ProbedThread& operator=(const ProbedThread&) = delete;

    bool WaitBlocked();
    // The thread's system id, once its body has begun (0 before).
    int Id() const { return id_; }
    void Join();

private:
    std::atomic<int> id_{0};
    std::thread thread_;
};

// Prints what a timed-out wait saw: the platform clock's waits and the recent debug log.
void ReportTimeout(const char* what);

}  // namespace velmo::test
