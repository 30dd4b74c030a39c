#pragma once
// Locks and events held by value in the classes of every subsystem.
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/base/event.h"
#include "platform/base/types.h"

// A recursive lock: the thread that holds it may take it again.
class CCriticalSection {
public:
    CCriticalSection();
    ~CCriticalSection();
    CCriticalSection(const CCriticalSection&) = delete;
    CCriticalSection& operator=(const CCriticalSection&) = delete;

    void Lock();
    // Takes the lock only when nobody else holds it; false otherwise.
    [[nodiscard]] bool TryLock();
    void Unlock();

private:
    std::recursive_mutex* section_;
};

// Holds a CCriticalSection for its scope; Unlock releases it early.
class CScopedLock {
public:
    explicit CScopedLock(CCriticalSection& section);
    explicit CScopedLock(CCriticalSection* section);
    ~CScopedLock();
    CScopedLock(const CScopedLock&) = delete;
    CScopedLock& operator=(const CScopedLock&) = delete;

    void Unlock();

private:
    CCriticalSection* section_;
};

// An owned event object. The handle is shared: a handle taken with GetHandle or Detach stays valid
// for as long as somebody holds it.
class CSyncEvent {
public:
    using Handle = plat::EventRef;

    // Manual reset unless autoReset; a non-empty name opens the existing event of that name.
    explicit CSyncEvent(bool initialState = false, bool autoReset = false, WStringView name = {});
    ~CSyncEvent();
    CSyncEvent(const CSyncEvent&) = delete;
    CSyncEvent& operator=(const CSyncEvent&) = delete;

    // Wraps an existing handle.
    static CSyncEvent* FromHandle(Handle handle);

    // Gives up the handle without closing it and leaves the object empty.
    Handle Detach();
    Handle GetHandle() const;

    void Set();
    void Reset();
    // True when the event was signalled within ms (plat::kInfinite: no limit); false when empty.
    bool Wait(uint32_t ms);

    // Waits for any of the events. True with its index when one was signalled; false with the
    // index unchanged on a timeout, an empty vector or an empty event.
    [[nodiscard]] static bool WaitForAny(const std::vector<CSyncEvent*>& events, int& index, uint32_t ms);

private:
    struct Empty {};
    explicit CSyncEvent(Empty) {}
    Handle* event_ = nullptr;
};
