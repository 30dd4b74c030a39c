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
        ++m_wait;
        m_timeout = timeoutMs;
        m_event = event;
    }
    m_task.Signal();
}

void CSocketEventWaiter::Stop() {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_event) return;
    ++m_wait;
    m_event->Set();  // releases the thread from the wait
    m_event = nullptr;
}

uint32_t CSocketEventWaiter::OnTask() {
    plat::EventRef event;
    uint32_t timeout;
    uint64_t wait;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        event = m_event;
        timeout = m_timeout;
        wait = m_wait;
    }
    if (!event) return plat::kInfinite;
    const bool signalled = event->Wait(timeout);
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Stopped, or stopped and armed again (on the same event), while this wait went on: it
        // never reports, and the new arm's wait runs next.
        if (m_wait != wait) return plat::kInfinite;
        m_event = nullptr;
    }
    m_owner->OnSocketEvent(signalled);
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
