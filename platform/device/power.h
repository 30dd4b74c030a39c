#pragma once
// The device's power manager: power-state transitions to those who asked for them, the system
// idle timer, and time notifications that set a named event when they are due.
//
// The simulated device starts in state "on". Tests (and the program, to switch the screen on)
// move it with SetSystemPowerState; each move queues one transition for every reader.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/base/event.h"
#include "platform/base/types.h"

namespace plat::device {

inline constexpr uint32_t kPowerTransition = 1;  // PBT_TRANSITION

// One reader of power notifications (a registered message queue).
class PowerNotifications {
public:
    // Null when the device refuses the registration (RefusePowerNotifications).
    static std::unique_ptr<PowerNotifications> Request();
    ~PowerNotifications();  // ends the registration
    PowerNotifications(const PowerNotifications&) = delete;
    PowerNotifications& operator=(const PowerNotifications&) = delete;

    // Set while messages wait (auto-reset: read them all once woken).
    Event& Ready() { return ready_; }
    // Takes the oldest waiting message without waiting; false when none waits.
    [[nodiscard]] bool Read(uint32_t& kind);

private:
    PowerNotifications() : ready_(false, false) {}
    friend void SetSystemPowerState(WStringView name);
    Event ready_;
    std::vector<uint32_t> queue_;  // under the stand-in's lock
};

// The current power state's name: "on", "useridle", "unattended", "suspend", "resuming" ...
bool GetSystemPowerState(WString& name);
void SetSystemPowerState(WStringView name);
// Keeps the device from going idle by itself; the stand-in counts the resets.
void SystemIdleTimerReset();
uint32_t IdleTimerResets();

// Time notifications (a user notification of the time kind, without a user interface).
struct TimeNotification {
    uint32_t handle = 0;
    WString application;        // the named event it sets, e.g. "\\.\Notifications\NamedEvents\..."
    uint64_t startSeconds = 0;  // due time, seconds since the epoch
};
// The handle of the new notification; 0 when none can be set.
[[nodiscard]] uint32_t SetTimeNotification(WStringView application, uint64_t startSeconds);
std::vector<TimeNotification> TimeNotifications();
bool ClearTimeNotification(uint32_t handle);

// Test controls: refuse new registrations; back to the start state (state "on", no resets, no
// notifications, registrations allowed).
void RefusePowerNotifications(bool refuse);
void ResetPowerStandIn();

}  // namespace plat::device
