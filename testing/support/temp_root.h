#pragma once
// Test helpers shared by every test folder.
#include <string>

#include "testing/support/threads.h"
#include "testing/support/wait.h"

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

// Real-time sleep for tests that must let other threads run.
void SleepRealMs(int ms);

}  // namespace velmo::test
