/*
 * Exercises the storage behind the client's lists: buddies in display order, chat sessions and
 * call history. The buddy tests feed contacts in, then compare lookups, visible rows and the
 * reported change ranges with expected values. The largest one recomputes those values with plain
 * walks over the list, so the storage's own lookups are not their own witness. The call tests
 * drive UpdateCallState under a manually advanced clock and look at the resulting history, with
 * recording doubles in place of the history store and the view.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <set>
#include <thread>

#include "app/common_storage.h"
#include "app/history_manager.h"
#include "foundation/strings.h"
#include "platform/base/clock.h"
#include "testing/support/temp_root.h"

namespace {

// Builds the contact that UpdateBuddy takes. Only these four fields are set; the rest keep their
// defaults.
ContactStatusInfo Contact(WStringView name, WStringView id, int32_t kind, int32_t presence) {
    ContactStatusInfo info;
    info.displayName = WString(name);
    info.id = WString(id);
    info.kind = kind;
    info.status = presence;
    return info;
}

// Copies the names of the shown rows in display order. The limit of 1000 is far above what the
// tests using this helper insert.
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
    // The add-on stood at index 3 and is at 4 only because the offline buddy went in front of it;
    // its own unread mark changed nothing.
    EXPECT_EQ(VisibleNames(storage)[4], u"addon");
    EXPECT_FALSE(storage.SetBuddyUnreadChat(u"nobody", true, range));
}

TEST(BuddyListTest, SameNameOnAnotherServiceShowsItsId) {
    CCommonStorage storage;
    BuddyChangeRange range;
    // UpdateBuddy returns true when it inserts a buddy and false when it updates one. The first
    // Sam keeps the plain name; the later one, on another service, has its id added.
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
    // Hannah has "an" inside but not at the start, so only Anna and annette count.
    EXPECT_EQ(storage.SetSearchFilter(u"aN"), 2);
    EXPECT_EQ(VisibleNames(storage), (std::vector<WString>{u"Anna", u"annette"}));
    // Both letters of the filter are in the opposite case to those of the stored name, so each has
    // to be folded beyond ASCII.
    EXPECT_EQ(storage.SetSearchFilter(u"\u0430\u041d"), 1);  // Cyrillic in the other case
    storage.UpdateBuddy(Contact(u"Andy", u"andy", 1, 1), range);
    EXPECT_FALSE(range.visible);  // inserted while filtered out
    // The four names from the loop plus Andy, who was stored although the filter hid him.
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
    // The stored +49301234567 and the sought 0301234567 both end in 1234567, so they match. The
    // sought 0123456 has seven characters, but Short's number has only six, and Home's last seven
    // differ, so nothing is found.
    for (const Case& c : cases) {
        BuddyRecord* b = storage.FindBuddy(c.kind, AnsiToWide(c.id));
        if (c.found) {
            ASSERT_NE(b, nullptr) << c.id;
            EXPECT_EQ(b->name, c.found);
        } else {
            EXPECT_EQ(b, nullptr) << c.id;
        }
    }
    // The 7 is the third field given for Home above, not a kind; the result is the number of
    // buddies removed.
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
    // Index 3 is one past the last of the three services, and asking for it gives 0.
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
            // Each id comes round every 50 steps, often under the other name: id7 is "bob id7" at
            // i = 7 and "carl id7" at i = 57. Updates therefore move rows across the filter as
            // well as within the order.
            storage.UpdateBuddy(Contact((i % 3 ? u"bob " : u"carl ") + id, id, 1, 1 + i % 7), range);
        }
        stop = true;
    });
    int checks = 0;
    // The second condition guarantees one pass even when the engine thread finishes before the
    // first check.
    while (!stop || checks == 0) {
        // The rows are pointers to records that the engine thread updates, so one lock spans the
        // read and every check made on them. It is released before the yield to let the engine get
        // on.
        CScopedLock lock(storage.buddyLock);
        std::vector<BuddyRecord*> rows;
        storage.GetVisibleBuddyRange(0, 1000, rows);
        for (BuddyRecord* b : rows) ASSERT_EQ(b->name[0], u'b');
        for (size_t i = 0; i + 1 < rows.size(); ++i) {
            // Presence 1 becomes 1 and everything else 2, so this checks only that no buddy who is
            // not online precedes one who is.
            ASSERT_LE(rows[i]->presence == 1 ? 1 : 2, rows[i + 1]->presence == 1 ? 1 : 2);  // online ones lead
        }
        lock.Unlock();
        ++checks;
        std::this_thread::yield();
    }
    engine.join();
    EXPECT_LE(storage.CountVisibleBuddies(), 50);
}

// A list of thousands (many blocks of the list's order) changed by presence, phone-book entries that
// share a number, renames into and out of a duplicate name, removals and a filter: after every step
// the lookups, the duplicate naming, the change ranges and the visible conversions agree with a plain
// walk over the whole list.
TEST(BuddyListTest, ThousandsOfBuddiesKeepOrderLookupsAndRangesRight) {
    CCommonStorage storage;
    // A fixed seed gives the same sequence of steps in every run, so a failing step number can be
    // reproduced. The arithmetic wraps at 32 bits, and the shift drops the low bits, which repeat
    // after short periods in such a generator.
    uint32_t seed = 12345;
    const auto next = [&](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    // Returns shown rows only, which is the whole list as long as no filter is set. The 5000 steps
    // add at most one buddy each, so the limit cannot cut the list.
    const auto all = [&] {
        std::vector<BuddyRecord*> rows;
        storage.GetVisibleBuddyRange(0, 1 << 20, rows);
        return rows;
    };
    // The expected rank, worked out apart from the storage. Kind 4 is tested before the unread
    // mark because an unread chat must not move an add-on contact. With presence 7, kinds 1 and 9
    // give 7, while kind 2 gives 10 and kind 3 gives 11.
    const auto rank = [](const BuddyRecord* b) {
        if (b->kind == 4) return 3;
        if (b->unreadChat) return 0;
        switch (b->presence) {
        case 1: return 1;
        case 2:
        case 3: return 2;
        case 4: return 4;
        case 5: return 5;
        case 7: return (b->kind == 1 || b->kind == 9) ? 7 : b->kind + 8;
        default: return 6;
        }
    };
    // The expected result of FindBuddy: the first match in display order. A kind 9 buddy is
    // compared by the last seven characters when both ids are that long; otherwise kind and id
    // must be equal. Several entries can share a number, so the order decides which one is found.
    const auto firstMatch = [](const std::vector<BuddyRecord*>& rows, int32_t kind, const WString& id) -> BuddyRecord* {
        for (BuddyRecord* b : rows) {
            if (b->kind == 9 && b->id.size() >= 7 && id.size() >= 7) {
                if (kind == 9 && b->id.substr(b->id.size() - 7) == id.substr(id.size() - 7)) return b;
            } else if (b->kind == kind && b->id == id) {
                return b;
            }
        }
        return nullptr;
    };
    const auto indexIn = [](const std::vector<BuddyRecord*>& rows, const BuddyRecord* b) {
        return static_cast<int32_t>(std::find(rows.begin(), rows.end(), b) - rows.begin());
    };
    const auto checkOrder = [&](const std::vector<BuddyRecord*>& rows) {
        // Names are three letters, maybe followed by " (id)": the three letters order a rank.
        for (size_t i = 0; i + 1 < rows.size(); ++i) {
            const int ra = rank(rows[i]), rb = rank(rows[i + 1]);
            ASSERT_LE(ra, rb) << i;
            if (ra == rb) {
                // Names with the same three letters, such as "abc" and "abc (u7)", pass in either
                // order here.
                ASSERT_LE(rows[i]->name.substr(0, 3), rows[i + 1]->name.substr(0, 3)) << i;
            }
        }
    };
    const char16_t letters[] = u"abcdefgh";
    const int kinds[] = {1, 2, 3, 9};
    // Of every hundred draws about 80 are contact updates, 8 toggle an unread mark, 4 remove a
    // buddy and 8 add a phone-book entry. Every thousandth step removes a whole kind instead.
    for (int step = 0; step < 5000; ++step) {
        const std::vector<BuddyRecord*> before = all();
        const uint32_t what = next(100);
        if (step % 1000 == 999) {
            // A whole service goes; its buddies leave every lookup with it.
            const int32_t kind = kinds[next(3)];
            // The draw covers the first three kinds only, so kind 9 is never removed as a whole.
            // The expected list holds the same record pointers, so the comparison also shows that
            // the survivors kept their records and order.
            std::vector<BuddyRecord*> expected;
            for (BuddyRecord* b : before)
                if (b->kind != kind) expected.push_back(b);
            ASSERT_EQ(storage.RemoveBuddiesOfKind(kind), static_cast<int32_t>(before.size() - expected.size()));
            ASSERT_EQ(all(), expected) << step;
            ASSERT_EQ(storage.FindBuddy(kind, u"u1"), nullptr);
        } else if (what < 80) {
            // A presence event, for an id often seen before, under a name often borne by another.
            const int32_t kind = kinds[next(4)];
            WString name;
            for (int i = 0; i < 3; ++i) name += letters[next(8)];
            // Kind 9 numbers end in 1000000 to 1000899, the same range the phone-book branch below
            // uses: +49301000042 and 01000042 both end in 1000042. That makes shared numbers
            // common.
            const WString id = kind == 9 ? u"+4930" + IntToWString(1000000 + int32_t(next(900)))
                                         : u"u" + IntToWString(int32_t(next(2500)));
            const ContactStatusInfo info = Contact(name, id, kind, 1 + int32_t(next(7)));
            // The match and the duplicate flag are taken before the update, since an update in
            // place changes the very records that before points to.
            BuddyRecord* existing = firstMatch(before, kind, id);
            const bool duplicate = std::any_of(before.begin(), before.end(), [&](auto* b) { return b->name == name; });
            ASSERT_EQ(storage.FindBuddy(kind, id), existing) << step;
            BuddyChangeRange range;
            const bool inserted = storage.UpdateBuddy(info, range);
            // Kind 9 gets a new record even when the number already matches one; the other kinds
            // update the buddy found.
            ASSERT_EQ(inserted, !existing || kind == 9) << step;
            const std::vector<BuddyRecord*> after = all();
            BuddyRecord* buddy = inserted ? nullptr : existing;
            if (inserted) {
                // The new buddy is the one record pointer that was not in the list before. A
                // search by id could return an older entry with the same number.
                const std::set<BuddyRecord*> old(before.begin(), before.end());
                for (BuddyRecord* b : after)
                    if (!old.count(b)) buddy = b;
                ASSERT_NE(buddy, nullptr);
                ASSERT_EQ(after.size(), before.size() + 1);
                EXPECT_EQ(buddy->name, duplicate ? name + u" (" + id + u")" : name) << step;
                EXPECT_EQ(range.first, indexIn(after, buddy)) << step;
                // An insertion pushes down every row behind it, so the range runs from the new row
                // to the end of the list.
                EXPECT_EQ(range.last, static_cast<int32_t>(after.size()) - 1) << step;
            } else {
                // A move changes the rows between the old and the new place: from row 5 to row 2
                // the range is 2 to 5. Without a move both ends are the buddy's own row.
                const int32_t old = indexIn(before, buddy), now = indexIn(after, buddy);
                EXPECT_EQ(range.first, std::min(old, now)) << step;
                EXPECT_EQ(range.last, std::max(old, now)) << step;
            }
            ASSERT_EQ(storage.CountVisibleBuddies(), static_cast<int32_t>(after.size()));
        } else if (what < 88) {
            // An unread mark moves a buddy to the front and back.
            if (before.empty()) continue;
            // Only the id is passed on, and kinds 1 to 3 draw from the same ids, so the check asks
            // just that a buddy was found. The order is verified by the periodic walk.
            BuddyRecord* b = before[next(uint32_t(before.size()))];
            BuddyChangeRange range;
            ASSERT_TRUE(storage.SetBuddyUnreadChat(b->id, !b->unreadChat, range));
        } else if (what < 92) {
            if (before.empty()) continue;
            const int32_t at = int32_t(next(uint32_t(before.size())));
            BuddyRecord* gone = before[size_t(at)];
            // Kind and id are copied because the lookup below needs them after the buddy has been
            // removed.
            const int32_t kind = gone->kind;
            const WString id = gone->id;
            storage.RemoveVisibleBuddy(at);
            std::vector<BuddyRecord*> expected = before;
            expected.erase(expected.begin() + at);
            ASSERT_EQ(all(), expected) << step;
            // When another entry shares the removed number, the lookup must now find the next one
            // in display order; otherwise it must give null.
            ASSERT_EQ(storage.FindBuddy(kind, id), firstMatch(expected, kind, id)) << step;
        } else {
            BuddyChangeRange range;
            // One name for all of these entries forces the duplicate case, and their numbers
            // collide with those of the kind 9 contacts.
            storage.AddPhoneBookBuddy({u"ccc", u"0" + IntToWString(1000000 + int32_t(next(900))), 7, 0}, range);
        }
        if (step % 50 == 0) {
            // A failed ASSERT inside the lambda only leaves the lambda; this wrapper makes it end
            // the test as well.
            ASSERT_NO_FATAL_FAILURE(checkOrder(all())) << step;
        }
    }
    ASSERT_NO_FATAL_FAILURE(checkOrder(all()));

    // A filter: visible indices, indices and the count agree with a walk over the whole list.
    const std::vector<BuddyRecord*> everyone = all();
    ASSERT_GT(everyone.size(), 1500u);  // the list spans many of its blocks
    // The names were built from lower-case letters, so the capital B also tests that case is
    // ignored.
    const int32_t visible = storage.SetSearchFilter(u"B");
    std::vector<BuddyRecord*> expected;
    for (BuddyRecord* b : everyone)
        if (b->name[0] == u'b') expected.push_back(b);
    ASSERT_EQ(visible, static_cast<int32_t>(expected.size()));
    ASSERT_EQ(all(), expected);
    for (int32_t v = 0; v < visible; ++v) {
        int32_t index = -1;
        // For a shown buddy the two conversions must undo each other, and the row found must hold
        // the expected record.
        ASSERT_TRUE(storage.VisibleToIndex(v, index));
        ASSERT_EQ(index, indexIn(everyone, expected[size_t(v)]));
        ASSERT_EQ(storage.IndexToVisible(index), v);
        ASSERT_EQ(storage.GetVisibleBuddy(v), expected[size_t(v)]);
    }
    int32_t index = 0;
    // With indices from 0, the count itself is the first index out of range.
    EXPECT_FALSE(storage.VisibleToIndex(visible, index));
    EXPECT_EQ(storage.GetVisibleBuddy(visible), nullptr);
    std::vector<BuddyRecord*> tail;
    // Ten rows are asked for where three are left, so the result must stop at the end of the list.
    // This needs at least three buddies under the filter.
    storage.GetVisibleBuddyRange(visible - 3, 10, tail);
    EXPECT_EQ(tail, std::vector<BuddyRecord*>(expected.end() - 3, expected.end()));
    EXPECT_EQ(storage.SetSearchFilter(u""), static_cast<int32_t>(everyone.size()));
    ASSERT_EQ(all(), everyone);

    // Every index's visible index, under filters that leave blocks partly shown, wholly hidden and
    // wholly shown: the number of shown buddies in front of it.
    for (const WStringView filter : {WStringView(u"B"), WStringView(u"z"), WStringView(u"")}) {
        SCOPED_TRACE(std::string(filter.begin(), filter.end()));
        storage.SetSearchFilter(filter);
        int32_t shown = 0;
        for (size_t i = 0; i < everyone.size(); ++i) {
            // A hidden buddy gets an answer too: with rows hidden, shown, hidden, shown the
            // visible indices are 0, 0, 1, 1.
            ASSERT_EQ(storage.IndexToVisible(static_cast<int32_t>(i)), shown) << i;
            shown += everyone[i]->visible ? 1 : 0;
        }
        ASSERT_EQ(storage.CountVisibleBuddies(), shown);
    }
}

TEST(ChatSessionTest, OnlyBuddiesGetAChat) {
    CCommonStorage storage;
    BuddyChangeRange range;
    storage.UpdateBuddy(Contact(u"Ann", u"ann", 1, 1), range);
    // No buddy has this id, so no session is made.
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

// Keeps a copy of each record as it was when handed over, so the tests can count what is stored
// and read its duration. The record's own id is returned.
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

// Storage is given pointers to store and views, so it is declared after them and destroyed before
// them. The manual clock lets calls last for seconds without any waiting.
class CallStateTest : public ::testing::Test {
protected:
    CallStateTest() {
        storage.SetHistoryStore(&store);
        storage.SetHistoryViewRequest(&views);
    }
    void Event(int32_t type, const char16_t* peer, int32_t state, uint64_t advanceMs = 0) {
        // Time moves before the event is reported, so advanceMs is the gap since the previous
        // event, not a time since the start.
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
    // The expected duration is the connected time less three seconds, but not below zero: 10 s
    // gives 7 and 2 s gives 0. Ringing time does not count. Direction is 0 for missed, 1 for
    // answered and 2 for dialled, and only the missed call asks for the history view.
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
        // Each case gets its own storage and doubles, so the counts below start from zero.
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
    // In seconds from the start, the internet call connects at 1 and ends at 11, the cellular one
    // connects at 7 and ends at 17. Each is connected for 10 s and yields 7. With a shared start
    // time the internet call would count from 7 and yield only 1.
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
    // The test does not depend on which of the two records comes first, so it picks the cellular
    // one by its kind.
    const HistoryRecord* cellular =
        storage.GetHistoryRecord(0)->serviceKind == 9 ? storage.GetHistoryRecord(0) : storage.GetHistoryRecord(1);
    EXPECT_EQ(cellular->duration, 7);  // 10 s after it connected, measured apart from the other call
}

TEST_F(CallStateTest, ASecondIncomingCallKeepsTheOneInProgress) {
    Event(7, u"first", CALL_INCOMING);
    Event(7, u"first", CALL_CONNECTED, 1000);
    Event(7, u"second", CALL_INCOMING, 10000);
    // The first call never gets an end event: the second one ringing is what closes it, 10 s after
    // it connected, hence 7. The second is recorded only once it ends itself.
    ASSERT_EQ(storage.GetHistoryCount(), 1);
    EXPECT_EQ(storage.GetHistoryRecord(0)->peer, u"first");
    EXPECT_EQ(storage.GetHistoryRecord(0)->direction, HISTORY_ANSWERED);
    EXPECT_EQ(storage.GetHistoryRecord(0)->duration, 7);
    Event(7, u"second", CALL_ENDED, 1000);
    EXPECT_EQ(storage.GetHistoryCount(), 2);
    EXPECT_EQ(views.shown, 1);  // the second one was missed
}
