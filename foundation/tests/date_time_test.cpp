/*
 * Checks the date-time type's default value, its text forms, its count of epoch seconds and its
 * construction from the clock or a system-time record. Most inputs come from Make, which sets the
 * fields without validating them. The zone-dependent tests hold a TimeZone object, which changes
 * TZ for the whole process and puts the old state back when its scope ends.
 */
#include "foundation/date_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <chrono>
#include <ctime>
#include <string>

namespace {

// Values must fit the narrowed fields: a month of 13 passes through unchanged, while 256 would
// wrap to 0.
CDateTime Make(int day, int month, int year, int hour, int minute, int second, int ms = 0) {
    CDateTime t;
    t.day = static_cast<uint8_t>(day);
    t.month = static_cast<uint8_t>(month);
    t.year = static_cast<uint16_t>(year);
    t.hour = static_cast<uint8_t>(hour);
    t.minute = static_cast<uint8_t>(minute);
    t.second = static_cast<uint8_t>(second);
    t.millisecond = static_cast<uint16_t>(ms);
    return t;
}

// Sets TZ for the scope.
class TimeZone {
public:
    explicit TimeZone(const char* zone) {
        // The text is copied because the setenv below may invalidate getenv's pointer. had_ tells
        // an unset TZ from one set to an empty text.
        if (const char* old = std::getenv("TZ")) old_ = old, had_ = true;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~TimeZone() {
        if (had_) {
            ::setenv("TZ", old_.c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

private:
    std::string old_;
    bool had_ = false;
};

TEST(DateTime, DefaultValue) {
    const CDateTime t;
    EXPECT_EQ(t.ToString(), "01/01/1970 00:00:00");
    EXPECT_EQ(t.ToEpochSeconds(), 0u);
    EXPECT_EQ(t.millisecond, 0);
}

TEST(DateTime, Texts) {
    // Single digits show the zero padding, and a day that differs from the month shows that the
    // day comes first.
    const CDateTime t = Make(5, 3, 2009, 7, 8, 9, 500);
    EXPECT_EQ(t.ToString(), "05/03/2009 07:08:09");
    EXPECT_EQ(t.ToDateString(), "05/03/2009");
    EXPECT_EQ(t.ToTimeString(), "07:08:09");
    EXPECT_EQ(t.ToShortTimeString(), "07:08");
    CDateTime copy;
    copy.Assign(t);
    EXPECT_EQ(copy.ToString(), t.ToString());
    EXPECT_EQ(copy.millisecond, 500);
}

TEST(DateTime, EpochSecondsCountTheFieldsAsUtc) {
    struct Case {
        CDateTime time;
        // Worked example: 29 February 2024 at noon is 19782 whole days after the epoch, so 19782 *
        // 86400 + 43200 = 1709208000.
        uint64_t seconds;
    };
    // Expected values as calendar.timegm gives them for the same fields.
    const Case cases[] = {
        {Make(29, 2, 2024, 12, 0, 0), 1709208000u},
        {Make(1, 1, 1970, 0, 0, 1, 999), 1u},
        {Make(31, 12, 1999, 23, 59, 59), 946684799u},
        {Make(1, 3, 2100, 0, 0, 0), 4107542400u},          // 2100 is not a leap year
        {Make(7, 2, 2106, 6, 28, 16), 4294967296u},        // past 32 bits
        {Make(31, 12, 1969, 23, 59, 59), 1844674407369u},  // before 1970: unsigned difference
        {Make(29, 2, 2023, 0, 0, 0), 0u},                  // no such day
        {Make(1, 13, 2020, 0, 0, 0), 0u},
        {Make(1, 1, 2020, 24, 0, 0), 0u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time.ToString());
        // POSIX zone texts count westwards: XXX-5:30 is ahead of UTC and YYY+8 behind it. The same
        // count is expected in each.
        for (const char* zone : {"UTC0", "XXX-5:30", "YYY+8"}) {
            const TimeZone tz(zone);
            EXPECT_EQ(c.time.ToEpochSeconds(), c.seconds) << zone;
        }
    }
}

TEST(DateTime, NowIsLocalTime) {
    // Now gives the local fields, which ToEpochSeconds counts as UTC: the zone's offset shows.
    const struct {
        const char* zone;
        // Seconds east of UTC, the opposite sign to the TZ text: XXX-5:30 gives 19800.
        int64_t offset;
    } zones[] = {{"UTC0", 0}, {"XXX-5:30", 5 * 3600 + 1800}, {"YYY+8", -8 * 3600}};
    for (const auto& z : zones) {
        const TimeZone tz(z.zone);
        // The precise wall clock, as Now reads it: time() reads a coarse copy that can lag a tick.
        const auto wall = [] {
            return static_cast<int64_t>(std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()));
        };
        // Reading the clock on both sides of Now gives a range, so a second that turns over in
        // between does not fail the test.
        const int64_t before = wall();
        const CDateTime now = CDateTime::Now();
        const int64_t after = wall();
        const auto local = static_cast<int64_t>(now.ToEpochSeconds());
        EXPECT_GE(local, before + z.offset) << z.zone;
        EXPECT_LE(local, after + z.offset) << z.zone;
    }
}

TEST(DateTime, FromSystemTimeDropsTheWeekday) {
    plat::device::SystemTime st;
    st.year = 2010;
    st.month = 12;
    st.dayOfWeek = 3;
    st.day = 24;
    st.hour = 18;
    st.minute = 30;
    st.second = 5;
    st.milliseconds = 250;
    const CDateTime t = CDateTime::FromSystemTime(st);
    EXPECT_EQ(t.ToString(), "24/12/2010 18:30:05");
    EXPECT_EQ(t.millisecond, 250);
}

}  // namespace
