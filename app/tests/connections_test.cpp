/*
 * Checks what CSettings keeps in the registry: the ordered list of saved connections, the
 * connection priority and hotspot credentials. Many tests write raw values or change one settings
 * object, let it go out of scope, and call Start() again to see what was stored. Adding an entry
 * stores it at once, whereas the results of moving and removing are checked after
 * SaveConnectionGroups. The last two tests use one settings object from two threads and check that
 * no update is lost.
 */
#include <atomic>
#include <algorithm>
#include <thread>

#include "app/settings.h"
#include "app/tests/settings_fixture.h"
#include "foundation/strings.h"
#include "platform/device/profile.h"

namespace {

using namespace settings_test;
namespace dev = plat::device;

// A saved connection is one value here, named after the connection. Its binary form is priority,
// kind, then the provider id with the low byte first: 07 06 4D 00 means priority 7, kind 6
// (scanned Wi-Fi), provider 0x004D = 77. FF FF stands for NO_PROVIDER.
constexpr WStringView kGroup = u"\\SOFTWARE\\Velmo\\ConnectionManager\\Group";
constexpr WStringView kManager = u"\\SOFTWARE\\Velmo\\ConnectionManager";

// Returns the entries in priority order, so a test can compare name, kind, priority and provider
// of the whole list in one go.
std::vector<TConnectionGroupEntry> Sorted(CSettings& settings) {
    std::vector<TConnectionGroupEntry> entries;
    settings.SortConnectionsByPriority(entries);
    return entries;
}

// The list "HotNet*" matches SSIDs such as "HotNet-42". usedFlag starts at 1 so that the
// credentials test can see it become 0.
TWISPrProvider HotProvider() {
    TWISPrProvider p;
    p.id = 77;
    p.name = u"HotNet Provider";
    p.ssids = "HotNet*";
    p.logo = u"HotNet Provider.gif";
    p.connectedLogo = u"HotNet Providerc.gif";
    p.loginFlag = 1;
    p.usedFlag = 1;
    return p;
}

TEST_F(SettingsTest, FirstStartHoldsOnlyActiveSync) {
    auto settings = Start();
    // Starting is enough to create the key, even though no value is in it yet.
    EXPECT_TRUE(CRegistryKey::KeyExists(HKEY_LOCAL_MACHINE, kGroup));
    EXPECT_EQ(Sorted(*settings),
              (std::vector<TConnectionGroupEntry>{{u"ActiveSync", CONNECTION_ACTIVESYNC, 0, NO_PROVIDER}}));
    settings->SaveConnectionGroups();
    EXPECT_TRUE(ValueNames(kGroup).empty());  // never stored as a value
    // Takes effect without a save: the entry leaves the list and the flag is written to the
    // registry straight away.
    settings->SetActiveSyncAllowed(false);
    EXPECT_TRUE(Sorted(*settings).empty());
    // Starts at 1 so that a read which leaves it untouched cannot pass for a stored 0.
    uint32_t allowed = 1;
    EXPECT_TRUE(ReadDword(kManager, u"ActiveSyncAllowed", allowed));
    EXPECT_EQ(allowed, 0u);
}

TEST_F(SettingsTest, StoredGroupValuesLoad) {
    {
        // This first run only stores the provider, so that the second one can match "HotNet-42" to
        // it while loading.
        auto settings = Start();
        settings->HotspotProviders().Add(HotProvider());
    }
    // A plain DWORD holds just a priority. "MyAPN" is expected to load as a cellular entry with
    // priority 3, while the value "Wi-Fi connection" is dropped from both the list and the
    // registry.
    WriteDword(kGroup, u"Wi-Fi connection", 2);
    WriteDword(kGroup, u"MyAPN", 3);
    // Stored as ordinary Wi-Fi without a provider, but the name matches "HotNet*". It therefore
    // loads under the provider's name as a scanned entry with id 77 and keeps priority 2.
    WriteBinary(kGroup, u"HotNet-42", {0x02, 0x03, 0xFF, 0xFF});
    WriteBinary(kGroup, u"Home", {0x05, 0x03, 0xFF, 0xFF});
    // One byte is too short to hold a kind, so this entry does not show up in the list.
    WriteBinary(kGroup, u"Short", {0x04});
    WriteBinary(kGroup, u"Scanned", {0x06, 0x06, 0x01});  // a scanned entry without its provider id
    WriteBinary(kGroup, u"Cafe", {0x07, 0x06, 0x4D, 0x00});
    WriteDword(kManager, u"ActiveSyncAllowed", 0);
    auto settings = Start();
    EXPECT_EQ(Sorted(*settings), (std::vector<TConnectionGroupEntry>{
                                     {u"HotNet Provider", CONNECTION_WIFI_SCANNED, 2, 77},
                                     {u"MyAPN", CONNECTION_CELLULAR, 3, NO_PROVIDER},
                                     {u"Home", CONNECTION_WIFI, 5, NO_PROVIDER},
                                     {u"Cafe", CONNECTION_WIFI_SCANNED, 7, 77},
                                 }));
    const auto names = ValueNames(kGroup);
    EXPECT_EQ(std::count(names.begin(), names.end(), u"Wi-Fi connection"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), u"MyAPN"), 1);  // the value after the deleted one was read
    EXPECT_EQ(settings->GetProviderImagePath(77), u"\\Program Files\\Velmo\\WISPr\\HotNet Provider.gif");
    EXPECT_EQ(settings->GetProviderConnectedImagePath(77), u"\\Program Files\\Velmo\\WISPr\\HotNet Providerc.gif");
    // An id without a provider gives an empty path, not the bare folder.
    EXPECT_EQ(settings->GetProviderImagePath(78), u"");
}

TEST_F(SettingsTest, AddMoveAndSaveKeepTheOrderAndTheProviders) {
    {
        auto settings = Start();
        // With ActiveSync gone, index 0 is the first added entry and priorities start at 1.
        settings->SetActiveSyncAllowed(false);
        settings->AddConnectionEntry(u"APN", CONNECTION_CELLULAR, NO_PROVIDER);
        settings->AddConnectionEntry(u"HotNet Provider", CONNECTION_WIFI_SCANNED, 77);
        settings->AddConnectionEntry(u"APN", CONNECTION_CELLULAR, NO_PROVIDER);  // already stored
        EXPECT_EQ(settings->GetConnectionCount(), 2u);
        EXPECT_EQ(Sorted(*settings)[0].priority, 1u);
        // The first entry cannot move up and the last cannot move down, so these two calls leave
        // the list alone. Only the third swaps APN and HotNet Provider.
        settings->MoveConnectionUp(0);
        settings->MoveConnectionDown(1);
        settings->MoveConnectionUp(1);
        settings->SaveConnectionGroups();
    }
    auto settings = Start();
    EXPECT_EQ(Sorted(*settings), (std::vector<TConnectionGroupEntry>{
                                     {u"HotNet Provider", CONNECTION_WIFI_SCANNED, 1, 77},
                                     {u"APN", CONNECTION_CELLULAR, 2, NO_PROVIDER},
                                 }));
}

TEST_F(SettingsTest, RemovedConnectionIsGoneAfterSavingAndTheRestKeepTheirOrder) {
    WriteBinary(kGroup, u"First", {0x01, 0x04, 0xFF, 0xFF});
    WriteBinary(kGroup, u"Middle", {0x02, 0x06, 0x4D, 0x00});
    WriteBinary(kGroup, u"Last", {0x03, 0x03, 0xFF, 0xFF});
    {
        auto settings = Start();
        settings->SetActiveSyncAllowed(false);
        EXPECT_FALSE(settings->RemoveConnection(3));  // past the end: nothing changes
        // Index 1 is "Middle". Saving then closes the gap, so "Last" goes from priority 3 to 2.
        EXPECT_TRUE(settings->RemoveConnection(1));
        settings->SaveConnectionGroups();
    }
    auto settings = Start();
    EXPECT_EQ(Sorted(*settings), (std::vector<TConnectionGroupEntry>{
                                     {u"First", CONNECTION_CELLULAR, 1, NO_PROVIDER},
                                     {u"Last", CONNECTION_WIFI, 2, NO_PROVIDER},
                                 }));
    // The removed entry's value must be deleted as well, or it would load again at the next start.
    EXPECT_EQ(ValueNames(kGroup).size(), 2u);
}

TEST_F(SettingsTest, AddedEntriesDoNotWrapTheStoredPriority) {
    // Priorities only grow as entries are added; one stored byte must not wrap to the front.
    WriteBinary(kGroup, u"Second", {254, 0x04, 0xFF, 0xFF});
    // The next priorities would be 256 and 257. Cut to one byte they would read 0 and 1, and
    // "Fourth" and "Fifth" would come back ahead of "Second".
    WriteBinary(kGroup, u"Third", {255, 0x04, 0xFF, 0xFF});
    {
        auto settings = Start();
        settings->SetActiveSyncAllowed(false);
        settings->AddConnectionEntry(u"Fourth", CONNECTION_CELLULAR, NO_PROVIDER);
        settings->AddConnectionEntry(u"Fifth", CONNECTION_CELLULAR, NO_PROVIDER);
    }
    // Nothing was saved explicitly, so the restart also shows that AddConnectionEntry stores its
    // entry itself.
    auto settings = Start();
    std::vector<WString> names;
    for (const auto& entry : Sorted(*settings)) names.push_back(entry.name);
    EXPECT_EQ(names, (std::vector<WString>{u"Second", u"Third", u"Fourth", u"Fifth"}));
}

TEST_F(SettingsTest, SavingRemovesOnlyEntriesThatAreGone) {
    WriteBinary(kGroup, u"Old", {0x01, 0x03, 0xFF, 0xFF});
    WriteBinary(kGroup, u"HOME", {0x02, 0x03, 0xFF, 0xFF});
    auto settings = Start();
    settings->AddConnectionEntry(u"New", CONNECTION_CELLULAR, NO_PROVIDER);
    const auto names = ValueNames(kGroup);
    // The new value is there before any save.
    EXPECT_EQ(names.size(), 3u);
    // Takes ActiveSync out of the list, so that index 0 below is "Old".
    settings->SetActiveSyncAllowed(false);
    settings->MoveConnectionDown(0);  // the list: HOME, Old, New
    settings->SaveConnectionGroups();
    EXPECT_EQ(ValueNames(kGroup).size(), 3u);
    // Registry value names ignore case, so "home" finds "HOME". Its first byte went from 2 to 1
    // with the move; kind and provider stay as they were.
    EXPECT_EQ(ReadBinary(kGroup, u"home"), (std::vector<uint8_t>{0x01, 0x03, 0xFF, 0xFF}));
}

TEST_F(SettingsTest, ConnectionPriorityFollowsTheDevice) {
    // While this profile value is "0" the priority comes out as 5, and that default is written
    // back when nothing was stored.
    ASSERT_TRUE(dev::SetProfileValue(dev::kWiFiAdapterKey, "0"));
    {
        auto settings = Start();
        EXPECT_EQ(settings->connectionPriority, 5);
    }
    uint32_t stored = 0;
    EXPECT_TRUE(ReadDword(kManager, u"ConnectionPriority", stored));
    EXPECT_EQ(stored, 5u);
    // A stored 0 is overridden in memory only. The registry keeps it, so it applies again once the
    // profile value is "1".
    WriteDword(kManager, u"ConnectionPriority", 0);
    EXPECT_EQ(Start()->connectionPriority, 5);
    EXPECT_TRUE(ReadDword(kManager, u"ConnectionPriority", stored));
    EXPECT_EQ(stored, 0u);
    ASSERT_TRUE(dev::SetProfileValue(dev::kWiFiAdapterKey, "1"));
    EXPECT_EQ(Start()->connectionPriority, 0);
    // 40 is outside the accepted range and falls back to 5 instead of being cut to a limit.
    WriteDword(kManager, u"ConnectionPriority", 40);
    EXPECT_EQ(Start()->connectionPriority, 5);
}

TEST_F(SettingsTest, HotspotCredentialsAreStoredAndSurviveARestart) {
    {
        auto settings = Start();
        settings->HotspotProviders().Add(HotProvider());
        // "HotNet-7" matches provider 77, so the login goes to that record and also answers for
        // "HotNet-9". "Library" matches no provider and gets a record of its own, named after the
        // SSID, with id 60001.
        settings->SetWISPrCredentials("HotNet-7", u"alice", u"secret");
        settings->SetWISPrCredentials("Library", u"bob", u"pw");
    }
    auto settings = Start();
    EXPECT_EQ(settings->GetWISPrUserName("HotNet-9"), u"alice");
    EXPECT_EQ(settings->GetWISPrPassword("HotNet-9"), u"secret");
    EXPECT_EQ(settings->GetWISPrName("HotNet-9"), u"HotNet Provider");
    TWISPrProvider provider;
    ASSERT_TRUE(settings->HotspotProviders().FindProviderById(77, provider));
    EXPECT_EQ(provider.credentialsVersion, 1);
    EXPECT_EQ(provider.usedFlag, 0);
    ASSERT_TRUE(settings->HotspotProviders().FindProviderBySSID("Library", provider));
    EXPECT_EQ(provider.id, 60001);
    EXPECT_EQ(provider.name, u"Library");
    EXPECT_EQ(provider.password, u"pw");
    EXPECT_EQ(provider.loginFlag, 0);
    EXPECT_EQ(settings->GetWISPrPassword("Unknown"), u"");
}

// The connection manager's thread reads and adds saved connections while the GUI thread reorders
// and saves them.
TEST_F(SettingsTest, TwoThreadsUseTheSavedConnections) {
    auto settings = Start();
    // Together with ActiveSync this makes six entries, so the indexes moved below exist from the
    // start.
    for (int i = 0; i < 5; ++i) settings->AddConnectionEntry(u"Net" + IntToWString(i), CONNECTION_WIFI, NO_PROVIDER);
    std::atomic<bool> done{false};
    std::thread manager([&] {
        for (int i = 0; i < 40; ++i) {
            std::vector<TConnectionGroupEntry> entries;
            settings->SortConnectionsByPriority(entries);
            for (const auto& e : entries) settings->FindConnectionEntry(e.name);
            settings->AddConnectionEntry(u"Found" + IntToWString(i), CONNECTION_WIFI_SCANNED, NO_PROVIDER);
        }
        done = true;
    });
    while (!done) {
        settings->MoveConnectionDown(1);
        settings->MoveConnectionUp(3);
        TConnectionGroupEntry entry;
        (void)settings->GetConnectionEntry(u"Net2", entry);  // only races the writers
        settings->SaveConnectionGroups();
    }
    // The count is only final once the other thread has ended: ActiveSync, 5 "Net" and 40 "Found"
    // entries make 46.
    manager.join();
    EXPECT_EQ(settings->GetConnectionCount(), 46u);
    // Counting again after a restart catches a save that deleted a value the other thread had just
    // added.
    auto again = Start();
    EXPECT_EQ(again->GetConnectionCount(), 46u);
}

// A hotspot login stores credentials while the engine moves the same provider to a new id: the
// credentials must land on the record, not on an id that was just given up.
TEST_F(SettingsTest, HotspotCredentialsWhileTheEngineRenumbers) {
    auto settings = Start();
    TWISPrProvider race = HotProvider();
    race.ssids = "Race*";
    settings->HotspotProviders().Add(race);
    std::atomic<bool> done{false};
    // Looks the record up by SSID on each pass, since its id changes with every renumbering.
    std::thread engine([&] {
        CWISPrInfo& store = settings->HotspotProviders();
        while (!done) {
            TWISPrProvider current;
            if (store.FindProviderBySSID("Race-1", current)) store.Renumber(current.id);
        }
    });
    int lost = 0;
    for (int i = 0; i < 300; ++i) {
        const WString user = u"user" + IntToWString(i);
        settings->SetWISPrCredentials("Race-1", user, u"pw");
        // Losses are counted, not asserted, because leaving the test before join() would destroy a
        // running std::thread and end the process.
        lost += settings->GetWISPrUserName("Race-1") == user ? 0 : 1;
    }
    done = true;
    engine.join();
    EXPECT_EQ(lost, 0);
    // Exactly one record may match at the end. A login that missed the record during a renumbering
    // could have created a second one for "Race-1".
    int matching = 0;
    for (uint8_t i = 0; i < settings->HotspotProviders().GetCount(); ++i)
        matching += CWISPrInfo::MatchSsidList(settings->HotspotProviders().GetAt(i)->ssids, "Race-1") ? 1 : 0;
    EXPECT_EQ(matching, 1);
}

}  // namespace
