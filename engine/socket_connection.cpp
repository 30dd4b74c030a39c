#include "engine/socket_connection.h"

#include <new>

// ---- CSocketEventWaiter

CSocketEventWaiter::CSocketEventWaiter(IReceivingSocketClientCallback* owner) : owner_(owner) {
    started_ = task_.Start(this);
    if (started_) task_.SetPriority(1);
}

CSocketEventWaiter::~CSocketEventWaiter() {
    Stop();
    task_.Stop();
}

void CSocketEventWaiter::Arm(const plat::EventRef& event, uint32_t timeoutMs) {
    // Without its thread no wait would ever end: the wait fails at once, so the session fails
    // and is tried again instead of hanging.
    if (!started_ && !(started_ = task_.Start(this))) {
        owner_->OnSocketEvent(false);
        return;
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        ++wait_;
        timeout_ = timeoutMs;
        event_ = event;
    }
    task_.Signal();
}

void CSocketEventWaiter::Stop() {
    std::lock_guard<std::mutex> guard(lock_);
    if (!event_) return;
    ++wait_;
    event_->Set();  // releases the thread from the wait
    event_ = nullptr;
}

uint32_t CSocketEventWaiter::OnTask() {
    plat::EventRef event;
    uint32_t timeout;
    uint64_t wait;
    {
        std::lock_guard<std::mutex> guard(lock_);
        event = event_;
        timeout = timeout_;
        wait = wait_;
    }
    if (!event) return plat::kInfinite;
    const bool signalled = event->Wait(timeout);
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Stopped, or stopped and armed again (on the same event), while this wait went on: it
        // never reports, and the new arm's wait runs next.
        if (wait_ != wait) return plat::kInfinite;
        event_ = nullptr;
    }
    owner_->OnSocketEvent(signalled);
    return plat::kInfinite;
}

// ---- CBaseSocketConnection

CBaseSocketConnection::CBaseSocketConnection(CCommandQueue* queue)
    : event_(plat::CreateEvent(true, false)), waiter_(this), queue_(queue) {}

CBaseSocketConnection::~CBaseSocketConnection() { CBaseSocketConnection::Close(); }

void CBaseSocketConnection::OnSocketEvent(bool readable) {
    if (readable) {
        queue_->Push(new (std::nothrow) CEventDataReceived(this));
    } else {
        queue_->Push(new (std::nothrow) CEventDataReceivingError(this));
    }
}

void CBaseSocketConnection::Close() {
    waiter_.Stop();
    socket_.Close();
}
