/*
 * Exercises the values kept in the text profile of the device root, and the local clock. Each
 * profile test creates a TempRoot first, then writes the profile either directly as a file or
 * through SetProfileValue, and reads it back through the typed queries. The queries report success
 * as a bool and put the value in an output argument, so several tests fill that argument
 * beforehand to show that a failed query leaves it as it was.
 */
#include "platform/device/profile.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/device/device_info.h"
#include "platform/device/local_time.h"
#include "testing/support/temp_root.h"

namespace dev = plat::device;

namespace {

TEST(DeviceProfile, ReadsTheProfileFile) {
    velmo::test::TempRoot root;
    // The temporary stream is closed at the end of this statement, so the whole text is on disk
    // before the first query. The lines mix a comment, a blank line, spaces around '=', a CR LF
    // ending and a line without '='.
    std::ofstream(root.Path() + "/device.profile") << "# a test device\n"
                                                      "\n"
                                                      "oem_info = HTC Touch\r\n"
                                                      "platform_manufacturer=HTC\n"
                                                      "not a line\n"
                                                      "trust_level=1\n";
    WString text;
    EXPECT_TRUE(dev::QueryOemInfo(text));
    EXPECT_EQ(text, u"HTC Touch");
    EXPECT_TRUE(dev::QueryPlatformManufacturer(text));
    EXPECT_EQ(text, u"HTC");
    EXPECT_EQ(dev::QueryTrustLevel(), dev::kTrustNormal);
    EXPECT_FALSE(dev::GetProfileValue("not a line"));
}

TEST(DeviceProfile, MissingValues) {
    velmo::test::TempRoot root;
    WString text = u"unchanged";
    EXPECT_FALSE(dev::QueryOemInfo(text));
    EXPECT_FALSE(dev::QueryPlatformManufacturer(text));
    EXPECT_EQ(text, u"unchanged");
    // A missing trust level gives full trust, while one that is present but unreadable gives none.
    EXPECT_EQ(dev::QueryTrustLevel(), dev::kTrustFull);
}

TEST(DeviceProfile, SetValueRewritesTheFileAndKeepsOthers) {
    velmo::test::TempRoot root;
    ASSERT_TRUE(dev::SetProfileValue(dev::kOemInfoKey, "Model \xC3\xA9"));
    ASSERT_TRUE(dev::SetProfileValue(dev::kTrustLevelKey, "0"));
    ASSERT_TRUE(dev::SetProfileValue(dev::kOemInfoKey, "Other"));
    WString text;
    EXPECT_TRUE(dev::QueryOemInfo(text));
    EXPECT_EQ(text, u"Other");
    EXPECT_EQ(dev::QueryTrustLevel(), dev::kTrustNone);

    ASSERT_TRUE(dev::SetProfileValue(dev::kOemInfoKey, std::nullopt));
    EXPECT_FALSE(dev::QueryOemInfo(text));
    // Removing one key must leave the lines of the others in place.
    EXPECT_EQ(dev::GetProfileValue(dev::kTrustLevelKey), "0");

    ASSERT_TRUE(dev::SetProfileValue(dev::kPlatformManufacturerKey, "\xC3\xA9t\xC3\xA9"));
    EXPECT_TRUE(dev::QueryPlatformManufacturer(text));
    // The profile holds UTF-8 and the query returns UTF-16: five bytes written, three code units
    // read.
    EXPECT_EQ(text, u"\u00E9t\u00E9");
}

TEST(DeviceProfile, RefusesTextThatWouldBreakTheFile) {
    velmo::test::TempRoot root;
    EXPECT_FALSE(dev::SetProfileValue("a=b", "x"));
    EXPECT_FALSE(dev::SetProfileValue("", "x"));
    // A line break inside a value would start a second profile line; the trust_level lookup below
    // proves that none was added.
    EXPECT_FALSE(dev::SetProfileValue("oem_info", "one\ntrust_level=2"));
    EXPECT_FALSE(dev::GetProfileValue("trust_level"));
}

TEST(DeviceProfile, UnreadableTrustLevelIsNotTrusted) {
    velmo::test::TempRoot root;
    ASSERT_TRUE(dev::SetProfileValue(dev::kTrustLevelKey, "2x"));
    EXPECT_EQ(dev::QueryTrustLevel(), dev::kTrustNone);
}

TEST(DeviceProfile, FreeDiskSpaceIsTheProfilesWhenSet) {
    velmo::test::TempRoot root;
    uint64_t available = 0;
    EXPECT_TRUE(dev::QueryFreeDiskSpace(u"\\f.bin", available));  // the file system's
    EXPECT_GT(available, 0u);
    const struct {
        // 6000000000 does not fit in 32 bits, so a truncated result would show. The failing rows
        // expect the preset 1.
        const char* value;
        bool ok;
        uint64_t available;
    } cases[] = {{"0", true, 0}, {"6000000000", true, 6000000000u}, {"12x", false, 1}, {"", false, 1}};
    for (const auto& c : cases) {
        ASSERT_TRUE(dev::SetProfileValue(dev::kFreeDiskSpaceKey, c.value));
        available = 1;
        EXPECT_EQ(dev::QueryFreeDiskSpace(u"\\f.bin", available), c.ok) << c.value;
        EXPECT_EQ(available, c.available) << c.value;
    }
}

TEST(DeviceClock, LocalTimeFollowsTheTimeZone) {
    // Two zones 12 hours apart give hours 12 apart (modulo the day), whatever the time is now.
    ::setenv("TZ", "UTC0", 1);
    const dev::SystemTime utc = dev::GetLocalTime();
    ::setenv("TZ", "XXX-12", 1);
    const dev::SystemTime east = dev::GetLocalTime();
    ::unsetenv("TZ");
    // The minute may turn between the two readings, as from 10:59 to 23:00, and then the hours
    // need not be 12 apart. With equal minutes, 15 in UTC must give (15 + 12) % 24 = 3.
    if (utc.minute == east.minute) {
        EXPECT_EQ((utc.hour + 12) % 24, east.hour);
    }
    EXPECT_GE(utc.year, 2024);
    EXPECT_LE(utc.milliseconds, 999);
}

}  // namespace
