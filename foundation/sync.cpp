/*
 * Implements a heap-held recursive mutex, a scope guard over it, and a wrapper around a shared
 * platform event. The guard goes through the lock's own Lock and Unlock, so nested guards on one
 * thread balance by count. The event object reaches its platform event through two levels, a
 * heap-allocated handle and the reference inside it, and tests both before use.
 */
#include "foundation/sync.h"

CCriticalSection::CCriticalSection() : section_(new std::recursive_mutex) {}

CCriticalSection::~CCriticalSection() {
    delete section_;
    section_ = nullptr;
}

void CCriticalSection::Lock() { section_->lock(); }
bool CCriticalSection::TryLock() { return section_->try_lock(); }
void CCriticalSection::Unlock() { section_->unlock(); }

CScopedLock::CScopedLock(CCriticalSection& section) : section_(&section) { section_->Lock(); }
CScopedLock::CScopedLock(CCriticalSection* section) : section_(section) { section_->Lock(); }
CScopedLock::~CScopedLock() { Unlock(); }

// Clearing the pointer makes the release happen once: after an early call the destructor finds
// null.
void CScopedLock::Unlock() {
    if (section_) {
        section_->Unlock();
        section_ = nullptr;
    }
}

CSyncEvent::CSyncEvent(bool initialState, bool autoReset, WStringView name)
    : event_(new Handle(plat::CreateEvent(!autoReset, initialState, name))) {}

CSyncEvent::~CSyncEvent() { delete event_; }

// The Empty constructor creates no platform event. The caller owns the returned object.
CSyncEvent* CSyncEvent::FromHandle(Handle handle) {
    auto* event = new CSyncEvent(Empty{});
    event->event_ = new Handle(std::move(handle));
    return event;
}

CSyncEvent::Handle CSyncEvent::Detach() {
    if (!event_) return nullptr;
    Handle handle = std::move(*event_);
    delete event_;
    event_ = nullptr;
    return handle;
}

CSyncEvent::Handle CSyncEvent::GetHandle() const { return event_ ? *event_ : nullptr; }

void CSyncEvent::Set() {
    if (event_ && *event_) (*event_)->Set();
}

void CSyncEvent::Reset() {
    if (event_ && *event_) (*event_)->Reset();
}

bool CSyncEvent::Wait(uint32_t ms) { return event_ && *event_ && (*event_)->Wait(ms); }

bool CSyncEvent::WaitForAny(const std::vector<CSyncEvent*>& events, int& index, uint32_t ms) {
    // Kept per thread: a wait, taken at every wake-up of a task, allocates nothing.
    thread_local std::vector<plat::Event*> handles;
    // The vector still holds the previous call's pointers. They carry no reference, so the events
    // must outlive the wait.
    handles.clear();
    for (CSyncEvent* e : events) {
        if (!e || !e->event_ || !*e->event_) return false;  // an empty event makes the wait fail
        handles.push_back(e->event_->get());
    }
    const int which = plat::WaitForAny(handles, ms);
    if (which < 0) return false;
    index = which;
    return true;
}
