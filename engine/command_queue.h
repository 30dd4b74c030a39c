#pragma once
// The engine's command queue and its single worker thread. Any thread pushes; the worker pops the
// commands in push order, runs each once and deletes it.
#include <atomic>
#include <deque>

#include "engine/commands.h"
#include "foundation/sync.h"
#include "foundation/thread.h"

class CCommandQueue : public ITaskCallback {
public:
    CCommandQueue() = default;
    // Commands still queued are freed without being run.
    ~CCommandQueue();
    CCommandQueue(const CCommandQueue&) = delete;
    CCommandQueue& operator=(const CCommandQueue&) = delete;

    // Starts the worker, which passes every command to the handler; priority level 1.
    [[nodiscard]] bool Start(ICommandHandler* handler);
    // Joins the worker after the command in progress; commands still queued stay unrun.
    void Stop();

    // Appends the command and wakes the worker; any thread. A null command is ignored.
    void Push(CCommand* command);
    // The oldest command, or null when the queue is empty.
    CCommand* Pop();
    // Deletes every queued command without running it (cancel-all).
    void DropAll();
    size_t GetCount();
    bool IsStopping() const { return stopping_; }

    // The worker's pass: runs commands until the queue is empty.
    uint32_t OnTask() override;

private:
    std::deque<CCommand*> pending_;
    CTask worker_;
    CCriticalSection lock_;
    ICommandHandler* handler_ = nullptr;
    std::atomic<bool> stopping_{false};
};
