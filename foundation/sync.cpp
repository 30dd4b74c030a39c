#include "foundation/sync.h"

CCriticalSection::CCriticalSection() : m_section(new std::recursive_mutex) {}

CCriticalSection::~CCriticalSection() {
    delete m_section;
    m_section = nullptr;
}

void CCriticalSection::Lock() { m_section->lock(); }
bool CCriticalSection::TryLock() { return m_section->try_lock(); }
void CCriticalSection::Unlock() { m_section->unlock(); }

CScopedLock::CScopedLock(CCriticalSection& section) : m_section(&section) { m_section->Lock(); }
CScopedLock::CScopedLock(CCriticalSection* section) : m_section(section) { m_section->Lock(); }
CScopedLock::~CScopedLock() { Unlock(); }

void CScopedLock::Unlock() {
    if (m_section) {
        m_section->Unlock();
        m_section = nullptr;
    }
}

CSyncEvent::CSyncEvent(bool initialState, bool autoReset, WStringView name)
    : m_event(new Handle(plat::CreateEvent(!autoReset, initialState, name))) {}

CSyncEvent::~CSyncEvent() { delete m_event; }

CSyncEvent* CSyncEvent::FromHandle(Handle handle) {
    auto* event = new CSyncEvent(Empty{});
    event->m_event = new Handle(std::move(handle));
    return event;
}

CSyncEvent::Handle CSyncEvent::Detach() {
    if (!m_event) return nullptr;
    Handle handle = std::move(*m_event);
    delete m_event;
    m_event = nullptr;
    return handle;
}

CSyncEvent::Handle CSyncEvent::GetHandle() const { return m_event ? *m_event : nullptr; }

void CSyncEvent::Set() {
    if (m_event && *m_event) (*m_event)->Set();
}

void CSyncEvent::Reset() {
    if (m_event && *m_event) (*m_event)->Reset();
}

bool CSyncEvent::Wait(uint32_t ms) { return m_event && *m_event && (*m_event)->Wait(ms); }

bool CSyncEvent::WaitForAny(const std::vector<CSyncEvent*>& events, int& index, uint32_t ms) {
    // Kept per thread: a wait, taken at every wake-up of a task, allocates nothing.
    thread_local std::vector<plat::Event*> handles;
    handles.clear();
    for (CSyncEvent* e : events) {
        if (!e || !e->m_event || !*e->m_event) return false;  // an empty event makes the wait fail
        handles.push_back(e->m_event->get());
    }
    const int which = plat::WaitForAny(handles, ms);
    if (which < 0) return false;
    index = which;
    return true;
}
