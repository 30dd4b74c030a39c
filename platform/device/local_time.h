#pragma once
// The device's wall clock in local time (the time zone comes from TZ, as on any Linux program).
#include <cstdint>

namespace plat::device {

// A calendar time as the device's clock gives it.
struct SystemTime {
    uint16_t year = 1970;
    uint16_t month = 1;      // 1-12
    uint16_t dayOfWeek = 4;  // 0 Sunday
    uint16_t day = 1;        // 1-31
    uint16_t hour = 0;
    uint16_t minute = 0;
    uint16_t second = 0;
    uint16_t milliseconds = 0;
};

SystemTime GetLocalTime();

}  // namespace plat::device
