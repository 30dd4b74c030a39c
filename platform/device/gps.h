#pragma once
// The GPS driver of the device, backed by gpsd through libgps: a device that the client opens with
// two events the driver sets (new position data, device state changed), and whose latest position
// it asks for with a maximum age. gpsd's address comes from profile "gpsd" ("host:port", default
// "127.0.0.1:2947"). The driver's configuration is published in the registry as the device keeps
// it: HKLM "System\CurrentControlSet\GPS Intermediate Driver\Drivers", "CurrentDriver" and the
// driver's "CommPort".
#include <cstdint>
#include <memory>

#include "platform/base/event.h"

namespace plat::device {

inline constexpr uint32_t kGpsValidLatitude = 0x2;
inline constexpr uint32_t kGpsValidLongitude = 0x4;
inline constexpr int kGpsDeviceOn = 1;

struct GpsPosition {
    uint32_t validFields = 0;
    double latitude = 0;
    double longitude = 0;
};

// Whether the GPS library is present (profile "gps_api" is not "0").
[[nodiscard]] bool GpsApiAvailable();

// Looks for gpsd and writes the driver's configuration: "CommPort" is gpsd's address while gpsd
// answers, and removed when it does not. True when gpsd answers.
[[nodiscard]] bool RefreshGpsConfiguration();

class GpsDevice {
public:
    // Connects to gpsd and starts watching; null when the library is missing or gpsd cannot be
    // reached. The events are set from the driver's thread.
    static std::unique_ptr<GpsDevice> Open(EventRef newData, EventRef stateChange);
    ~GpsDevice();  // closes the device and joins the driver's thread
    GpsDevice(const GpsDevice&) = delete;
    GpsDevice& operator=(const GpsDevice&) = delete;

    // The latest fix when it is not older than maxAgeMs (platform clock); false otherwise.
    [[nodiscard]] bool GetPosition(GpsPosition& position, uint32_t maxAgeMs);
    // kGpsDeviceOn while gpsd reports an active receiver, else 0.
    int GetDeviceState();
    // Fixes received so far (tests).
    uint64_t FixCount();

private:
    struct Impl;
    explicit GpsDevice(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace plat::device
