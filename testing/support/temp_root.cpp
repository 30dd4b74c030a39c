/*
 * Points $VELMO_ROOT at a fresh folder while a TempRoot lives, then puts the variable back and
 * deletes the folder.
 */
#include "testing/support/temp_root.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/base/clock.h"

namespace velmo::test {

TempRoot::TempRoot() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velmo-test-XXXXXX").string();
    if (char* made = ::mkdtemp(pattern.data())) path_ = made;
    // Copied before setenv, which may invalidate getenv's pointer; hadPrevious_ tells an empty
    // value from an unset variable.
    if (const char* old = std::getenv("VELMO_ROOT")) {
        previous_ = old;
        hadPrevious_ = true;
    }
    ::setenv("VELMO_ROOT", path_.c_str(), 1);
}

TempRoot::~TempRoot() {
    if (hadPrevious_) {
        ::setenv("VELMO_ROOT", previous_.c_str(), 1);
    } else {
        ::unsetenv("VELMO_ROOT");
    }
    // With an error_code, a failed removal does not throw out of the destructor.
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

ManualClockScope::ManualClockScope() { plat::UseManualClock(); }
ManualClockScope::~ManualClockScope() { plat::UseRealClock(); }

void SleepRealMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace velmo::test
