#pragma once
// A program's pause on the platform clock (the system's Sleep).
#include <cstdint>
#include <functional>

namespace plat::shell {

// Waits ms on the platform clock (platform/base), so a test clock governs it.
void Sleep(uint32_t ms);

// Tests: a hook that runs instead of every Sleep (it may move the manual clock by ms, so that the
// code under test runs on one thread at exactly the times it asked for). An empty hook restores real
// waits. Returns the previous hook.
using SleepHook = std::function<void(uint32_t ms)>;
SleepHook SetSleepHook(SleepHook hook);

}  // namespace plat::shell
