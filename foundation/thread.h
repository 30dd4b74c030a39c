#pragma once
// Worker threads, tasks that sleep on a wake event, and one-shot restartable timers.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "foundation/sync.h"
#include "platform/base/thread.h"

// Base of every worker thread of the system. A thread is started once.
class CThread {
public:
    CThread();
    virtual ~CThread();  // never stops the thread: owners stop it cooperatively first
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    virtual void Run() = 0;

    // Starts the thread and waits up to 5000 ms for it to report that it runs.
    [[nodiscard]] bool Start();
    // True when the thread ended within ms; the thread is then joined.
    bool Wait(uint32_t ms);
    // Priority levels: 0 time critical, 1 highest, 3 lowest, any other normal. Best effort.
    void SetPriority(int level);

    bool IsRunning() const { return running_; }
    uint32_t GetThreadId() const { return threadId_; }

protected:
    std::atomic<bool> running_{false};

private:
    void ThreadProc();

    plat::Thread thread_;
    bool hasThread_ = false;
    CSyncEvent started_;
    std::atomic<uint32_t> threadId_{0xFFFFFFFFu};
};

class ITaskCallback {
public:
    // Runs on the task's thread; returns the next wait in ms (plat::kInfinite: until signalled).
    virtual uint32_t OnTask() = 0;

protected:
    ~ITaskCallback() = default;
};

// A thread that sleeps on its wake event for the time its client asks, then calls the client.
class CTask : public CThread {
public:
    // Why the task last woke: its own Signal, the named event, or the end of the wait.
    enum WakeReason { Signalled, NamedEvent, TimedOut };

    CTask();
    // The task also wakes when the named event of that name is set, by whoever sets that name.
    explicit CTask(WStringView eventName);
    ~CTask() override;  // does not stop the thread: owners call Stop first

    [[nodiscard]] bool Start(ITaskCallback* client);
    void Signal();
    // Ends the loop and joins the thread; never call it on the task's own thread.
    void Stop();
    void SetPriority(int level);
    // Valid inside the client's OnTask.
    WakeReason GetLastWake() const { return lastWake_; }

    void Run() override;

private:
    CSyncEvent* wakeEvent_;
    CSyncEvent* namedEvent_ = nullptr;
    WakeReason lastWake_ = Signalled;
    std::atomic<bool> taskRunning_{false};
    ITaskCallback* client_ = nullptr;
    int priority_ = 2;
};

class ITimerTaskCallback {
public:
    // Runs on the timer's own thread.
    virtual void OnTimer() = 0;

protected:
    ~ITimerTaskCallback() = default;
};

// A one-shot, restartable timer with a thread of its own. With a named wake event, whoever sets
// that name fires a waiting timer at once.
class CTimerTask : public ITaskCallback {
public:
    enum State { Idle = 0, Armed = 1, Cancelled = 2, Waiting = 3 };

    CTimerTask();
    explicit CTimerTask(WStringView eventName);
    virtual ~CTimerTask();
    CTimerTask(const CTimerTask&) = delete;
    CTimerTask& operator=(const CTimerTask&) = delete;

    // Arms the timer for interval ms; a restart while waiting starts the full interval again.
    void Start(uint32_t interval, ITimerTaskCallback* client);
    void Stop();
    State GetState() const;

    uint32_t OnTask() override;

private:
    void Construct();
    [[nodiscard]] bool EnsureThread();  // lock_ held

    CTask* task_;
    bool taskStarted_ = false;
    ITimerTaskCallback* client_ = nullptr;
    uint32_t interval_ = plat::kInfinite;
    uint64_t deadline_ = 0;  // platform clock, while waiting
    State state_ = Idle;
    mutable std::mutex lock_;  // state, interval and client are shared with the timer's thread
};
