#pragma once
// Follows the device's power states and whether the program can be seen, and tells the module when
// the user has become idle or active; schedules the keep-alive wake-up while the device sleeps; and
// keeps the device awake while calls or transfers run.
#include <atomic>
#include <functional>
#include <memory>

#include "platform/base/event.h"
#include "platform/base/thread.h"
#include "platform/base/types.h"

namespace plat::device {
class PowerNotifications;
}

class IDevicePowerManagerCallback {
public:
    virtual ~IDevicePowerManagerCallback() = default;
    virtual void OnDeviceActive() = 0;
    virtual void OnDeviceIdle() = 0;
};

// The event the engine's keep-alive timer also waits on.
inline constexpr const char16_t* kKeepAliveEventName = u"\\\\.\\Notifications\\NamedEvents\\KeepAlive";

class CDevicePowerManager {
public:
    static constexpr uint32_t kPollMs = 5000;
    static constexpr uint32_t kWakeToleranceSeconds = 6;

    // windowSeen: whether some part of the program's window can be seen; called on the manager's
    // thread, so it must only read state the GUI thread publishes. A Smartphone has no keep-alive
    // wake-up.
    CDevicePowerManager(IDevicePowerManagerCallback* callback, bool pocketPC, std::function<bool()> windowSeen);
    ~CDevicePowerManager();
    CDevicePowerManager(const CDevicePowerManager&) = delete;
    CDevicePowerManager& operator=(const CDevicePowerManager&) = delete;

    // False when the power notifications cannot be had; the thread then does not run.
    [[nodiscard]] bool Start();
    // Ends the thread and waits for it.
    void Stop();

    static bool IsIdlePowerState(WStringView name, bool pocketPC);

    // The engine (re)started its keep-alive timer with this interval.
    void OnKeepAliveInterval(uint32_t intervalMs);
    // S_OK (0) or E_FAIL.
    uint32_t ScheduleKeepAliveWakeup(uint32_t intervalMs);
    void ClearKeepAliveWakeups();

    // A call or a transfer starts or ends; never below 0.
    void RaiseKeepAwake();
    void LowerKeepAwake();
    int KeepAwakeCount() const { return keepAwake_.load(); }

private:
    void Run();
    void ReadTransitions();
    void DecideIdle();

    IDevicePowerManagerCallback* callback_;
    std::function<bool()> windowSeen_;
    std::unique_ptr<plat::device::PowerNotifications> notifications_;
    plat::Event stop_{true, false};
    plat::Thread thread_;
    bool reportedIdle_ = false;
    bool deviceOn_ = true;
    std::atomic<int> keepAwake_{0};
    const bool hasKeepAlive_;
    // Set by the engine's worker, read by the manager's thread.
    std::atomic<uint32_t> keepAliveSeconds_{0};
    std::atomic<uint64_t> scheduledAtMs_{0};
    bool pocketPC_;
};
