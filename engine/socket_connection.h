#pragma once
// The socket connections of the server session: each owns a socket, the event its socket signals,
// and one event thread that waits on that event and turns each wake-up into an event command for
// the engine's worker. Reading, parsing and every decision happen on the worker.
#include <cstdint>
#include <mutex>

#include "engine/command_queue.h"
#include "foundation/socket.h"
#include "foundation/thread.h"

// What an event waiter reports to.
class IReceivingSocketClientCallback {
public:
    virtual ~IReceivingSocketClientCallback() = default;
    // On the waiter's thread: readable, or the wait failed or timed out.
    virtual void OnSocketEvent(bool readable) = 0;
};

// A thread that runs one wait at a time on a socket's event, each time it is armed.
class CSocketEventWaiter : private ITaskCallback {
public:
    explicit CSocketEventWaiter(IReceivingSocketClientCallback* owner);
    // Stops the thread (ending a wait in progress without a report).
    ~CSocketEventWaiter();
    CSocketEventWaiter(const CSocketEventWaiter&) = delete;
    CSocketEventWaiter& operator=(const CSocketEventWaiter&) = delete;

    // Starts one wait on the event with the timeout (plat::kInfinite: none).
    void Arm(const plat::EventRef& event, uint32_t timeoutMs);
    // Ends the wait under way without a report; nothing when none is armed.
    void Stop();

private:
    uint32_t OnTask() override;

    CTask task_;
    bool started_ = false;  // the thread runs (set by the worker, which alone arms)
    IReceivingSocketClientCallback* owner_;
    std::mutex lock_;  // the fields below are shared with the waiter's thread
    uint32_t timeout_ = plat::kInfinite;
    uint64_t wait_ = 0;     // counts arms and stops: a wait that is no longer the latest is stale
    plat::EventRef event_;  // null between waits
};

class CBaseSocketConnection : public IReceivingSocketClientCallback {
public:
    explicit CBaseSocketConnection(CCommandQueue* queue);
    // Closes the socket and stops the waiter.
    ~CBaseSocketConnection() override;
    CBaseSocketConnection(const CBaseSocketConnection&) = delete;
    CBaseSocketConnection& operator=(const CBaseSocketConnection&) = delete;

    // Event thread: queues a data-received or receiving-error event for the worker.
    void OnSocketEvent(bool readable) override;
    // Worker: reads what arrived; false makes the engine reconnect.
    virtual bool OnDataReceived() = 0;
    // Worker: the wait failed or timed out; false makes the engine reconnect.
    virtual bool OnReceivingError() = 0;
    // Worker: whether received data is still wanted.
    virtual bool IsActive() = 0;
    // Stops the waiter and closes the socket.
    virtual void Close();

protected:
    CSocket socket_;
    plat::EventRef event_;
    CSocketEventWaiter waiter_;
    CCommandQueue* queue_;
};
