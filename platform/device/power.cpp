/*
 * Keeps a simulated system power state, its listeners and a list of timed notifications in one
 * process-wide object behind one mutex. Changing the state queues an entry for each registered
 * reader and sets its event; the reader then collects entries with Read and can ask
 * GetSystemPowerState for the name. The remaining functions count idle timer resets, record
 * notifications, and let a caller refuse new readers or restore the defaults.
 */
#include "platform/device/power.h"

#include <algorithm>
#include <mutex>

namespace plat::device {

namespace {

struct PowerState {
    std::mutex lock;
    WString state = u"on";
    // Not owned: Request adds a reader and its destructor takes it out under the lock, so
    // SetSystemPowerState cannot fill the queue of a destroyed one.
    std::vector<PowerNotifications*> readers;
    bool refuse = false;
    uint32_t idleResets = 0;
    std::vector<TimeNotification> notifications;
    uint32_t nextHandle = 1;
};

PowerState& State() {
    static PowerState state;
    return state;
}

}  // namespace

std::unique_ptr<PowerNotifications> PowerNotifications::Request() {
    PowerState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.refuse) return nullptr;
    std::unique_ptr<PowerNotifications> reader(new PowerNotifications());
    s.readers.push_back(reader.get());
    return reader;
}

PowerNotifications::~PowerNotifications() {
    PowerState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    s.readers.erase(std::remove(s.readers.begin(), s.readers.end(), this), s.readers.end());
}

// Takes the oldest entry, one per call, so a reader repeats this until it gets false. An empty
// queue leaves kind unchanged.
bool PowerNotifications::Read(uint32_t& kind) {
    std::lock_guard<std::mutex> guard(State().lock);
    if (queue_.empty()) return false;
    kind = queue_.front();
    queue_.erase(queue_.begin());
    return true;
}

bool GetSystemPowerState(WString& name) {
    PowerState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    name = s.state;
    return true;
}

void SetSystemPowerState(WStringView name) {
    PowerState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    // Stored before the events are set, so a woken reader gets the new name. Readers are told even
    // if the name is unchanged.
    s.state = WString(name);
    for (PowerNotifications* reader : s.readers) {
        reader->queue_.push_back(kPowerTransition);
        reader->ready_.Set();
    }
}

void SystemIdleTimerReset() {
    PowerState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    ++s.idleResets;
}

uint32_t IdleTimerResets() {
    PowerState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.idleResets;
}

uint32_t SetTimeNotification(WStringView application, uint64_t startSeconds) {
    PowerState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    if (application.empty()) return 0;
    s.notifications.push_back({s.nextHandle, WString(application), startSeconds});
    // Handles start at 1, which leaves 0 to mean failure.
    return s.nextHandle++;
}

std::vector<TimeNotification> TimeNotifications() {
    PowerState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.notifications;
}

bool ClearTimeNotification(uint32_t handle) {
    PowerState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    const auto it = std::find_if(s.notifications.begin(), s.notifications.end(),
                                 [&](const TimeNotification& n) { return n.handle == handle; });
    if (it == s.notifications.end()) return false;
    s.notifications.erase(it);
    return true;
}

void RefusePowerNotifications(bool refuse) {
    PowerState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    s.refuse = refuse;
}

// Leaves the readers and the handle counter alone: registered readers go on receiving, and a
// handle from before the reset does not match a newer notification.
void ResetPowerStandIn() {
    PowerState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    s.state = u"on";
    s.refuse = false;
    s.idleResets = 0;
    s.notifications.clear();
}

}  // namespace plat::device
