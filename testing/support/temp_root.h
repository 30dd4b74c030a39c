#pragma once
// Test helpers shared by every test folder.
#include <string>

#include "testing/support/threads.h"

namespace velmo::test {

// Gives the test its own device root: a fresh folder named by $VELMO_ROOT, removed afterwards.
class TempRoot {
public:
    TempRoot();
    ~TempRoot();
    TempRoot(const TempRoot&) = delete;
    TempRoot& operator=(const TempRoot&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
    std::string previous_;
    bool hadPrevious_ = false;
};

// Switches the process to the manual clock for the scope, back to real time afterwards.
class ManualClockScope {
public:
    ManualClockScope();
    ~ManualClockScope();
};

// Polls cond in real time (not the platform clock) until it holds or timeoutMs passes; a time-out
// prints the platform's waits and recent debug log. The bound is generous: it only ends a failing
// test, a passing one never waits for it.
template <typename Cond>
bool WaitUntil(Cond cond, int timeoutMs = 20000);

// Real-time sleep for tests that must let other threads run.
void SleepRealMs(int ms);

template <typename Cond>
bool WaitUntil(Cond cond, int timeoutMs) {
    for (int waited = 0; waited < timeoutMs; waited += 1) {
        if (cond()) return true;
        SleepRealMs(1);
    }
    if (cond()) return true;
    ReportTimeout("a condition");
    return false;
}

}  // namespace velmo::test
