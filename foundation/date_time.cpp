/*
 * Takes the device's local time apart into calendar fields and turns them into seconds since 1970
 * or day-first text. Only the conversion to seconds checks the fields; the text functions print
 * them as they are.
 */
#include "foundation/date_time.h"

#include "foundation/strings.h"

namespace {

// 2000 is a leap year, 1900 is not.
bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month indexes the table, so it must be 1 to 12; ToEpochSeconds tests it before calling.
int DaysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar.
int64_t DaysFromEpoch(int64_t year, int64_t month, int64_t day) {
    // January and February count to the year before, which puts the leap day at the end of a year
    // that starts in March.
    year -= month <= 2;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    // March 1 gives 0 and January 1 gives 306.
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // A 400-year era has 146097 days. For 1970-01-01: year 1969, era 4, day 135080 of the era, and
    // 584388 + 135080 - 719468 = 0.
    return era * 146097 + dayOfEra - 719468;
}

}  // namespace

CDateTime CDateTime::Now() { return FromSystemTime(plat::device::GetLocalTime()); }

CDateTime CDateTime::FromSystemTime(const plat::device::SystemTime& time) {
    CDateTime value;
    value.day = static_cast<uint8_t>(time.day);
    value.month = static_cast<uint8_t>(time.month);
    value.year = time.year;
    value.hour = static_cast<uint8_t>(time.hour);
    value.minute = static_cast<uint8_t>(time.minute);
    value.second = static_cast<uint8_t>(time.second);
    value.millisecond = time.milliseconds;
    return value;
}

uint64_t CDateTime::ToEpochSeconds() const {
    // The device's calendar runs from 1601 to 30827 and checks every field.
    if (year < 1601 || year > 30827 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) ||
        hour > 23 || minute > 59 || second > 59 || millisecond > 999) {
        return 0;
    }
    // In 100-nanosecond units since 1601, less those of 1970, divided as unsigned numbers.
    constexpr uint64_t kFileTime1970 = 0x019DB1DED53E8000ull;
    constexpr int64_t kSeconds1601To1970 = 11644473600;
    const int64_t seconds = DaysFromEpoch(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    const uint64_t fileTime = static_cast<uint64_t>(seconds + kSeconds1601To1970) * 10000000u + millisecond * 10000u;
    // The division drops the milliseconds: 1970-01-01 00:00:01.999 gives 1. One second before 1970
    // wraps around and gives 1844674407369.
    return (fileTime - kFileTime1970) / 10000000u;
}

std::string CDateTime::ToString() const {
    // 5 March 2024, 07:08:09 gives "05/03/2024 07:08:09".
    return FormatString("%02u/%02u/%04u %02u:%02u:%02u", unsigned{day}, unsigned{month}, unsigned{year}, unsigned{hour},
                        unsigned{minute}, unsigned{second});
}

std::string CDateTime::ToDateString() const {
    return FormatString("%02u/%02u/%04u", unsigned{day}, unsigned{month}, unsigned{year});
}

std::string CDateTime::ToTimeString() const {
    return FormatString("%02u:%02u:%02u", unsigned{hour}, unsigned{minute}, unsigned{second});
}

std::string CDateTime::ToShortTimeString() const { return FormatString("%02u:%02u", unsigned{hour}, unsigned{minute}); }
