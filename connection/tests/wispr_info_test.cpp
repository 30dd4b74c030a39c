/*
 * Checks the provider store through its own calls and through what it leaves in the registry and
 * in protected storage. A record is a binary registry value named by its id, its password is a
 * protected entry named wispr- plus that id, and LastPID in the same key holds the last local id
 * issued. Tests either fill one store and load a second to see what was kept, or write raw values
 * before Load. The last test uses one store from two threads.
 */
#include "connection/wispr_info.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "foundation/registry.h"
#include "foundation/strings.h"
#include "platform/device/protected_data.h"
#include "testing/support/temp_root.h"

namespace {

constexpr WStringView kKey = u"\\SOFTWARE\\Velmo\\WISPr";

// Leaves the user name and password empty; a test that needs them sets them on the returned copy.
// The ssids text is a pattern list, not one network name.
TWISPrProvider ServerProvider(uint16_t id, std::string ssids, const char16_t* name) {
    TWISPrProvider p;
    p.id = id;
    p.name = name;
    p.ssids = std::move(ssids);
    p.text = u"desc";
    p.logo = WString(name) + u".gif";
    p.connectedLogo = WString(name) + u"c.gif";
    p.version = 3;
    p.loginFlag = 1;
    p.credentialsVersion = 1;
    p.usedFlag = 1;
    return p;
}

// Uses the one network name for name, ssids and text, and leaves both flags at their defaults,
// which the layout test expects to be stored as zero.
TWISPrProvider LocalProvider(uint16_t id, const std::string& ssid, const char16_t* user, const char16_t* password) {
    TWISPrProvider p;
    p.id = id;
    p.name = AnsiToWide(ssid);
    p.ssids = ssid;
    p.text = AnsiToWide(ssid);
    p.version = 1;
    p.userName = user;
    p.password = password;
    p.credentialsVersion = 1;
    return p;
}

// Reads the record's raw bytes without going through the store. A missing key and a missing value
// both give an empty vector, which the tests take to mean that no record is stored.
std::vector<uint8_t> StoredValue(uint16_t id) {
    CRegistryKey key;
    std::vector<uint8_t> bytes;
    if (!key.Open(HKEY_LOCAL_MACHINE, kKey)) return bytes;
    uint32_t size = 0;
    uint8_t* data = key.QueryBinary(IntToWString(id), size);
    // The bytes are copied out before the buffer is given back on the next line.
    if (data) bytes.assign(data, data + size);
    CRegistryKey::FreeValueBuffer(data);
    return bytes;
}

// Gives 0 when the key or the value is missing, which cannot be mistaken for an issued id because
// those start above 60000.
uint32_t StoredLastId() {
    CRegistryKey key;
    uint32_t value = 0;
    if (!key.Open(HKEY_LOCAL_MACHINE, kKey) || !key.QueryDWORD(u"LastPID", value)) return 0;
    return value;
}

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each test gets its own root, holding the registry file and the protected files, so no records
// carry over between tests. Stores made in a test body are destroyed before the root.
class WISPrStoreTest : public ::testing::Test {
protected:
    velmo::test::TempRoot root;
};

TEST_F(WISPrStoreTest, RecordLayoutKeepsThePasswordOutOfTheRegistry) {
    {
        CWISPrInfo store;
        store.Load();
        store.Add(LocalProvider(60001, "Cafe", u"J\u00f6rg", u"s3cret-pw"));
    }
    const std::vector<uint8_t> value = StoredValue(60001);
    // Numbers are little-endian: 0x61 0xEA is 0xEA61, or 60001. Each text is a four-byte length
    // followed by its UTF-8 bytes without a terminator, so the five bytes of the user name come
    // from four characters, one of which takes two bytes.
    const std::vector<uint8_t> expected = {
        0x61, 0xEA, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00,       // id 60001, version 1, flags, credentials version 1
        4,    0,    0,    0,    'C',  'a',  'f',  'e',        // name
        4,    0,    0,    0,    'C',  'a',  'f',  'e',        // ssids
        4,    0,    0,    0,    'C',  'a',  'f',  'e',        // text
        0,    0,    0,    0,    0,    0,    0,    0,          // both logos
        5,    0,    0,    0,    'J',  0xC3, 0xB6, 'r',  'g',  // user name, UTF-8
        0,    0,    0,    0};                                 // password field always empty
    EXPECT_EQ(value, expected);
    std::string secret;
    ASSERT_TRUE(plat::device::ReadProtectedData("wispr-60001", secret));
    EXPECT_EQ(secret, "s3cret-pw");
    EXPECT_EQ(FileText(root.Path() + "/registry.db").find("s3cret-pw"), std::string::npos);
    // The protected file must not hold the password in readable form either, though
    // ReadProtectedData returns it.
    EXPECT_EQ(FileText(root.Path() + "/protected/wispr-60001").find("s3cret-pw"), std::string::npos);

    // A second store has to join the two halves again: the user name from the registry value and
    // the password from the protected entry.
    CWISPrInfo again;
    again.Load();
    TWISPrProvider loaded;
    ASSERT_TRUE(again.FindProviderById(60001, loaded));
    EXPECT_EQ(loaded.userName, u"J\u00f6rg");
    EXPECT_EQ(loaded.password, u"s3cret-pw");
}

// The protected store refuses the new password (its file cannot be written): the record keeps no
// password anywhere, and the earlier one is gone too, so neither is stored nor handed out again.
TEST_F(WISPrStoreTest, PasswordThatCannotBeProtectedIsKeptNowhere) {
    CWISPrInfo store;
    store.Load();
    store.Add(LocalProvider(60001, "Cafe", u"jo", u"old-pw"));
    std::string secret;
    // Proves that the first password really was stored, so its absence further down is the work of
    // Replace.
    ASSERT_TRUE(plat::device::ReadProtectedData("wispr-60001", secret));

    // A directory that is not empty now occupies the .new name, so no file can be written there
    // and protecting the new password fails.
    ASSERT_TRUE(std::filesystem::create_directories(root.Path() + "/protected/wispr-60001.new/blocked"));
    store.Replace(LocalProvider(60001, "Cafe", u"jo", u"new-pw"));

    TWISPrProvider kept;
    ASSERT_TRUE(store.FindProviderById(60001, kept));
    EXPECT_EQ(kept.userName, u"jo");
    EXPECT_TRUE(kept.password.empty());
    ASSERT_NE(store.GetAt(0), nullptr);
    EXPECT_TRUE(store.GetAt(0)->password.empty());  // what the engine reports to the server
    EXPECT_FALSE(plat::device::ReadProtectedData("wispr-60001", secret));
    EXPECT_EQ(FileText(root.Path() + "/registry.db").find("new-pw"), std::string::npos);

    // Loading afresh shows that the empty password was not just the state of the first store's
    // memory.
    CWISPrInfo again;
    again.Load();
    ASSERT_TRUE(again.FindProviderById(60001, kept));
    EXPECT_TRUE(kept.password.empty());
}

TEST_F(WISPrStoreTest, PasswordStoredInTheRegistryByOlderVersionsMovesAtLoad) {
    TWISPrProvider old = ServerProvider(17, "Hot*", u"Hot");
    old.password = u"legacy";
    std::vector<uint8_t> value = CWISPrInfo::Serialize(old);
    // Serialize writes an empty password field, a four-byte zero length at the end. Cutting those
    // bytes and appending a length and six letters gives a value that carries its password in the
    // registry.
    value.resize(value.size() - 4);
    AppendLengthPrefixedUtf8(value, u"legacy");
    {
        CRegistryKey key;
        ASSERT_TRUE(key.Create(HKEY_LOCAL_MACHINE, kKey));
        ASSERT_TRUE(key.SetBinary(u"17", value.data(), static_cast<uint32_t>(value.size())));
    }
    CWISPrInfo store;
    store.Load();
    TWISPrProvider loaded;
    ASSERT_TRUE(store.FindProviderById(17, loaded));
    EXPECT_EQ(loaded.password, u"legacy");
    // Serialize leaves the password out even though old has one set, so equal bytes mean that Load
    // rewrote the value with an empty field.
    EXPECT_EQ(StoredValue(17), CWISPrInfo::Serialize(old));  // field emptied at once
    std::string secret;
    EXPECT_TRUE(plat::device::ReadProtectedData("wispr-17", secret));
    EXPECT_EQ(secret, "legacy");
}

TEST_F(WISPrStoreTest, LocalIdsCountUpWrapAndNeverRepeat) {
    {
        CWISPrInfo store;
        store.Load();
        // With no LastPID stored, numbering starts at 60001. The id is written to the registry
        // when it is issued, before a record uses it, so it is not issued again after a restart.
        EXPECT_EQ(store.NextProviderId(), 60001);
        EXPECT_EQ(StoredLastId(), 60001u);
        store.Add(LocalProvider(60000, "A", u"", u""));
        CRegistryKey key;
        ASSERT_TRUE(key.Open(HKEY_LOCAL_MACHINE, kKey));
        // Puts the counter one below the largest 16-bit number. The block then ends, so the next
        // store has to read this value at Load.
        EXPECT_TRUE(key.SetDWORD(u"LastPID", 65534));
    }
    CWISPrInfo store;
    store.Load();
    // 65534 + 1 is 65535, the last number a uint16_t can hold, so the call after this one has to
    // wrap.
    EXPECT_EQ(store.NextProviderId(), 65535);
    // 60000 is held by a record, so the wrap goes on to 60001.
    EXPECT_EQ(store.NextProviderId(), 60001);
    EXPECT_EQ(StoredLastId(), 60001u);

    CRegistryKey key;
    ASSERT_TRUE(key.Open(HKEY_LOCAL_MACHINE, kKey));
    EXPECT_TRUE(key.SetDWORD(u"LastPID", 65535));
    CWISPrInfo fresh;
    fresh.Load();
    EXPECT_EQ(fresh.NextProviderId(), 60001);  // a stored 65535 is not taken
}

TEST_F(WISPrStoreTest, SsidPatterns) {
    // Commas separate the pieces, and a piece matches anywhere in the network name, with case
    // respected. Stars do not anchor it: "Hot*" finds MyHotspot although the name starts
    // differently. A piece with nothing but stars matches no network, so such a provider cannot
    // claim every one.
    const struct {
        const char* ssids;
        const char* network;
        bool match;
    } cases[] = {
        {"*", "anything", false},     {"", "anything", false},         {"*Hot", "MyHotspot", true},
        {"Hot*", "MyHotspot", true},  {"*Hot*", "Cold", false},        {"Hot", "hot", false},
        {"Alpha,Beta", "Beta", true}, {"Alpha,Beta", "xAlphax", true}, {"Alpha,Beta", "Gamma", false},
        {"Alpha,", "Gamma", false},  // an empty piece matches no network
        {"**", "anything", false},
    };
    CWISPrInfo store;
    store.Load();
    uint16_t id = 1;
    for (const auto& c : cases) {
        // A store of its own for each pattern, left unloaded, keeps a record saved by an earlier
        // case from answering for this one.
        CWISPrInfo one;
        one.Add(ServerProvider(id, c.ssids, u"P"));
        TWISPrProvider found;
        EXPECT_EQ(one.FindProviderBySSID(c.network, found), c.match) << c.ssids << " / " << c.network;
    }
}

TEST_F(WISPrStoreTest, LocalRecordMatchesOnlyItsOwnNetworkName) {
    CWISPrInfo store;
    store.Load();
    store.Add(LocalProvider(60001, "Hotel", u"me", u"pw"));
    TWISPrProvider found;
    EXPECT_TRUE(store.FindProviderBySSID("Hotel", found));
    EXPECT_EQ(found.password, u"pw");
    // Server patterns match inside a name, but a local record needs the exact name. EvilHotel and
    // Hotel2 both contain Hotel and still must not get its password.
    for (const char* lookalike : {"EvilHotel", "Hotel2", "hotel", ""})
        EXPECT_FALSE(store.FindProviderBySSID(lookalike, found)) << lookalike;
}

TEST_F(WISPrStoreTest, ServerProviderTakesOverMatchingLocalRecordOnly) {
    CWISPrInfo store;
    store.Load();
    store.Add(LocalProvider(60001, "CityNet", u"me", u"pw1"));
    store.Add(ServerProvider(40, "Airport", u"Air"));
    // This provider's pattern matches the local CityNet record, so it takes over the user name and
    // password, and the local record goes along with its registry value and protected entry. That
    // leaves 40, 41 and 42.
    store.Add(ServerProvider(41, "CityNet", u"City"));
    // Has the same pattern as record 40, which is a server record and therefore stays beside it.
    store.Add(ServerProvider(42, "Airport", u"Air2"));

    EXPECT_EQ(store.GetCount(), 3);
    EXPECT_EQ(store.FindById(60001), nullptr);
    EXPECT_TRUE(StoredValue(60001).empty());
    std::string secret;
    EXPECT_FALSE(plat::device::ReadProtectedData("wispr-60001", secret));
    const TWISPrProvider* city = store.FindById(41);
    ASSERT_NE(city, nullptr);
    EXPECT_EQ(city->userName, u"me");
    EXPECT_EQ(city->password, u"pw1");
    EXPECT_NE(store.FindById(40), nullptr);  // a server record is left alone
}

TEST_F(WISPrStoreTest, ReplaceAndRenumberSurviveARestart) {
    {
        CWISPrInfo store;
        store.Load();
        store.Add(ServerProvider(40, "Hot*", u"Hot"));
        TWISPrProvider changed = ServerProvider(40, "Hot*", u"Hot");
        changed.userName = u"alice";
        changed.password = u"pw";
        changed.credentialsVersion = 2;
        changed.usedFlag = 0;
        // Replace finds the record by its id, so 40 keeps its place while its credentials and
        // flags change.
        store.Replace(changed);
        store.Add(ServerProvider(41, "Other", u"Other"));
        // Gives the record a new local id, 60001 here since none was issued before. The rest of
        // the record moves with it, and the value under 41 is removed.
        store.Renumber(41);
    }
    CWISPrInfo store;
    store.Load();
    TWISPrProvider hot;
    ASSERT_TRUE(store.FindProviderBySSID("HotSpot1", hot));
    EXPECT_EQ(hot.id, 40);
    EXPECT_EQ(hot.userName, u"alice");
    EXPECT_EQ(hot.password, u"pw");
    EXPECT_EQ(hot.credentialsVersion, 2);
    EXPECT_EQ(hot.usedFlag, 0);
    EXPECT_FALSE(store.FindProviderById(41, hot));
    TWISPrProvider moved;
    ASSERT_TRUE(store.FindProviderById(60001, moved));
    EXPECT_EQ(moved.name, u"Other");
    EXPECT_EQ(moved.loginFlag, 1);
    EXPECT_TRUE(StoredValue(41).empty());
}

TEST_F(WISPrStoreTest, LongAndDamagedValuesDoNotHideTheOthers) {
    {
        CRegistryKey key;
        ASSERT_TRUE(key.Create(HKEY_LOCAL_MACHINE, kKey));
        // The last length says 200 bytes but a single byte follows, so this record must be dropped
        // without reading past the end or stopping the load.
        const uint8_t cut[] = {1, 0, 1, 0, 1, 1, 0, 1, 200, 0, 0, 0, 'x'};
        EXPECT_TRUE(key.SetBinary(u"1", cut, sizeof cut));
        const auto big = CWISPrInfo::Serialize(ServerProvider(2, std::string(400, 'S'), u"Big"));
        EXPECT_TRUE(key.SetBinary(u"2", big.data(), static_cast<uint32_t>(big.size())));
        const auto small = CWISPrInfo::Serialize(ServerProvider(3, "Small", u"Small"));
        EXPECT_TRUE(key.SetBinary(u"3", small.data(), static_cast<uint32_t>(small.size())));
        // LastPID sits among the record values but is no record: the count below stays at 2, and
        // the next id is 60010 + 1.
        EXPECT_TRUE(key.SetDWORD(u"LastPID", 60010));
    }
    CWISPrInfo store;
    store.Load();
    EXPECT_EQ(store.GetCount(), 2);
    EXPECT_NE(store.FindById(2), nullptr);
    EXPECT_NE(store.FindById(3), nullptr);
    EXPECT_EQ(store.NextProviderId(), 60011);
}

// The engine's worker adds and replaces providers while another thread looks them up and reads the
// records it got; a record replaced under the reader must not be freed under it.
TEST_F(WISPrStoreTest, EngineAndGuiThreadsUseTheStoreAtOnce) {
    CWISPrInfo store;
    store.Load();
    for (uint16_t id = 1; id <= 4; ++id) store.Add(ServerProvider(id, "Net" + std::to_string(id), u"P"));
    std::atomic<bool> stop{false};
    std::thread engine([&] {
        for (int round = 0; round < 300; ++round) {
            // Cycles through ids 1 to 4, so round 5 replaces record 2, the one the other thread
            // holds a pointer to.
            const uint16_t id = static_cast<uint16_t>(1 + round % 4);
            TWISPrProvider changed = ServerProvider(id, "Net" + std::to_string(id), u"Provider name long enough");
            changed.credentialsVersion = static_cast<uint16_t>(round);
            store.Replace(changed);
            for (uint8_t i = 0; i < store.GetCount(); ++i) {
                // The result is checked for null before use, and the flag is then set by id rather
                // than through the pointer.
                const TWISPrProvider* p = store.GetAt(i);
                if (p) store.SetUsedFlag(p->id);
            }
        }
        stop = true;
    });
    size_t reads = 0;
    while (!stop) {
        const TWISPrProvider* p = store.FindById(2);
        TWISPrProvider copy;
        // The lookup runs between fetching p and reading its name, which gives the engine thread
        // time to replace that record. "xNet3x" matches because it contains Net3.
        if (p && store.FindProviderBySSID("xNet3x", copy)) reads += p->name.size() + copy.name.size();
        uint16_t id = store.NextProviderId();
        EXPECT_GE(id, CWISPrInfo::kFirstLocalId);
    }
    engine.join();
    // Shows that the reading loop did overlap with the engine thread at least once; otherwise the
    // test would have proved nothing.
    EXPECT_GT(reads, 0u);
    EXPECT_EQ(store.GetCount(), 4);
}

}  // namespace
