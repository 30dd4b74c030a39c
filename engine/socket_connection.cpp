#include "engine/socket_connection.h"

#include <new>

// ---- CSocketEventWaiter

CSocketEventWaiter::CSocketEventWaiter(IReceivingSocketClientCallback* owner) : m_owner(owner) {
    m_started = m_task.Start(this);
    if (m_started) m_task.SetPriority(1);
}

CSocketEventWaiter::~CSocketEventWaiter() {
    Stop();
    m_task.Stop();
}

void CSocketEventWaiter::Arm(const plat::EventRef& event, uint32_t timeoutMs) {
    // Without its thread no wait would ever end: the wait fails at once, so the session fails
    // and is tried again instead of hanging.
    if (!m_started && !(m_started = m_task.Start(this))) {
        m_owner->OnSocketEvent(false);
        return;
    }
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_timeout = timeoutMs;
        m_stop = false;
        m_event = event;
    }
    m_task.Signal();
}

void CSocketEventWaiter::Stop() {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_event) return;
    m_stop = true;
    m_event->Set();
}

uint32_t CSocketEventWaiter::OnTask() {
    plat::EventRef event;
    uint32_t timeout;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        event = m_event;
        timeout = m_timeout;
    }
    if (!event) return plat::kInfinite;
    const bool signalled = event->Wait(timeout);
    bool report;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // A new arm during the wait replaced the event: that wait is the owner's now, not this one.
        if (m_event != event) return plat::kInfinite;
        m_event = nullptr;
        report = !m_stop;  // a stopped wait never reports, whatever ended it
    }
    if (report) m_owner->OnSocketEvent(signalled);
    return plat::kInfinite;
}

// ---- CBaseSocketConnection

CBaseSocketConnection::CBaseSocketConnection(CCommandQueue* queue)
    : m_event(plat::CreateEvent(true, false)), m_waiter(this), m_queue(queue) {}

CBaseSocketConnection::~CBaseSocketConnection() { CBaseSocketConnection::Close(); }

void CBaseSocketConnection::OnSocketEvent(bool readable) {
    if (readable) {
        m_queue->Push(new (std::nothrow) CEventDataReceived(this));
    } else {
        m_queue->Push(new (std::nothrow) CEventDataReceivingError(this));
    }
}

void CBaseSocketConnection::Close() {
    m_waiter.Stop();
    m_socket.Close();
}
