#pragma once
// A local date and time. Texts are narrow and day first.
#include <cstdint>
#include <string>

#include "platform/device/local_time.h"

class CDateTime {
public:
    CDateTime() = default;  // 01/01/1970 00:00:00.000

    // The device's local time.
    static CDateTime Now();
    // From a system time record (the weekday is dropped).
    static CDateTime FromSystemTime(const plat::device::SystemTime& time);
    void Assign(const CDateTime& other) { *this = other; }

    // Seconds since 01/01/1970 00:00:00 of the fields as they are: the local time is counted as if
    // it were UTC. A date before 1970 gives a huge number (the difference is taken unsigned); fields
    // that name no valid date give 0.
    uint64_t ToEpochSeconds() const;

    std::string ToString() const;           // "dd/mm/yyyy hh:mm:ss"
    std::string ToDateString() const;       // "dd/mm/yyyy"
    std::string ToTimeString() const;       // "hh:mm:ss"
    std::string ToShortTimeString() const;  // "hh:mm"

    uint8_t day = 1;
    uint8_t month = 1;
    uint16_t year = 1970;
    uint8_t hour = 0;
    uint8_t minute = 0;
    uint8_t second = 0;
    uint16_t millisecond = 0;
};
