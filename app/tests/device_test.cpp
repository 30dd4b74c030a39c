/*
 * Checks the helpers that adapt the program to the device: the quirk word and HTC class derived
 * from model texts, size and text formatting, and state read from the device profile and the
 * registry. Pure functions are run over tables, while tests that touch device state first create a
 * TempRoot and then write the values the helper should read. Results kept between calls belong to
 * that root, so a test that needs a different device needs a new one.
 */
#include <gtest/gtest.h>

#include "app/device_quirks.h"
#include "app/device_utils.h"
#include "foundation/registry.h"
#include "platform/device/input.h"
#include "platform/device/profile.h"
#include "testing/support/temp_root.h"

namespace {

namespace dev = plat::device;

TEST(DeviceQuirks, WordForEachModel) {
    // The word is a set of bits, and one model can collect several: "Kaiser" gets 0x100 and 0x80,
    // hence 0x180. Matching respects case ("toshiba" gets nothing), and two ASUS models are
    // exceptions to the 0x1000 that other ASUS names get.
    const struct {
        const char16_t* oem;
        const char16_t* manufacturer;
        TDeviceQuirks quirks;
    } cases[] = {
        {u"Moto A4500", u"", 0x9},
        {u"TOSHIBA", u"", 0x5},
        {u"TOSHIBA G500", u"", 0x5},
        {u"i-mate SP5", u"", 0x101},  // also an HTC-made device by its name
        {u"HTC_S710", u"", 0x101},
        {u"HTC-S620", u"", 0x101},
        {u"MTeoR", u"", 0x101},
        {u"ATHE100", u"", 0x21},
        {u"Amoi Electronics CO.,LTD", u"", 0x2},
        {u"SGH-i600", u"", 0x10},
        {u"HP iPAQ 510 Voice Messenger", u"", 0x40},
        {u"HP iPAQ 512 Voice Messenger", u"", 0x40},
        {u"HP iPAQ 514 Voice Messenger", u"", 0x40},
        {u"SGH-i200", u"", 0x80},
        {u"Kaiser", u"", 0x180},
        {u"Wizard", u"HTC", 0x100},
        {u"SGH-i780", u"", 0x200},
        {u"GT-I8000", u"", 0x2880},
        {u"GT-B7610", u"", 0x2880},
        {u"GT-B7300", u"", 0x2880},
        {u"GT-B7330", u"", 0x2880},
        {u"ASUS P565", u"", 0x1000},
        {u"ASUS M123", u"", 0x1000},
        {u"ASUS M930", u"", 0},
        {u"ASUS M530", u"", 0},
        {u"toshiba", u"", 0},
        {u"Unknown Phone", u"Acme", 0},
    };
    for (const auto& c : cases) {
        // The narrow string made from the first five characters labels a failure. "MTeoR" is
        // exactly that long, so a shorter model name in the table would be read past its end.
        EXPECT_EQ(ComputeDeviceQuirks(c.oem, c.manufacturer), c.quirks) << std::string(c.oem, c.oem + 5);
        EXPECT_EQ(ComputeDeviceQuirks(c.oem, c.manufacturer) & 0x400, 0);
    }
}

TEST(DeviceQuirks, HtcClass) {
    // Code names need exactly three digits after the letters: "NEON300" is class 2, while
    // "NEON3000" and "DIAMABC" are 0. Case does not matter here, as "niki200" shows.
    const struct {
        const char16_t* oem;
        int htcClass;
    } cases[] = {
        {u"NIKI100", 2},   {u"niki200", 2},      {u"NEON300", 2},        {u"NEON3000", 0},
        {u"DIAM100", 2},   {u"DIAMABC", 0},      {u"Hermes TyTN II", 2}, {u"WIZA200", 1},
        {u"Qtek 9100", 1}, {u"T-Mobile MDA", 1}, {u"TRINITY", 1},        {u"Palm Treo", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ComputeHtcDeviceClass(c.oem, u""), c.htcClass) << std::string(c.oem, c.oem + 4);
}

TEST(DeviceQuirks, ComputedOnceWhenTheModelIsKnown) {
    velmo::test::TempRoot root;
    EXPECT_EQ(GetDeviceQuirks(), 0);  // no model text: asked again next time
    ASSERT_TRUE(dev::SetProfileValue(dev::kOemInfoKey, "GT-B7610"));
    EXPECT_EQ(GetDeviceQuirks(), 0x2880);
    // A word worked out from a known model is kept, so this change has no effect; reading again
    // would give 0x5.
    ASSERT_TRUE(dev::SetProfileValue(dev::kOemInfoKey, "TOSHIBA"));
    EXPECT_EQ(GetDeviceQuirks(), 0x2880);
}

// The edition and the quirk word stay with the device they were read from: a process that moves to
// a fresh device root (every test does) reads the new device's own.
TEST(DeviceQuirks, EditionAndQuirksFollowTheDeviceRoot) {
    struct Device {
        const char* platform;
        const char* oem;
        bool pocketPC;
        TDeviceQuirks quirks;
    } devices[] = {{"SmartPhone", "GT-B7610", false, 0x2880}, {"PocketPC", "Palm Treo", true, 0}};
    for (const Device& d : devices) {
        // A new root on each pass stands for another device, so the second pass must not see what
        // was kept in the first.
        velmo::test::TempRoot root;
        ASSERT_TRUE(dev::SetProfileValue(dev::kPlatformTypeKey, d.platform));
        ASSERT_TRUE(dev::SetProfileValue(dev::kOemInfoKey, d.oem));
        EXPECT_EQ(IsPocketPC(), d.pocketPC) << d.platform;
        EXPECT_EQ(IsSmartphone(), !d.pocketPC) << d.platform;
        EXPECT_EQ(GetDeviceQuirks(), d.quirks) << d.oem;
        // Within one device both are kept: the profile is read once.
        ASSERT_TRUE(dev::SetProfileValue(dev::kPlatformTypeKey, d.pocketPC ? "SmartPhone" : "PocketPC"));
        // "TOSHIBA" would give 0x5, which neither row expects, so a second read of the profile
        // would show.
        ASSERT_TRUE(dev::SetProfileValue(dev::kOemInfoKey, "TOSHIBA"));
        EXPECT_EQ(IsPocketPC(), d.pocketPC) << d.platform;
        EXPECT_EQ(GetDeviceQuirks(), d.quirks) << d.oem;
    }
}

TEST(DeviceUtils, ByteSizeText) {
    // Stands in for the lookup of unit texts: 898 is bytes, 884 kilobytes, any other id megabytes.
    const auto unit = [](uint32_t id) {
        return id == 898 ? WString(u" B") : id == 884 ? WString(u" KB") : WString(u" MB");
    };
    // Decimals shrink as the number grows: 1536 / 1024 gives 1.50, then 10.0, then 100. From 1000
    // on there are two again, so 1024000 gives "1000.00 KB"; megabytes start at 1048576.
    const struct {
        uint32_t size;
        const char16_t* text;
    } cases[] = {{1023, u"1023 B"},   {1536, u"1.50 KB"},       {10240, u"10.0 KB"},
                 {102400, u"100 KB"}, {1024000, u"1000.00 KB"}, {1048576, u"1.00 MB"}};
    for (const auto& c : cases) {
        WString text;
        FormatByteSize(c.size, text, unit);
        EXPECT_EQ(text, c.text) << c.size;
    }
}

TEST(DeviceUtils, TextChecks) {
    // An empty text has no offending character and passes.
    EXPECT_TRUE(IsAlphanumericText(u""));
    EXPECT_TRUE(IsAlphanumericText(u"abcXYZ019"));
    EXPECT_FALSE(IsAlphanumericText(u"caf\u00e9"));
    EXPECT_FALSE(IsAlphanumericText(u"a b"));
    // 0x1F is ASCII but a control character, so only the printable check turns it down.
    EXPECT_TRUE(IsAsciiText(u"a\x1f"));
    EXPECT_FALSE(IsPrintableAsciiText(u"a\x1f"));
    EXPECT_FALSE(IsAsciiText(u"\u00e9"));
    // The limit counts the characters kept, not the dots, so the result is longer than 5. A text
    // of exactly 5 stays whole.
    EXPECT_EQ(TruncateWithEllipsis(u"abcdef", 5), u"abcde...");
    EXPECT_EQ(TruncateWithEllipsis(u"abcde", 5), u"abcde");
    WString text(u"ab");
    // Added separately because a literal passed to the constructor would end at its first null.
    text.push_back(u'\0');
    RemoveTrailingNull(text);
    // The second call finds no null at the end and must leave the "b" in place.
    RemoveTrailingNull(text);
    EXPECT_EQ(text, u"ab");
}

TEST(DeviceUtils, ImeiFromTheLineSerialNumber) {
    velmo::test::TempRoot root;
    WString imei;
    // Without a serial number the query fails, unlike one that is too short, which succeeds with
    // fifteen zeros.
    EXPECT_FALSE(QueryDeviceImei(imei));
    // Only the first 15 digits count, so the 17-digit serial loses its last two.
    const struct {
        const char* serial;
        const char16_t* imei;
    } cases[] = {{"35693803123456789", u"356938031234567"},
                 {"356938031234567", u"356938031234567"},
                 {"3569380312", u"000000000000000"}};
    for (const auto& c : cases) {
        ASSERT_TRUE(dev::SetProfileValue(dev::kSerialNumberKey, c.serial));
        ASSERT_TRUE(QueryDeviceImei(imei));
        EXPECT_EQ(imei, c.imei);
    }
}

TEST(DeviceUtils, PhoneRadioState) {
    velmo::test::TempRoot root;
    // With no Status value stored, both checks answer yes.
    EXPECT_TRUE(IsCellularAvailable());
    EXPECT_TRUE(IsPhoneRadioPresent());
    // Bit 0x20 alone decides whether the radio is present. Cellular also needs 0x8 and 0x200000 to
    // be clear, so 0x28 has a radio but no service, while 0x1000 changes nothing.
    const struct {
        uint32_t status;
        bool available, radio;
    } cases[] = {
        {0x20, true, true}, {0x0, false, false}, {0x28, false, true}, {0x200020, false, true}, {0x1020, true, true}};
    for (const auto& c : cases) {
        ASSERT_TRUE(WriteRegistryDWORD(u"System\\State\\Phone", u"Status", c.status));
        EXPECT_EQ(IsCellularAvailable(), c.available) << c.status;
        EXPECT_EQ(IsPhoneRadioPresent(), c.radio) << c.status;
    }
}

TEST(DeviceUtils, PocketPcKeypadSoundAndLock) {
    velmo::test::TempRoot root;
    // A root without a platform type counts as a Pocket PC.
    ASSERT_TRUE(IsPocketPC());
    EXPECT_FALSE(IsSmartphone());
    // Empties the record list, so that the comparison below sees only what unlocking sends.
    dev::TakeInputRecords();
    UnlockDeviceKeys();
    EXPECT_TRUE(AreDeviceKeysUnlocked());
    using R = dev::InputRecord;
    // The order is part of the check: the pair for 0x38 lies inside the pair for 0x10, which gets
    // its 0x101 last.
    EXPECT_EQ(dev::TakeInputRecords(), (std::vector<R>{{u"", 0x100, 0x70, 0},
                                                       {u"", 0x101, 0x70, 0},
                                                       {u"", 0, 500, 0},
                                                       {u"", 0x100, 0x10, 0},
                                                       {u"", 0x100, 0x38, 0},
                                                       {u"", 0x101, 0x38, 0},
                                                       {u"", 0x101, 0x10, 0}}));
    LockDeviceKeys();
    EXPECT_FALSE(AreDeviceKeysUnlocked());
    // Taking the records above also cleared them, so only the two from locking are left.
    EXPECT_EQ(dev::TakeInputRecords(), (std::vector<R>{{u"", 0x100, 0x85, 0}, {u"", 0x101, 0x85, 0}}));

    EXPECT_FALSE(IsSoundSilent());
    SetVibrateMode();
    EXPECT_TRUE(IsVibrateMode());
    // Vibrate mode counts as silent too.
    EXPECT_TRUE(IsSoundSilent());
    EXPECT_FALSE(IsDeviceLocked());
    ASSERT_TRUE(WriteRegistryDWORD(u"System\\State", u"Lock", 1));
    EXPECT_TRUE(IsDeviceLocked());
    // Volumes outside 0 to 100 are clamped, and the value actually used is returned.
    EXPECT_EQ(SetSpeakerVolume(nullptr, 130), 100);
    EXPECT_EQ(SetSpeakerVolume(nullptr, -5), 0);
}

}  // namespace
