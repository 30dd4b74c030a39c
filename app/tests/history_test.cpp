/*
 * Checks that call history survives in the registry, first through the store alone and then
 * through the storage above it. Records go in with AddRecord, or through a call's state changes,
 * and come back with Load. The results are judged from the raw registry bytes, from a second store
 * reading the same key, or from a second storage standing in for a restart. Load hands out raw
 * pointers, so whoever receives them must free them or pass them on.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "app/common_storage.h"
#include "app/history_manager.h"
#include "foundation/registry.h"
#include "foundation/strings.h"
#include "platform/base/clock.h"
#include "testing/support/temp_root.h"

namespace {

// Only the id and the peer vary; the rest is fixed so that the byte layout can be spelled out. The
// id 1236089109 used with it is 2009-03-03 14:05:09 counted as Unix seconds, the same moment as
// the start fields.
HistoryRecord MakeRecord(int32_t id, const char16_t* peer) {
    HistoryRecord r;
    r.direction = HISTORY_ANSWERED;
    r.serviceKind = 7;
    r.peer = peer;
    r.duration = 42;
    r.id = id;
    r.start.day = 3;
    r.start.month = 3;
    r.start.year = 2009;
    r.start.hour = 14;
    r.start.minute = 5;
    r.start.second = 9;
    r.start.millisecond = 123;
    return r;
}

// A new store does the reading, so the result comes from what was written and not from the memory
// of the store that wrote it. The unique_ptrs take over the raw records, which keeps them from
// leaking when an ASSERT leaves a test early.
std::vector<std::unique_ptr<HistoryRecord>> LoadAll() {
    CHistoryManager store;
    std::vector<HistoryRecord*> raw;
    store.Load(raw);
    std::vector<std::unique_ptr<HistoryRecord>> owned;
    for (HistoryRecord* r : raw) owned.emplace_back(r);
    return owned;
}

class HistoryStoreTest : public ::testing::Test {
protected:
    velmo::test::TempRoot root;
};

}  // namespace

TEST_F(HistoryStoreTest, StoredBytesFollowTheLayout) {
    const HistoryRecord record = MakeRecord(1236089109, u"J\u00f6rg \u4e2d");
    {
        CHistoryManager store;
        EXPECT_EQ(store.AddRecord(record), 1236089109);
    }
    CRegistryKey key;
    ASSERT_TRUE(key.Open(HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\Velmo\\History"));
    uint32_t size = 0;
    uint8_t* data = key.QueryBinary(u"1236089109", size);
    ASSERT_NE(data, nullptr);
    // The bytes are copied out first because the buffer belongs to the registry key's allocator
    // and is given back on the next line.
    const std::vector<uint8_t> bytes(data, data + size);
    CRegistryKey::FreeValueBuffer(data);
    // Numbers are little-endian: the year 2009 is 0x07D9, stored as D9 07. The fixed part takes 4
    // * 4 + 10 + 4 = 30 bytes, and the peer's 6 characters take 9 bytes in UTF-8, which makes 39
    // in all.
    const std::vector<uint8_t> expected = {1,    0,    0,    0,                                   // direction
                                           7,    0,    0,    0,                                   // service kind
                                           42,   0,    0,    0,                                   // duration
                                           0x15, 0x39, 0xAD, 0x49,                                // id 1236089109
                                           3,    3,    0xD9, 0x07, 14,  5,   9,    0,    123, 0,  // date-time
                                           9,    0,    0,    0,  // peer byte count: UTF-8 bytes, not characters
                                           'J',  0xC3, 0xB6, 'r',  'g', ' ', 0xE4, 0xB8, 0xAD};
    EXPECT_EQ(bytes, expected);

    const auto loaded = LoadAll();
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0]->peer, record.peer);
    EXPECT_EQ(loaded[0]->start.ToString(), record.start.ToString());
    EXPECT_EQ(loaded[0]->duration, 42);
}

// AddRecord returns the id really used. The third record asks for 100, finds 100 and 101 taken and
// gets 102, so callers must delete by the returned id: 101 removes "b" although "b" was made with
// 100.
TEST_F(HistoryStoreTest, CollidingIdsGetTheNextFreeNameAndDeleteTheRightOne) {
    CHistoryManager store;
    EXPECT_EQ(store.AddRecord(MakeRecord(100, u"a")), 100);
    EXPECT_EQ(store.AddRecord(MakeRecord(100, u"b")), 101);
    EXPECT_EQ(store.AddRecord(MakeRecord(100, u"c")), 102);
    store.DeleteRecord(101);
    store.DeleteRecord(555);  // missing: no error
    const auto loaded = LoadAll();
    ASSERT_EQ(loaded.size(), 2u);
    for (const auto& r : loaded) EXPECT_NE(r->peer, u"b");
}

TEST_F(HistoryStoreTest, LongAndMalformedValuesDoNotHideLaterRecords) {
    {
        CHistoryManager store;
        store.AddRecord(MakeRecord(1, WString(400, u'x').c_str()));  // larger than an enumeration hands out
        store.AddRecord(MakeRecord(2, u"after"));
    }
    CRegistryKey key;
    ASSERT_TRUE(key.Open(HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\Velmo\\History"));
    // Ten bytes end inside the 30-byte fixed part, so no record can be read from them. The value
    // after it has the wrong registry type. Load must step over both without ending the
    // enumeration.
    const uint8_t shortValue[10] = {};
    EXPECT_TRUE(key.SetBinary(u"3", shortValue, sizeof(shortValue)));
    EXPECT_TRUE(key.SetString(u"4", u"not a record"));
    const auto loaded = LoadAll();
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0]->peer.size(), 400u);
    EXPECT_EQ(loaded[1]->peer, u"after");
}

TEST_F(HistoryStoreTest, StorageKeepsNewestFirstAcrossARestartAndDeletesExactlyOne) {
    CHistoryManager store;
    {
        CCommonStorage storage;
        storage.SetHistoryStore(&store);
        for (int i = 0; i < 3; ++i) {
            // A call enters the history through its states: dialling opens it and the end
            // completes it, giving one record for each pass of the loop.
            storage.UpdateCallState({7, u"peer" + IntToWString(i), CALL_DIALLING});
            storage.UpdateCallState({7, u"peer" + IntToWString(i), CALL_ENDED});
        }
        ASSERT_EQ(storage.GetHistoryCount(), 3);
        EXPECT_EQ(storage.GetHistoryRecord(0)->peer, u"peer2");  // same second: the newest first
    }
    CCommonStorage restarted;
    restarted.SetHistoryStore(&store);
    std::vector<HistoryRecord*> loaded;
    store.Load(loaded);
    // The storage takes over the loaded records, so they are not deleted here, unlike those in the
    // later list.
    restarted.AddHistoryRecords(loaded);
    ASSERT_EQ(restarted.GetHistoryCount(), 3);
    // Each record was stored under its own id, so deleting one removes exactly that one.
    std::set<int32_t> ids;
    for (int i = 0; i < 3; ++i) ids.insert(restarted.GetHistoryRecord(i)->id);
    EXPECT_EQ(ids.size(), 3u);
    // The name is copied before the deletion, because afterwards index 1 means a different record.
    const WString deleted = restarted.GetHistoryRecord(1)->peer;
    restarted.DeleteHistoryRecord(1);
    restarted.DeleteHistoryRecord(5);  // out of range: nothing
    std::vector<HistoryRecord*> again;
    store.Load(again);
    EXPECT_EQ(again.size(), 2u);
    for (HistoryRecord* r : again) {
        EXPECT_NE(r->peer, deleted);
        delete r;
    }
}
