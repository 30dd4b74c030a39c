#include "testing/support/wait.h"

#include <algorithm>

namespace velmo::test {

ChangeWait::ChangeWait(int timeoutMs)
    : deadline_(std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0))) {}

bool ChangeWait::Sleep(uint64_t wakeAtMs) {
    const auto left = deadline_ - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return false;
    uint64_t ms = uint64_t(std::chrono::ceil<std::chrono::milliseconds>(left).count());
    ms = std::min<uint64_t>(ms, kRecheckMs);
    // A due time already passed wakes at the next millisecond: the caller's look handles it.
    if (wakeAtMs != UINT64_MAX) ms = std::clamp<uint64_t>(plat::RealMsUntil(wakeAtMs), 1, ms);
    plat::AwaitChange(seen_, uint32_t(ms));
    return true;
}

WaitPump::WaitPump(uint32_t ms)
    : thread_([this, ms] {
          while (!stop_.load()) {
              const uint32_t seen = plat::ChangeCount();
              if (plat::PassWaitOf(ms)) {
                  passed_.fetch_add(1);
                  continue;
              }
              // Sleeping in a wait and leaving the pump are both changes.
              plat::AwaitChange(seen, ChangeWait::kRecheckMs);
          }
      }) {}

WaitPump::~WaitPump() {
    stop_.store(true);
    plat::NotifyChange();
    thread_.join();
}

}  // namespace velmo::test
