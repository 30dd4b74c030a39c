#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include "app/common_storage.h"
#include "app/history_manager.h"
#include "foundation/strings.h"
#include "platform/base/clock.h"
#include "testing/support/temp_root.h"

namespace {

ContactStatusInfo Contact(WStringView name, WStringView id, int32_t kind, int32_t presence) {
    ContactStatusInfo info;
    info.displayName = WString(name);
    info.id = WString(id);
    info.kind = kind;
    info.status = presence;
    return info;
}

std::vector<WString> VisibleNames(CCommonStorage& storage) {
    std::vector<BuddyRecord*> rows;
    storage.GetVisibleBuddyRange(0, 1000, rows);
    std::vector<WString> names;
    for (BuddyRecord* b : rows) names.push_back(b->name);
    return names;
}

}  // namespace

TEST(BuddyListTest, DisplayOrderFollowsTheRanks) {
    CCommonStorage storage;
    BuddyChangeRange range;
    // Inserted in scrambled order; the list must come out by rank, then by name ignoring case.
    storage.UpdateBuddy(Contact(u"skype other", u"s1", 2, 7), range);     // rank 10
    storage.UpdateBuddy(Contact(u"offline", u"o1", 1, 6), range);         // rank 6
    storage.UpdateBuddy(Contact(u"Phone", u"+4930123456", 9, 7), range);  // rank 7
    storage.UpdateBuddy(Contact(u"addon", u"42", 4, 1), range);           // rank 3
    storage.UpdateBuddy(Contact(u"in call", u"c1", 1, 2), range);         // rank 2
    storage.UpdateBuddy(Contact(u"bob", u"b1", 1, 1), range);             // rank 1
    storage.UpdateBuddy(Contact(u"Alice", u"a1", 1, 1), range);           // rank 1
    storage.UpdateBuddy(Contact(u"away", u"w1", 1, 4), range);            // rank 4
    storage.UpdateBuddy(Contact(u"busy", u"d1", 1, 5), range);            // rank 5
    EXPECT_EQ(VisibleNames(storage), (std::vector<WString>{u"Alice", u"bob", u"in call", u"addon", u"away", u"busy",
                                                           u"offline", u"Phone", u"skype other"}));

    // An unread chat moves a buddy to the front; an add-on contact never moves for it.
    ASSERT_TRUE(storage.SetBuddyUnreadChat(u"o1", true, range));
    ASSERT_TRUE(storage.SetBuddyUnreadChat(u"42", true, range));
    EXPECT_EQ(VisibleNames(storage).front(), u"offline");
    EXPECT_EQ(VisibleNames(storage)[4], u"addon");
    EXPECT_FALSE(storage.SetBuddyUnreadChat(u"nobody", true, range));
}

TEST(BuddyListTest, SameNameOnAnotherServiceShowsItsId) {
    CCommonStorage storage;
    BuddyChangeRange range;
    EXPECT_TRUE(storage.UpdateBuddy(Contact(u"Sam", u"sam1", 1, 1), range));
    EXPECT_TRUE(storage.UpdateBuddy(Contact(u"Sam", u"sam.msn", 6, 1), range));
    EXPECT_NE(storage.FindBuddy(1, u"sam1"), nullptr);
    EXPECT_EQ(storage.FindBuddy(1, u"sam1")->name, u"Sam");
    EXPECT_EQ(storage.FindBuddy(6, u"sam.msn")->name, u"Sam (sam.msn)");

    // An update that changes nothing moves nothing and reports the buddy's own row.
    const int32_t row = storage.GetVisibleIndexOf(*storage.FindBuddy(1, u"sam1"));
    EXPECT_FALSE(storage.UpdateBuddy(Contact(u"Sam", u"sam1", 1, 1), range));
    EXPECT_EQ(range.first, row);
    EXPECT_EQ(range.last, row);
    EXPECT_TRUE(range.visible);
}

TEST(BuddyListTest, SearchFilterMatchesNameBeginningsInAnyCase) {
    CCommonStorage storage;
    BuddyChangeRange range;
    for (const char16_t* name : {u"Anna", u"annette", u"Hannah", u"\u0410\u043d\u044f"}) {
        storage.UpdateBuddy(Contact(name, name, 1, 1), range);
    }
    EXPECT_EQ(storage.SetSearchFilter(u"aN"), 2);
    EXPECT_EQ(VisibleNames(storage), (std::vector<WString>{u"Anna", u"annette"}));
    EXPECT_EQ(storage.SetSearchFilter(u"\u0430\u041d"), 1);  // Cyrillic in the other case
    storage.UpdateBuddy(Contact(u"Andy", u"andy", 1, 1), range);
    EXPECT_FALSE(range.visible);  // inserted while filtered out
    EXPECT_EQ(storage.SetSearchFilter(u""), 5);
}

TEST(BuddyListTest, PhoneNumbersMatchOnTheirLastSevenDigits) {
    CCommonStorage storage;
    BuddyChangeRange range;
    storage.AddPhoneBookBuddy({u"Home", u"+49301234567", 7, 0}, range);
    storage.AddPhoneBookBuddy({u"Short", u"123456", 8, 0}, range);
    struct Case {
        int32_t kind;
        std::string id;
        const char16_t* found;  // name, or null
    } cases[] = {
        {9, "0301234567", u"Home"},  // local form of the same number
        {1, "0301234567", nullptr},  // another kind never matches a phone-book buddy by digits
        {9, "123456", u"Short"},     // six characters: only in full
        {9, "0123456", nullptr},
    };
    for (const Case& c : cases) {
        BuddyRecord* b = storage.FindBuddy(c.kind, AnsiToWide(c.id));
        if (c.found) {
            ASSERT_NE(b, nullptr) << c.id;
            EXPECT_EQ(b->name, c.found);
        } else {
            EXPECT_EQ(b, nullptr) << c.id;
        }
    }
    EXPECT_EQ(storage.RemovePhoneBookBuddy(7), 1);
    EXPECT_EQ(storage.FindBuddy(9, u"0301234567"), nullptr);
}

TEST(BuddyListTest, SignOutKeepsOnlyTheBuiltInServices) {
    CCommonStorage storage;
    storage.Init(u"\\Program Files\\Velmo");
    EXPECT_EQ(storage.ringSoundPath, u"\\Program Files\\Velmo\\ring.mp3");
    storage.AddService(new ServiceRecord{u"MSN", 6, true, false});
    BuddyChangeRange range;
    storage.UpdateBuddy(Contact(u"m", u"m@msn", 6, 1), range);
    storage.UpdateBuddy(Contact(u"v", u"v1", 1, 1), range);
    storage.ResetServices();
    EXPECT_EQ(storage.GetServiceCount(), 3);
    EXPECT_EQ(storage.GetServiceIdAt(3), 0);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(storage.FindService(storage.GetServiceIdAt(i))->enabled);
    EXPECT_EQ(storage.FindBuddy(6, u"m@msn"), nullptr);
    EXPECT_NE(storage.FindBuddy(1, u"v1"), nullptr);
}

TEST(BuddyListTest, ConcurrentUpdatesKeepTheListSortedAndFiltered) {
    CCommonStorage storage;
    storage.SetSearchFilter(u"b");
    std::atomic<bool> stop{false};
    // The engine side flips presences and adds buddies while the GUI side reads rows.
    std::thread engine([&] {
        for (int i = 0; i < 500; ++i) {
            BuddyChangeRange range;
            const WString id = u"id" + IntToWString(i % 50);
            storage.UpdateBuddy(Contact((i % 3 ? u"bob " : u"carl ") + id, id, 1, 1 + i % 7), range);
        }
        stop = true;
    });
    int checks = 0;
    while (!stop || checks == 0) {
        CScopedLock lock(storage.buddyLock);
        std::vector<BuddyRecord*> rows;
        storage.GetVisibleBuddyRange(0, 1000, rows);
        for (BuddyRecord* b : rows) ASSERT_EQ(b->name[0], u'b');
        for (size_t i = 0; i + 1 < rows.size(); ++i) {
            ASSERT_LE(rows[i]->presence == 1 ? 1 : 2, rows[i + 1]->presence == 1 ? 1 : 2);  // online ones lead
        }
        lock.Unlock();
        ++checks;
        std::this_thread::yield();
    }
    engine.join();
    EXPECT_LE(storage.CountVisibleBuddies(), 50);
}

TEST(ChatSessionTest, OnlyBuddiesGetAChat) {
    CCommonStorage storage;
    BuddyChangeRange range;
    storage.UpdateBuddy(Contact(u"Ann", u"ann", 1, 1), range);
    EXPECT_EQ(storage.CreateChatSession(1, u"stranger"), nullptr);
    ChatSessionRecord* chat = storage.CreateChatSession(1, u"ann");
    ASSERT_NE(chat, nullptr);
    chat->AppendReceivedMessage(u"hi");
    EXPECT_EQ(storage.FindChatSession(1, u"ann"), chat);
    EXPECT_FALSE(chat->read);
    EXPECT_EQ(chat->entries.size(), 1u);
    storage.RemoveChatSession(chat);
    EXPECT_EQ(storage.FindChatSession(1, u"ann"), nullptr);
}

namespace {

struct RecordingStore : CHistoryManager {
    std::vector<HistoryRecord> added;
    int32_t AddRecord(const HistoryRecord& record) override {
        added.push_back(record);
        return record.id;
    }
    void DeleteRecord(int32_t) override {}
};

struct ViewRequests : IHistoryViewRequest {
    int shown = 0;
    void ShowHistoryView() override { ++shown; }
};

class CallStateTest : public ::testing::Test {
protected:
    CallStateTest() {
        storage.SetHistoryStore(&store);
        storage.SetHistoryViewRequest(&views);
    }
    void Event(int32_t type, const char16_t* peer, int32_t state, uint64_t advanceMs = 0) {
        plat::AdvanceClock(advanceMs);
        storage.UpdateCallState({type, peer, state});
    }
    velmo::test::TempRoot root;
    velmo::test::ManualClockScope clock;
    RecordingStore store;
    ViewRequests views;
    CCommonStorage storage;
};

}  // namespace

TEST_F(CallStateTest, CallsEndUpInTheHistoryAsTheyWent) {
    struct Step {
        int32_t state;
        uint64_t advanceMs;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        int32_t direction;
        int32_t duration;
        int views;
    } cases[] = {
        {"answered, 10 s connected", {{CALL_INCOMING, 0}, {CALL_CONNECTED, 3000}, {CALL_ENDED, 10000}}, 1, 7, 0},
        {"missed", {{CALL_INCOMING, 0}, {CALL_ENDED, 20000}}, 0, 0, 1},
        {"dialled, no answer", {{CALL_DIALLING, 0}, {CALL_ENDED, 5000}}, 2, 0, 0},
        {"connected 2 s", {{CALL_DIALLING, 0}, {CALL_CONNECTED, 1000}, {CALL_ENDED, 2000}}, 2, 0, 0},
    };
    for (const Case& c : cases) {
        CCommonStorage fresh;
        RecordingStore s;
        ViewRequests v;
        fresh.SetHistoryStore(&s);
        fresh.SetHistoryViewRequest(&v);
        for (const Step& step : c.steps) {
            plat::AdvanceClock(step.advanceMs);
            fresh.UpdateCallState({7, u"peer", step.state});
        }
        ASSERT_EQ(fresh.GetHistoryCount(), 1) << c.name;
        EXPECT_EQ(fresh.GetHistoryRecord(0)->direction, c.direction) << c.name;
        EXPECT_EQ(fresh.GetHistoryRecord(0)->duration, c.duration) << c.name;
        EXPECT_EQ(fresh.GetLastFinishedCall(), fresh.GetHistoryRecord(0)) << c.name;
        EXPECT_EQ(s.added.size(), 1u) << c.name;
        EXPECT_EQ(v.shown, c.views) << c.name;
        EXPECT_EQ(fresh.GetLastEngineCallState(), CALL_ENDED) << c.name;
        fresh.UpdateCallState({7, u"peer", CALL_ENDED});  // a second end adds nothing
        EXPECT_EQ(fresh.GetHistoryCount(), 1) << c.name;
    }
}

TEST_F(CallStateTest, CellularCallsStayInMemoryAndKeepTheirOwnTimer) {
    Event(7, u"voip", CALL_INCOMING);
    Event(7, u"voip", CALL_CONNECTED, 1000);
    Event(9, u"+4930111", CALL_INCOMING, 5000);
    Event(9, u"+4930111", CALL_CONNECTED, 1000);
    EXPECT_EQ(storage.GetLastEngineCallState(), CALL_CONNECTED);  // the cellular call leaves it
    Event(7, u"voip", CALL_ENDED, 4000);                          // 10 s after the internet call connected
    Event(9, u"+4930111", CALL_ENDED, 6000);
    ASSERT_EQ(store.added.size(), 1u);  // only the internet call is stored
    EXPECT_EQ(store.added[0].duration, 7);
    ASSERT_EQ(storage.GetHistoryCount(), 2);
    const HistoryRecord* cellular =
        storage.GetHistoryRecord(0)->serviceKind == 9 ? storage.GetHistoryRecord(0) : storage.GetHistoryRecord(1);
    EXPECT_EQ(cellular->duration, 7);  // 10 s after it connected, measured apart from the other call
}

TEST_F(CallStateTest, ASecondIncomingCallKeepsTheOneInProgress) {
    Event(7, u"first", CALL_INCOMING);
    Event(7, u"first", CALL_CONNECTED, 1000);
    Event(7, u"second", CALL_INCOMING, 10000);
    ASSERT_EQ(storage.GetHistoryCount(), 1);
    EXPECT_EQ(storage.GetHistoryRecord(0)->peer, u"first");
    EXPECT_EQ(storage.GetHistoryRecord(0)->direction, HISTORY_ANSWERED);
    EXPECT_EQ(storage.GetHistoryRecord(0)->duration, 7);
    Event(7, u"second", CALL_ENDED, 1000);
    EXPECT_EQ(storage.GetHistoryCount(), 2);
    EXPECT_EQ(views.shown, 1);  // the second one was missed
}
