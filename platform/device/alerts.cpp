/*
 * Keeps the simulated LED settings and vibrator flag in one process-wide record. Setters change it
 * and readers copy from it under a single mutex, so calls may come from different threads. No
 * blinking or timing is simulated: values stay until the next call changes them.
 */
#include "platform/device/alerts.h"

#include <map>
#include <mutex>

namespace plat::device {

namespace {

struct Alerts {
    std::mutex lock;
    std::map<uint32_t, LedSettings> leds;
    bool vibrating = false;
};

Alerts& State() {
    // Built on first use, which the language makes thread-safe.
    static Alerts alerts;
    return alerts;
}

}  // namespace

bool NLedSetDevice(uint32_t infoId, const LedSettings& settings) {
    if (infoId != kLedSettingsInfo) return false;
    Alerts& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    // Replaces the whole record for that LED. Even an LED switched off has an entry, which sets it
    // apart from one never touched.
    s.leds[settings.led] = settings;
    return true;
}

std::optional<LedSettings> LedState(uint32_t led) {
    Alerts& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    const auto it = s.leds.find(led);
    if (it == s.leds.end()) return std::nullopt;
    return it->second;
}

// Repeat and time-out are ignored: the flag stays true until VibrateStop or ResetAlertsStandIn
// clears it.
bool Vibrate(bool, uint32_t) {
    Alerts& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    s.vibrating = true;
    return true;
}

bool VibrateStop() {
    Alerts& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    s.vibrating = false;
    return true;
}

bool IsVibrating() {
    Alerts& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.vibrating;
}

void ResetAlertsStandIn() {
    Alerts& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    s.leds.clear();
    s.vibrating = false;
}

}  // namespace plat::device
