/*
 * Sends each pause either to the installed hook or to a timed wait on a local event that nothing
 * sets.
 */
#include "platform/shell/sleep.h"

#include <mutex>

#include "platform/base/event.h"

namespace plat::shell {

namespace {
std::mutex hookLock;
SleepHook& Hook() {
    static SleepHook hook;
    return hook;
}
}  // namespace

void Sleep(uint32_t ms) {
    SleepHook hook;
    {
        // The hook is copied and then run outside the lock, so it may itself call SetSleepHook.
        std::lock_guard<std::mutex> guard(hookLock);
        hook = Hook();
    }
    if (hook) {
        hook(ms);
        return;
    }
    plat::Event never(false, false);
    never.Wait(ms);
}

SleepHook SetSleepHook(SleepHook hook) {
    std::lock_guard<std::mutex> guard(hookLock);
    SleepHook previous = std::move(Hook());
    Hook() = std::move(hook);
    return previous;
}

}  // namespace plat::shell
