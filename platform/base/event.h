#pragma once
// Kernel-style events: manual or auto reset, optionally named within the process, with
// waits on one event or on any of several, all timed by the platform clock.
#include <memory>
#include <vector>

#include "platform/base/types.h"

namespace plat {

namespace detail {
struct Waiter;
}

class Event;
using EventRef = std::shared_ptr<Event>;

class Event {
public:
    Event(bool manualReset, bool initialState);
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    // True when the event was signalled within ms (kInfinite: no limit). An auto-reset event is
    // cleared by the wait that takes it.
    bool Wait(uint32_t ms);
    bool IsManualReset() const { return manual_; }

private:
    friend int WaitForAny(const std::vector<Event*>&, uint32_t);
    bool manual_;
    bool signalled_;
    std::vector<detail::Waiter*> waiters_;
};

// Creates an event. A non-empty name opens the existing event of that name when there is one
// (its reset mode and state are kept), else creates it under that name. Names are exact.
EventRef CreateEvent(bool manualReset, bool initialState, WStringView name = {});
// Sets the named event when one exists; false when no event has that name.
[[nodiscard]] bool SetNamedEvent(WStringView name);

// Waits until any of the events is signalled. Returns its index (the first signalled in vector
// order), or -1 on timeout or when the vector is empty. Takes an auto-reset event it returns.
[[nodiscard]] int WaitForAny(const std::vector<Event*>& events, uint32_t ms);

}  // namespace plat
