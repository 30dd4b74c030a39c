/*
 * Checks CSettings through what it leaves in the registry and what a later start makes of it. The
 * usual path is a Start(), a change made through the setters or directly in the registry, and then
 * another Start() on the same root. Members and stored values are checked separately, because they
 * may differ: a rejected value is replaced in memory yet stays in the registry.
 */
#include "app/settings.h"

#include "app/device_quirks.h"
#include "app/tests/settings_fixture.h"
#include "platform/device/profile.h"

namespace {

using namespace settings_test;

TEST_F(SettingsTest, FirstStartWritesEveryDefaultAndTheNextStartReadsThem) {
    // The serial number has 17 digits and the IMEI expected below is its first 15:
    // 35693803123456789 gives 356938031234567. It must be in the profile before the first start.
    ASSERT_TRUE(plat::device::SetProfileValue(plat::device::kSerialNumberKey, "35693803123456789"));
    {
        auto settings = Start();
        EXPECT_EQ(settings->speakerVolume, 20);
        EXPECT_EQ(settings->FAFCount, 100000);
        EXPECT_TRUE(settings->autostart);
        EXPECT_FALSE(settings->earpieceEnabled);
        EXPECT_TRUE(settings->contactsSupport);
        EXPECT_FALSE(settings->firstRun);
        EXPECT_EQ(settings->distribution, u"1");
        EXPECT_EQ(settings->sessionOption, u"1");
        EXPECT_EQ(settings->imei, u"356938031234567");
        EXPECT_EQ(settings->db2ndHostName, settings->dbHostName);
        EXPECT_TRUE(settings->activeSyncAllowed);
        EXPECT_EQ(settings->GetAppPath(), u"\\Program Files\\Velmo\\");
        EXPECT_EQ(settings->HotspotDataFolder(), u"\\Program Files\\Velmo\\WISPr\\");
    }
    // The type of each value is checked too, as the numbers are read back as DWORDs. The headset
    // default is not fixed: it follows the quirk flag of the device the test runs on.
    const struct {
        const char16_t* name;
        uint32_t value;
    } dwords[] = {
        {u"SpeakVolume", 20},    {u"FAFCount", 100000},
        {u"Autostart", 1},       {u"EarpieceEnabled", 0},
        {u"ContactsSupport", 1}, {u"JoystickAction", 0},
        {u"AddOnsViewStyle", 0}, {u"BTHeadsetStatus", (GetDeviceQuirks() & QUIRK_BT_HEADSET_DEFAULT) ? 1u : 0u}};
    for (const auto& expected : dwords) {
        // A start value that no row expects, so a read that leaves it untouched cannot pass for a
        // match.
        uint32_t value = 0xDEAD;
        // The failure label is the first three characters of the name, so a name added to the
        // table needs at least three.
        EXPECT_TRUE(ReadDword(kSettingsKey, expected.name, value)) << std::string(expected.name, expected.name + 3);
        EXPECT_EQ(value, expected.value);
    }
    CRegistryKey key;
    ASSERT_TRUE(key.Open(HKEY_LOCAL_MACHINE, kSettingsKey));
    for (const char16_t* url : {u"DBHostName", u"InvitationUrl", u"DB2ndHostName", u"EventHostName"}) {
        WString text;
        EXPECT_TRUE(key.QueryString(url, text));
        EXPECT_TRUE(text.starts_with(u"http://"));
    }
    // These are not stored at the first start, even though distribution, imei and firstRun already
    // have values in memory.
    for (const char16_t* absent : {u"Distribution", u"IMEI", u"FirstRun", u"User", u"CryptKey"})
        EXPECT_FALSE(key.ValueExists(absent));
    uint32_t value = 0;
    EXPECT_TRUE(ReadDword(u"\\SOFTWARE\\Velmo\\ConnectionManager", u"ActiveSyncAllowed", value));
    EXPECT_EQ(value, 1u);

    // The user's own values are read back as stored.
    EXPECT_TRUE(key.SetDWORD(u"SpeakVolume", 65));
    // A small value well away from the default of 100000, so the second start cannot pass by
    // falling back to the default.
    EXPECT_TRUE(key.SetDWORD(u"FAFCount", 3));
    EXPECT_TRUE(key.SetDWORD(u"Autostart", 0));
    EXPECT_TRUE(key.SetDWORD(u"FirstRun", 1));
    EXPECT_TRUE(key.SetString(u"InvitationUrl", u"http://127.0.0.1:8080/app"));
    // A stored IMEI of 15 digits wins over the serial number, which would have given
    // 356938031234567.
    EXPECT_TRUE(key.SetString(u"IMEI", u"111112222233333"));
    auto settings = Start();
    EXPECT_EQ(settings->speakerVolume, 65);
    EXPECT_EQ(settings->FAFCount, 3);
    EXPECT_FALSE(settings->autostart);
    EXPECT_TRUE(settings->firstRun);
    EXPECT_EQ(settings->invitationUrl, u"http://127.0.0.1:8080/app");
    EXPECT_EQ(settings->imei, u"111112222233333");
}

TEST_F(SettingsTest, ValuesOutsideTheirRangeAndShortImei) {
    // FirstRun counts as set for 1 but not for 2, so it is not a plain test for nonzero.
    WriteDword(kSettingsKey, u"FirstRun", 2);
    WriteDword(kSettingsKey, u"JoystickAction", 7);
    CRegistryKey key;
    ASSERT_TRUE(key.Open(HKEY_LOCAL_MACHINE, kSettingsKey));
    // Fourteen digits, one short of a full IMEI, so the stored text is not used and the zeros
    // below take its place.
    EXPECT_TRUE(key.SetString(u"IMEI", u"12345678901234"));
    auto settings = Start();
    EXPECT_FALSE(settings->firstRun);
    EXPECT_EQ(settings->joystickAction, 0);
    uint32_t value = 0;
    EXPECT_TRUE(ReadDword(kSettingsKey, u"JoystickAction", value));
    EXPECT_EQ(value, 7u);                           // kept until the user chooses
    EXPECT_EQ(settings->imei, u"000000000000000");  // the device has no phone line here

    // The setter refuses 5 and leaves the member at 0; 1 is accepted and replaces the 7 that was
    // still stored.
    settings->SetJoystickAction(5);
    EXPECT_EQ(settings->joystickAction, 0);
    settings->SetJoystickAction(1);
    EXPECT_TRUE(ReadDword(kSettingsKey, u"JoystickAction", value));
    EXPECT_EQ(value, 1u);
}

TEST_F(SettingsTest, ChangesReachTheCallbackOnlyAfterAWrite) {
    auto settings = Start();
    RecordingCallback callback;
    settings->SetCallback(&callback);
    settings->SetBTHeadsetStatus(true);
    settings->SetEarpieceEnabled(true);
    settings->SetContactsSupport(false);
    // One event per setter, in call order, and already there when the setters return, as nothing
    // waits for them here.
    EXPECT_EQ(callback.events, (std::vector<std::string>{"bt:1", "earpiece:1", "contacts:0"}));
    uint32_t value = 9;
    EXPECT_TRUE(ReadDword(kSettingsKey, u"EarpieceEnabled", value));
    EXPECT_EQ(value, 1u);
    // The first object is still alive here, so the setters must have stored the values at once and
    // not on destruction.
    auto again = Start();
    EXPECT_TRUE(again->btHeadset);
    EXPECT_TRUE(again->earpieceEnabled);
    EXPECT_FALSE(again->contactsSupport);

    // Without an open settings key the member changes and nothing is reported.
    CSettings unloaded(TestServices());
    unloaded.SetCallback(&callback);
    callback.events.clear();
    unloaded.SetBTHeadsetStatus(true);
    EXPECT_TRUE(unloaded.btHeadset);
    EXPECT_TRUE(callback.events.empty());
}

TEST_F(SettingsTest, CryptKeyIsASettingWithTheBuiltInDefault) {
    // The returned object is destroyed at the end of the statement; only the key text recorded
    // while it started matters here.
    Start();
    EXPECT_EQ(CryptKeys::lastKey, kDefaultCryptKey);
    CRegistryKey key;
    ASSERT_TRUE(key.Open(HKEY_LOCAL_MACHINE, kSettingsKey));
    EXPECT_TRUE(key.SetString(u"CryptKey", u"another key"));
    Start();
    EXPECT_EQ(CryptKeys::lastKey, "another key");
}

TEST_F(SettingsTest, ModifiedNumbersKeepOneEntryPerContactNumber) {
    {
        auto settings = Start();
        settings->SetModifiedNumber(u"+49 170 1", u"01701");
        // The same contact number again: 001701 replaces 01701 and no second entry is made.
        settings->SetModifiedNumber(u"+49 170 1", u"001701");
        // Another contact number with the same modified number. Both entries stay, which makes the
        // search by modified number below ambiguous.
        settings->SetModifiedNumber(u"+49 170 2", u"001701");
    }
    // The first object is gone by now, so the lookups work on entries loaded from the registry.
    auto settings = Start();
    WString found;
    EXPECT_TRUE(settings->FindModifiedNumber(u"+49 170 1", found));
    EXPECT_EQ(found, u"001701");
    EXPECT_TRUE(settings->FindContactNumber(u"001701", found));
    EXPECT_EQ(found, u"+49 170 1");  // the first one loaded
    EXPECT_FALSE(settings->FindModifiedNumber(u"+49 170 3", found));
}

}  // namespace
