#pragma once
// The one clock behind every tick, wait and timer.
//
// By default it is the monotonic real-time clock. Tests may switch the process to a scaled clock
// (time runs N times faster, so minute-long timeouts pass in milliseconds) or to a manual clock that
// only moves when the test advances it. Every timed wait in platform/ honours the current clock.
#include <cstddef>
#include <cstdint>

namespace plat {

// Milliseconds since the clock's start, on the current clock.
uint64_t NowMs();
// Milliseconds as a 32-bit tick count that wraps, like a device's tick counter.
uint32_t GetTickCount();

// Test clock controls. Switch modes only while no timed wait is in progress.
void UseRealClock();
void UseScaledClock(double speedup);  // speedup > 1 runs time faster
void UseManualClock();
// Moves the manual clock forward and wakes every timed wait whose deadline has come.
void AdvanceClock(uint64_t ms);
bool IsManualClock();
// How many threads sit in a timed wait right now, so a test can advance the manual clock once
// the waits it means to expire have started.
size_t TimedWaitCount();

}  // namespace plat
