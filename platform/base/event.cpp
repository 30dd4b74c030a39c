/*
 * Blocks threads on one event or several, with every event's state and waiter list guarded by the
 * shared WaitMutex. A wait queues one Waiter on each event it names and sleeps through
 * detail::SleepUntil; Set either releases queued waiters through releasedBy or leaves signalled_
 * for a later wait to find. Named events sit in a separate map under its own mutex, held weakly so
 * that a name does not keep its event alive.
 */
#include "platform/base/event.h"

#include <algorithm>
#include <map>

#include "platform/base/clock.h"
#include "platform/base/wait.h"

namespace plat {

using detail::Waiter;

Event::Event(bool manualReset, bool initialState) : manual_(manualReset), signalled_(initialState) {}

Event::~Event() = default;

void Event::Set() {
    // Declared before the lock, so it is destroyed after it and wakes the threads with the mutex
    // already released.
    detail::Wakeups wakeups;  // the released threads run once the lock is free
    std::lock_guard<std::mutex> lock(detail::WaitMutex());
    if (manual_) {
        // Every thread waiting now is released, and the event stays set for later waits.
        signalled_ = true;
        for (Waiter* w : waiters_) {
            if (!w->releasedBy) w->releasedBy = this;
            detail::Wake(*w, wakeups);
        }
        return;
    }
    // An auto-reset event releases one waiting thread, or stays set until a wait takes it.
    for (Waiter* w : waiters_) {
        // Skips a waiter already released but not yet run, so two quick Sets release two threads
        // instead of spending both on one.
        if (!w->releasedBy) {
            w->releasedBy = this;
            detail::Wake(*w, wakeups);
            return;
        }
    }
    signalled_ = true;
}

// Threads that a Set has already released still return success, because releasedBy outlasts the
// cleared flag.
void Event::Reset() {
    std::lock_guard<std::mutex> lock(detail::WaitMutex());
    signalled_ = false;
}

bool Event::Wait(uint32_t ms) { return WaitForAny({this}, ms) == 0; }

int WaitForAny(const std::vector<Event*>& events, uint32_t ms) {
    if (events.empty()) return -1;
    std::unique_lock<std::mutex> lock(detail::WaitMutex());
    // Fixed once, so early wakes don't lengthen the wait: begun at 1000 for 250 ms, it still ends
    // at 1250 after a wake at 1100.
    const uint64_t deadline = ms == kInfinite ? detail::kNoDeadline : detail::NowLocked() + ms;
    Waiter waiter;
    for (Event* e : events) e->waiters_.push_back(&waiter);
    int result = -1;
    for (;;) {
        // Must come before the time-out check: an auto-reset Set that released this waiter left
        // signalled_ false, so giving up here would lose the signal.
        if (waiter.releasedBy) {
            const auto it = std::find(events.begin(), events.end(), waiter.releasedBy);
            result = static_cast<int>(it - events.begin());
            break;
        }
        for (size_t i = 0; i < events.size(); ++i) {
            if (events[i]->signalled_) {
                if (!events[i]->manual_) events[i]->signalled_ = false;
                result = static_cast<int>(i);
                break;
            }
        }
        if (result >= 0) break;
        if (deadline != detail::kNoDeadline && detail::NowLocked() >= deadline) break;
        detail::SleepUntil(lock, waiter, deadline);
    }
    // The waiter lives on this stack, so it has to leave every list before the lock is freed. An
    // event passed twice was queued twice, and each pass erases one entry.
    for (Event* e : events) {
        auto& list = e->waiters_;
        list.erase(std::find(list.begin(), list.end(), &waiter));
    }
    return result;
}

namespace {
std::mutex& NamesMutex() {
    static std::mutex mutex;
    return mutex;
}
std::map<WString, std::weak_ptr<Event>>& Names() {
    static std::map<WString, std::weak_ptr<Event>> names;
    return names;
}
}  // namespace

EventRef CreateEvent(bool manualReset, bool initialState, WStringView name) {
    if (name.empty()) return std::make_shared<Event>(manualReset, initialState);
    std::lock_guard<std::mutex> lock(NamesMutex());
    auto& names = Names();
    WString key(name);
    if (auto it = names.find(key); it != names.end()) {
        if (EventRef existing = it->second.lock()) return existing;
    }
    // Drop names whose events are gone so the map does not grow without bound.
    std::erase_if(names, [](const auto& entry) { return entry.second.expired(); });
    auto event = std::make_shared<Event>(manualReset, initialState);
    names[key] = event;
    return event;
}

bool SetNamedEvent(WStringView name) {
    EventRef event;
    {
        std::lock_guard<std::mutex> lock(NamesMutex());
        auto it = Names().find(WString(name));
        if (it != Names().end()) event = it->second.lock();
    }
    if (!event) return false;
    // Runs after NamesMutex is released; the shared reference keeps the event alive meanwhile.
    event->Set();
    return true;
}

}  // namespace plat
