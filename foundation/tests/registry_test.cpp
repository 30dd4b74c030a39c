/*
 * Exercises a registry key class and the free helper functions beside it: how text, numbers and
 * binary data are stored, how much can be read back, and what a closed key refuses. Data is often
 * written by one route and read by another, such as raw stored bytes, a different spelling of the
 * path or a helper function, so the two routes check each other. Keys and values that one test
 * creates are not meant to be seen by the next, and several tests begin by expecting something to
 * be absent.
 */
#include "foundation/registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "testing/support/temp_root.h"

namespace {

// Tests also reach this key as software\velmo and Software\VELMO, so neither the leading backslash
// nor the letter case matters in a path.
constexpr const char16_t* kSettings = u"\\SOFTWARE\\Velmo";

// GoogleTest builds a new fixture object for each test, so root_ is set up before the body runs
// and torn down after it.
class RegistryKeyTest : public ::testing::Test {
protected:
    velmo::test::TempRoot root_;
};

// The raw stored bytes of a value, read past CRegistryKey.
std::string StoredBytes(HKEY root, WStringView subkey, WStringView name) {
    // The two failure texts differ from any bytes expected here, so a failed comparison shows
    // whether the key or the value was absent.
    HKEY key = nullptr;
    if (plat::reg::OpenKey(root, subkey, &key) != plat::reg::ERROR_SUCCESS) return "<no key>";
    // Twice the 4096 bytes that QueryString accepts, so the limit of the class is not mistaken for
    // a limit of this helper.
    uint8_t buffer[8192];
    uint32_t size = sizeof buffer;
    // size goes in as the buffer's capacity and comes out as the number of bytes stored. The
    // result is kept in rc so that the key is closed on success and failure alike.
    long rc = plat::reg::QueryValue(key, name, nullptr, buffer, &size);
    plat::reg::CloseKey(key);
    return rc == plat::reg::ERROR_SUCCESS ? std::string(reinterpret_cast<char*>(buffer), size) : "<no value>";
}

TEST_F(RegistryKeyTest, StringsAreStoredWithoutTerminatorAndReadBack) {
    CRegistryKey key;
    ASSERT_TRUE(key.Create(HKEY_LOCAL_MACHINE, kSettings));
    ASSERT_TRUE(key.SetString(u"Nick", u"Zoë"));
    // Three UTF-16 units, low byte first: 5A 00, 6F 00, EB 00. The explicit length 6 is needed
    // because the literal holds zeros, and it also proves that no terminating pair was stored.
    EXPECT_EQ(std::string("Z\0o\0\xEB\0", 6), StoredBytes(HKEY_LOCAL_MACHINE, kSettings, u"Nick"));
    WString text;
    ASSERT_TRUE(key.QueryString(u"Nick", text));
    EXPECT_EQ(u"Zoë", text);
    EXPECT_EQ(u"Zoë", GetRegistryString(u"software\\velmo", u"NICK"));
    // The narrow helper gives one byte per character, so ë comes back as EB alone.
    EXPECT_EQ(std::string("Zo\xEB"), GetRegistryStringA(kSettings, u"Nick"));

    // The text ends at the first zero character; an odd last byte is dropped.
    const char withZero[] = "A\0B\0\0\0C\0D";
    // Subtracting 1 drops the literal's own terminator and leaves 9 bytes: the units A, B, zero
    // and C, then a lone D. Reading stops at the third unit and yields AB.
    ASSERT_TRUE(key.SetBinary(u"Raw", withZero, sizeof withZero - 1));
    ASSERT_TRUE(key.QueryString(u"Raw", text));
    EXPECT_EQ(u"AB", text);

    // Up to 4096 bytes are read; larger values fail.
    ASSERT_TRUE(key.SetString(u"Full", WString(2048, u'x')));
    // 2048 characters take 4096 bytes and just fit; 2049 take 4098 and are refused outright, not
    // cut short.
    ASSERT_TRUE(key.QueryString(u"Full", text));
    EXPECT_EQ(2048u, text.size());
    ASSERT_TRUE(key.SetString(u"Over", WString(2049, u'x')));
    EXPECT_FALSE(key.QueryString(u"Over", text));

    EXPECT_TRUE(key.SetString(u"Empty", u""));
    ASSERT_TRUE(key.QueryString(u"Empty", text));
    EXPECT_EQ(u"", text);
}

TEST_F(RegistryKeyTest, MissingValuesGiveTheDefaults) {
    // Through this helper a stored 0xFFFFFFFF looks the same as a missing value. ReadRegistryDWORD
    // reports success separately, so it can tell them apart.
    EXPECT_EQ(0xFFFFFFFFu, GetRegistryDWORD(u"\\SOFTWARE\\Absent", u"Port"));  // no key
    // Creates the key under another value name, so the next lookup fails at the value and not at
    // the key.
    ASSERT_TRUE(WriteRegistryDWORD(kSettings, u"Other", 1));
    EXPECT_EQ(0xFFFFFFFFu, GetRegistryDWORD(kSettings, u"Port"));  // no value
    uint32_t value = 7;
    EXPECT_FALSE(ReadRegistryDWORD(kSettings, u"Port", value));
    // A failed read leaves the caller's variable as it was, which lets callers preset a default.
    EXPECT_EQ(7u, value);
    EXPECT_EQ(u"", GetRegistryString(kSettings, u"Port"));
    EXPECT_EQ("", GetRegistryStringA(u"\\SOFTWARE\\Absent", u"Port"));
}

TEST_F(RegistryKeyTest, WritersCreateTheKey) {
    EXPECT_FALSE(CRegistryKey::KeyExists(HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\Velmo\\CANEC"));
    // This one write has to create the key as well as the value, since the check above found no
    // key.
    ASSERT_TRUE(WriteRegistryDWORD(u"\\SOFTWARE\\Velmo\\CANEC", u"Delay", 0x12345678));
    EXPECT_TRUE(CRegistryKey::KeyExists(HKEY_LOCAL_MACHINE, u"\\software\\velmo\\canec"));
    EXPECT_EQ(0x12345678u, GetRegistryDWORD(u"\\SOFTWARE\\Velmo\\CANEC", u"delay"));

    ASSERT_TRUE(WriteRegistryString(kSettings, u"LangUI", u"RU"));
    EXPECT_EQ(u"RU", GetRegistryString(kSettings, u"LangUI"));
    ASSERT_TRUE(WriteRegistryStringAt(HKEY_CURRENT_USER, u"\\ControlPanel\\Home", u"Scheme", u"velmo.home.xml"));
    CRegistryKey home;
    // Opened without the leading backslash that the writer used; both spellings reach the same
    // key.
    ASSERT_TRUE(home.Open(HKEY_CURRENT_USER, u"ControlPanel\\Home"));
    WString scheme;
    ASSERT_TRUE(home.QueryString(u"Scheme", scheme));
    EXPECT_EQ(u"velmo.home.xml", scheme);
    EXPECT_EQ(u"", GetRegistryString(u"\\ControlPanel\\Home", u"Scheme"));  // the helpers read HKLM
}

TEST_F(RegistryKeyTest, DwordsAreReadWhateverTheirType) {
    CRegistryKey key;
    ASSERT_TRUE(key.Create(HKEY_LOCAL_MACHINE, kSettings));
    ASSERT_TRUE(key.SetDWORD(u"D", 0xA1B2C3D4));
    EXPECT_EQ(std::string("\xD4\xC3\xB2\xA1", 4), StoredBytes(HKEY_LOCAL_MACHINE, kSettings, u"D"));
    // Binary values of up to four bytes are accepted as numbers, lowest byte first: 05 06 gives
    // 0x0605 with the upper half zero. Five bytes cannot fit and are refused.
    struct Case {
        const char* bytes;
        uint32_t size;
        bool ok;
        uint32_t value;
    } cases[] = {
        {"\x01\x02\x03\x04", 4, true, 0x04030201},
        {"\x05\x06", 2, true, 0x0605},
        {"\x01\x02\x03\x04\x05", 5, false, 0},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(key.SetBinary(u"B", c.bytes, c.size));
        uint32_t value = 0;
        EXPECT_EQ(c.ok, key.QueryDWORD(u"B", value)) << c.size;
        if (c.ok) {
            EXPECT_EQ(c.value, value);
        }
    }
}

TEST_F(RegistryKeyTest, QueryBinaryGivesTheExactValueOrNull) {
    CRegistryKey key;
    ASSERT_TRUE(key.Create(HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\Velmo\\History"));
    std::vector<uint8_t> record(1000);
    // The bytes wrap at 256, so i = 37 gives 259 - 256 = 3. Zeros recur at i = 0, 256, 512 and
    // 768, so a read that stopped at a zero byte would be noticed.
    for (size_t i = 0; i < record.size(); ++i) record[i] = uint8_t(i * 7);
    ASSERT_TRUE(key.SetBinary(u"1236085509", record.data(), uint32_t(record.size())));
    ASSERT_TRUE(key.SetBinary(u"Empty", nullptr, 0));

    // Starts at a wrong size, so the comparison below holds only if the call sets it to 1000.
    uint32_t size = 99;
    uint8_t* data = key.QueryBinary(u"1236085509", size);
    ASSERT_NE(nullptr, data);
    EXPECT_EQ(record, std::vector<uint8_t>(data, data + size));
    // The caller owns the returned buffer and hands it back here; the comparison above worked on a
    // copy.
    CRegistryKey::FreeValueBuffer(data);

    // Null covers both an empty and a missing value; only ValueExists distinguishes them.
    EXPECT_EQ(nullptr, key.QueryBinary(u"Empty", size));
    EXPECT_EQ(nullptr, key.QueryBinary(u"Missing", size));
    EXPECT_TRUE(key.ValueExists(u"Empty"));
    EXPECT_TRUE(key.DeleteValue(u"empty"));
    EXPECT_FALSE(key.ValueExists(u"Empty"));
    EXPECT_FALSE(key.DeleteValue(u"Empty"));
}

TEST_F(RegistryKeyTest, EnumValueListsEveryValueOnceEvenPastOversizedOnes) {
    CRegistryKey key;
    ASSERT_TRUE(key.Create(HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\Velmo\\WISPr"));
    const std::string longName(300, 'n');
    struct Stored {
        WString name;
        uint32_t type;
        std::string data;
    };
    // The order matters: enumeration is expected to return values in the order they were written,
    // with index 0 first. LastPID holds 60001, which is 0xEA61 and so is stored as 61 EA 00 00.
    const std::vector<Stored> stored = {
        {u"60001", REG_BINARY, std::string(260, 'a')},  // exactly at the limit
        {u"60002", REG_BINARY, std::string(261, 'b')},  // one byte over
        {u"LastPID", REG_DWORD, std::string("\x61\xEA\0\0", 4)},
        {WString(longName.begin(), longName.end()), REG_BINARY, "long name"},
        {WString(259, u'm'), REG_SZ, std::string(2000, 'c')},
        {u"60003", REG_BINARY, "after"},
    };
    for (const Stored& s : stored) {
        // Half as many characters as bytes, since each takes two: 1000 characters make the 2000
        // bytes expected. Their content is never compared, because the value is over the 260-byte
        // limit.
        bool ok = s.type == REG_DWORD ? key.SetDWORD(s.name, 60001)
                  : s.type == REG_SZ  ? key.SetString(s.name, WString(s.data.size() / 2, u'c'))
                                      : key.SetBinary(s.name, s.data.data(), uint32_t(s.data.size()));
        ASSERT_TRUE(ok);
    }
    uint32_t index = 0;
    WString name;
    uint32_t type = 0, size = 0;
    std::string data;
    for (const Stored& s : stored) {
        ASSERT_TRUE(key.EnumValue(index, name, type, data, &size)) << index;
        EXPECT_EQ(s.name, name) << index;
        EXPECT_EQ(s.type, type) << index;
        EXPECT_EQ(uint32_t(s.data.size()), size) << index;
        // A value over 260 bytes still counts as a successful step: name, type and true size are
        // filled in and only the data is empty. Stopping there would hide the entries behind it.
        EXPECT_EQ(size <= 260 ? s.data : std::string(), data) << index;
        ++index;
    }
    EXPECT_FALSE(key.EnumValue(index, name, type, data));
    EXPECT_FALSE(key.EnumValue(index + 5, name, type, data));
}

TEST_F(RegistryKeyTest, ClosedKeysRefuseEveryValueOperation) {
    CRegistryKey key;
    ASSERT_TRUE(key.Create(HKEY_LOCAL_MACHINE, kSettings));
    ASSERT_TRUE(key.SetDWORD(u"Kept", 1));
    // A failing open still closes the key that was open.
    EXPECT_FALSE(key.Open(HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\Absent"));
    EXPECT_FALSE(key.IsOpen());
    EXPECT_FALSE(CRegistryKey::KeyExists(HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\Absent"));  // not created

    uint32_t dword = 0, size = 0, type = 0;
    WString text;
    std::string data;
    EXPECT_FALSE(key.ValueExists(u"Kept"));
    EXPECT_FALSE(key.QueryDWORD(u"Kept", dword));
    EXPECT_FALSE(key.QueryString(u"Kept", text));
    EXPECT_EQ(nullptr, key.QueryBinary(u"Kept", size));
    // These refused writes are checked again after reopening, where the name New must not exist.
    EXPECT_FALSE(key.SetDWORD(u"New", 1));
    EXPECT_FALSE(key.SetString(u"New", u"x"));
    EXPECT_FALSE(key.SetBinary(u"New", "x", 1));
    EXPECT_FALSE(key.DeleteValue(u"Kept"));
    EXPECT_FALSE(key.EnumValue(0, text, type, data));
    EXPECT_FALSE(key.Flush());

    // Reopened under another spelling, the value is still there and nothing else was written.
    ASSERT_TRUE(key.OpenOrCreate(HKEY_LOCAL_MACHINE, u"Software\\VELMO", false));
    EXPECT_TRUE(key.ValueExists(u"kept"));
    EXPECT_FALSE(key.ValueExists(u"New"));
    EXPECT_TRUE(key.Flush());
    EXPECT_TRUE(FlushSettingsKey());

    // Keys and their subkeys are deleted together.
    ASSERT_TRUE(key.OpenOrCreate(HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\Velmo\\ConnectionManager\\Group", true));
    EXPECT_TRUE(CRegistryKey::DeleteKey(HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\Velmo\\ConnectionManager"));
    EXPECT_FALSE(CRegistryKey::KeyExists(HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\Velmo\\ConnectionManager\\Group"));
    EXPECT_FALSE(CRegistryKey::DeleteKey(HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\Velmo\\ConnectionManager"));
    EXPECT_FALSE(key.SetDWORD(u"x", 1));  // its key is gone
}

TEST_F(RegistryKeyTest, SoundProfileIsRecorded) {
    // With nothing recorded yet the profile reads as empty text; each later call replaces the name
    // before it.
    EXPECT_EQ(u"", GetActiveSoundProfile());
    SetActiveSoundProfile(u"Silent");
    EXPECT_EQ(u"Silent", GetActiveSoundProfile());
    SetActiveSoundProfile(u"Normal");
    EXPECT_EQ(u"Normal", GetActiveSoundProfile());
}

}  // namespace
