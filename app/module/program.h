#pragma once
// The program's entry, in steps so that tests can drive a running program: claim the device root
// (one instance per root), start the screen and the module, run the message loop, tear down.
#include <atomic>
#include <memory>

#include "app/module/velmo_module.h"
#include "platform/ui/screen.h"

namespace plat::shell {
class NamedMutex;
class WindowBeacon;
}  // namespace plat::shell

inline constexpr int kExitFail = static_cast<int>(0x80004005u);
inline constexpr int kExitInvalidArg = static_cast<int>(0x80070057u);
inline constexpr int kExitOtherInstance = 1;

class CProgram {
public:
    CProgram();
    ~CProgram();
    CProgram(const CProgram&) = delete;
    CProgram& operator=(const CProgram&) = delete;

    // The single-instance check. -1: this instance runs; otherwise the exit code (1: another
    // instance runs and was asked to come forward).
    int Claim();
    // Starts the window system, the module and its windows; false ends the program with 0.
    [[nodiscard]] bool Start(const wnd::ScreenOptions& screen, ModuleOptions options = {});
    // The message loop until the module quits; its code.
    int Run();
    // Tears everything down (the module first, then the screen).
    void Stop();

    CVelmoModule* Module() const { return module_.get(); }
    // How many times another start asked this one to come forward.
    int Activations() const { return activations_.load(); }

private:
    void BringForward();
    std::unique_ptr<plat::shell::NamedMutex> mutex_;
    std::unique_ptr<plat::shell::WindowBeacon> beacon_;
    std::unique_ptr<CVelmoModule> module_;
    std::atomic<int> activations_{0};
    bool screenStarted_ = false;
};

// WinMain: the whole program with the given screen.
int RunVelmo(const wnd::ScreenOptions& screen);
