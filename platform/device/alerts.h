#pragma once
// The device's notification LED and vibrator, simulated: the client sets them, a test reads how
// they were left.
#include <cstdint>
#include <optional>

namespace plat::device {

inline constexpr uint32_t kLedSettingsInfo = 2;  // NLED_SETTINGS_INFO_ID
inline constexpr uint32_t kVibrateForever = 0xFFFFFFFF;

// NLED_SETTINGS_INFO: the LED's number and how it blinks (0 off, 1 on, 2 blinking), times in µs.
struct LedSettings {
    uint32_t led = 0;
    int32_t blinkMode = 0;
    int32_t totalCycleUs = 0;
    int32_t onTimeUs = 0;
    int32_t offTimeUs = 0;
    int32_t metaCycleOn = 0;
    int32_t metaCycleOff = 0;
    bool operator==(const LedSettings&) const = default;
};

// False for an information id other than the settings one.
bool NLedSetDevice(uint32_t infoId, const LedSettings& settings);
// What the LED was last set to; none when the client never touched it.
std::optional<LedSettings> LedState(uint32_t led);

// The shell's vibration without a song: repeated or once, for a time-out in ms (kVibrateForever).
[[nodiscard]] bool Vibrate(bool repeat, uint32_t timeoutMs);
bool VibrateStop();
bool IsVibrating();

// For tests: every LED untouched and the vibrator still.
void ResetAlertsStandIn();

}  // namespace plat::device
