/*
 * Tests the phone book from a single contact up to the buddy list. A contact is split into one
 * record per number, and loads run on a loader thread that asks its host for a wait dialog and
 * then hands all records to the requester in one answer. Once connected and loaded, notices about
 * changes in the database add and remove buddies in the shared storage. The tests hold the loader
 * inside its wait dialog to fix the order of events between threads, and count answers, waits and
 * events under one lock.
 */
#include "app/phone_book_contacts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/common_storage.h"
#include "app/tests/device_tool.h"
#include "foundation/strings.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"
#include "testing/support/temp_root.h"

namespace {

using plat::device::ContactStore;
using plat::device::DeviceContact;

// The field number is the index into the contact's numbers. Fields not named stay empty and yield
// no record.
DeviceContact Contact(const WString& first, const WString& last,
                      std::initializer_list<std::pair<int, WString>> numbers) {
    DeviceContact contact;
    contact.firstName = first;
    contact.lastName = last;
    for (const auto& [field, number] : numbers) contact.numbers[static_cast<size_t>(field)] = number;
    return contact;
}

TEST(PhoneBookReadContact, OneRecordPerNumberWithLabelsAfterTheFirst) {
    struct Case {
        const char* what;
        DeviceContact contact;
        std::vector<std::pair<WString, int>> records;  // display name, field
    };
    // The label depends on the position as well as the field: the first number found keeps the
    // plain name and later ones get their field's label. Field 8 alone therefore gives "Ann Lee",
    // but as a second number it would carry the label "f".
    const Case cases[] = {
        {"names and two numbers",
         Contact(u"Ann", u"Lee", {{1, u"+491"}, {2, u"+492"}}),
         {{u"Ann Lee", 1}, {u"Ann Lee \"b\"", 2}}},
        {"last name only", Contact(u"", u"Lee", {{0, u"1"}}), {{u"Lee", 0}}},
        {"first name only",
         Contact(u"Ann", u"", {{0, u"1"}, {3, u"2"}, {7, u"3"}}),
         {{u"Ann", 0}, {u"Ann \"h2\"", 3}, {u"Ann \"r\"", 7}}},
        {"no name", Contact(u"", u"", {{4, u"1"}}), {{u"Nameless", 4}}},
        {"business fax only", Contact(u"Ann", u"Lee", {{8, u"99"}}), {{u"Ann Lee", 8}}},
        {"no number", Contact(u"Ann", u"Lee", {}), {}},
    };
    for (const auto& c : cases) {
        DeviceContact contact = c.contact;
        // The cases are const, so the id is set on a copy. Every record of a contact carries it as
        // itemId, which ties the records of one contact together.
        contact.oid = 42;
        std::vector<PhoneBookContact*> list;
        CPhoneBookContacts::ReadContact(contact, list, u"Nameless");
        // The check must stop the test on a mismatch, since the loop below uses the list's index
        // to read the expected records.
        ASSERT_EQ(list.size(), c.records.size()) << c.what;
        for (size_t i = 0; i < list.size(); ++i) {
            EXPECT_EQ(list[i]->displayName, c.records[i].first) << c.what;
            EXPECT_EQ(list[i]->field, c.records[i].second) << c.what;
            EXPECT_EQ(list[i]->number, contact.numbers[static_cast<size_t>(list[i]->field)]) << c.what;
            EXPECT_EQ(list[i]->itemId, 42) << c.what;
            delete list[i];
        }
    }
}

// A requester that records each answer (and frees its records) and a host whose wait dialog can
// hold the loader.
class Recorder : public IGetPBContactsCallBack, public IPhoneBookHost, public IPhoneBookContactsCallback {
public:
    explicit Recorder(CCommonStorage& storage) : storage_(storage) {}

    void OnPhoneBookContacts(const std::vector<PhoneBookContact*>& list) override {
        std::lock_guard<std::mutex> guard(lock_);
        // The thread is noted so that a test can tell whether the answer came from the loader.
        // Records are copied before they are freed, so the tests can read them long after the
        // answer.
        Answer answer{std::this_thread::get_id(), {}};
        for (auto* record : list) {
            answer.records.push_back(*record);
            delete record;
        }
        answers_.push_back(std::move(answer));
        changed_.notify_all();
    }
    void ShowLoadingWait() override {
        std::unique_lock<std::mutex> guard(lock_);
        // Counted before blocking, so a test that sees the count knows that the loader has arrived
        // here. The wait gives up the lock, which leaves the counters readable while the loader is
        // held; it has no time limit and ends only with HoldLoader(false).
        ++waits_;
        changed_.notify_all();
        changed_.wait(guard, [&] { return !holdLoader_; });
    }
    // Counters read by the test thread while the loader may still write them.
    int Removed() {
        std::lock_guard<std::mutex> guard(lock_);
        return removed_;
    }
    int Events() {
        std::lock_guard<std::mutex> guard(lock_);
        return events_;
    }
    void OnBuddiesRemoved(int32_t count) override {
        std::lock_guard<std::mutex> guard(lock_);
        // One call is one event, however many buddies it covers: removing a contact with two
        // numbers adds 2 here but only 1 to the events.
        removed_ += count;
        ++events_;
        changed_.notify_all();
    }
    void OnPhoneBookChanged(const PhoneBookContact& contact) override {
        BuddyChangeRange range;
        // The buddy is stored before the event is counted, so a test woken by the count finds it
        // in the list already.
        storage_.AddPhoneBookBuddy(contact, range);
        std::lock_guard<std::mutex> guard(lock_);
        ++events_;
        changed_.notify_all();
    }

    void HoldLoader(bool hold) {
        std::lock_guard<std::mutex> guard(lock_);
        holdLoader_ = hold;
        changed_.notify_all();
    }

    // Waits (bounded) until cond holds under the lock.
    template <typename Cond>
    bool WaitFor(Cond cond) {
        // The condition runs with the lock held and must read the fields directly. Calling
        // Removed() or Events() from it would lock the same non-recursive mutex again.
        std::unique_lock<std::mutex> guard(lock_);
        return changed_.wait_for(guard, std::chrono::seconds(20), cond);
    }

    struct Answer {
        std::thread::id thread;
        std::vector<PhoneBookContact> records;
    };
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Answer> answers_;
    int waits_ = 0;
    int removed_ = 0;
    int events_ = 0;
    bool holdLoader_ = false;

private:
    CCommonStorage& storage_;
};

class PhoneBookTest : public ::testing::Test {
protected:
    // Connects and starts a load whose loader is held in its wait dialog.
    void StartHeldLoad(CPhoneBookContacts& phoneBook) {
        // The hold has to be set before the load starts, or the loader could pass the dialog
        // before the test looks. When this returns without a failure, the loader is blocked in
        // ShowLoadingWait and the caller must release it.
        ASSERT_TRUE(phoneBook.Connect(&recorder, nullptr));
        recorder.HoldLoader(true);
        ASSERT_TRUE(phoneBook.LoadContacts(&recorder));
        ASSERT_TRUE(recorder.WaitFor([&] { return recorder.waits_ == 1; }));
    }

    // Members are destroyed in reverse order, so the storage outlives the recorder that refers to
    // it.
    velmo::test::TempRoot root;
    CCommonStorage storage;
    Recorder recorder{storage};
};

TEST_F(PhoneBookTest, WithoutDatabaseEveryLoadIsAnsweredEmptyOnce) {
    // Connect is left out on purpose: a load without a database still succeeds and must still be
    // answered, with an empty list.
    CPhoneBookContacts phoneBook(&storage, &recorder);
    ASSERT_TRUE(phoneBook.LoadContacts(&recorder));
    ASSERT_TRUE(recorder.WaitFor([&] { return recorder.answers_.size() == 1; }));
    phoneBook.WaitForLoad();
    EXPECT_TRUE(recorder.answers_[0].records.empty());
    EXPECT_EQ(recorder.waits_, 0);  // no wait dialog without a database
}

// 5,000 contacts load on the phone book's own thread: the caller gets control back at once (the
// loader is held in its wait dialog meanwhile), and every number arrives in one answer. A second
// load asked for at once waits for the first, and each is answered exactly once.
TEST_F(PhoneBookTest, LargePhoneBookLoadsOnItsOwnThreadAndBackToBackLoadsAnswerOnceEach) {
    {
        auto store = ContactStore::Open();
        ASSERT_TRUE(store);
        std::vector<DeviceContact> contacts;
        for (int i = 0; i < 5000; ++i) {
            const WString n = IntToWString(i);
            // Every contact has two numbers, so contact i fills records 2i and 2i + 1. Even
            // contacts use field 8 for the second one, which gives contact 0 the label "f"; the
            // last record, 9999, is the second number of contact 4999, +49304999.
            contacts.push_back(Contact(u"First" + n, u"Last", {{1, u"+4917" + n}, {i % 2 ? 2 : 8, u"+4930" + n}}));
        }
        ASSERT_TRUE(store->AddMany(contacts));
    }
    CPhoneBookContacts phoneBook(&storage, &recorder);
    StartHeldLoad(phoneBook);
    {
        std::lock_guard<std::mutex> guard(recorder.lock_);
        EXPECT_TRUE(recorder.answers_.empty());  // the caller runs on while the loader works
    }
    // The second request may block until the first load ends, and that load is held until this
    // thread releases it. Made from this thread, the request could wait forever.
    std::thread second([&] { EXPECT_TRUE(phoneBook.LoadContacts(&recorder)); });
    recorder.HoldLoader(false);
    second.join();
    ASSERT_TRUE(recorder.WaitFor([&] { return recorder.answers_.size() == 2; }));
    // Both answers are in, but the loader may still be finishing; after this wait the answers can
    // be read without the lock.
    phoneBook.WaitForLoad();
    for (const auto& answer : recorder.answers_) {
        EXPECT_NE(answer.thread, std::this_thread::get_id());
        ASSERT_EQ(answer.records.size(), 10000u);
        EXPECT_EQ(answer.records[0].displayName, u"First0 Last");
        EXPECT_EQ(answer.records[1].displayName, u"First0 Last \"f\"");
        EXPECT_EQ(answer.records[9999].number, u"+49304999");
    }
    EXPECT_EQ(recorder.answers_.size(), 2u);
}

// Logging off while a load runs ends the load: its requester is still answered once.
TEST_F(PhoneBookTest, LogoffEndsALoadUnderWay) {
    {
        auto store = ContactStore::Open();
        std::vector<DeviceContact> contacts(3000, Contact(u"A", u"B", {{0, u"1"}}));
        ASSERT_TRUE(store->AddMany(contacts));
    }
    CPhoneBookContacts phoneBook(&storage, &recorder);
    StartHeldLoad(phoneBook);
    // Logoff waits for the loader, which sits in the wait dialog, so the release has to come from
    // another thread.
    std::thread release([&] { recorder.HoldLoader(false); });
    phoneBook.Logoff();
    release.join();
    // Read at once and without a wait: the answer must have been given by the time Logoff returns.
    // Its size is not checked, since an ended load need not deliver all 3000 records.
    EXPECT_EQ(recorder.answers_.size(), 1u);
    EXPECT_FALSE(phoneBook.IsConnected());
}

// Contacts added, changed and removed by another program reach the buddy list through the
// database's notices.
TEST_F(PhoneBookTest, ChangesFromAnotherProgramFollowIntoTheBuddyList) {
    CPhoneBookContacts phoneBook(&storage, &recorder);
    ASSERT_TRUE(phoneBook.Connect(&recorder, [&](const plat::device::ContactNotice& notice) {
        phoneBook.DispatchNotice(notice.message, notice.oid, 0);
    }));
    ASSERT_TRUE(phoneBook.LoadContacts(&recorder));  // the first load turns the notices on
    ASSERT_TRUE(recorder.WaitFor([&] { return recorder.answers_.size() == 1; }));
    phoneBook.WaitForLoad();

    auto names = [&] {
        // Notices may change the list while the test reads it, so the storage's lock is held for
        // the whole walk. Names and numbers are copied out because the buddy pointers are good
        // only under that lock.
        CScopedLock lock(storage.buddyLock);
        std::vector<std::pair<WString, WString>> out;
        for (int i = 0; i < storage.CountVisibleBuddies(); ++i) {
            const BuddyRecord* buddy = storage.GetVisibleBuddy(i);
            out.emplace_back(buddy->name, buddy->id);
        }
        // Sorted so that the comparison does not depend on the order in which the list shows its
        // buddies.
        std::sort(out.begin(), out.end());
        return out;
    };
    auto waitEvents = [&](int count) {
        // The counts run on from the start of the test and are not reset between steps. The field
        // is read directly inside the condition; Events() is called only after the wait has let go
        // of the lock.
        EXPECT_TRUE(recorder.WaitFor([&] { return recorder.events_ >= count; }))
            << "events seen: " << recorder.Events();
    };

    // One contact with two numbers causes two creations, hence two events.
    ASSERT_EQ(device_test::RunDeviceTool({"add", "Ann", "Lee", "mobile=+4917000", "business=+4930000"}), 0);
    waitEvents(2);
    using Rows = std::vector<std::pair<WString, WString>>;
    EXPECT_EQ(names(), (Rows{{u"Ann Lee", u"+4917000"}, {u"Ann Lee \"b\"", u"+4930000"}}));

    // A change replaces the contact's buddies as a whole. Both old ones go in one removal event,
    // and the single number given now creates one new buddy, so the business entry disappears.
    ASSERT_EQ(device_test::RunDeviceTool({"change", "1", "Ann", "Lee", "mobile=+4917111"}), 0);
    waitEvents(4);  // one removal, one creation
    EXPECT_EQ(names(), (Rows{{u"Ann Lee", u"+4917111"}}));
    EXPECT_EQ(recorder.Removed(), 2);

    ASSERT_EQ(device_test::RunDeviceTool({"remove", "1"}), 0);
    waitEvents(5);
    EXPECT_TRUE(names().empty());
    // Two buddies went with the change and one with this removal.
    EXPECT_EQ(recorder.Removed(), 3);
    EXPECT_NE(device_test::RunDeviceTool({"remove", "1"}), 0);
}

// The loader asks for its wait dialog synchronously through a window of the GUI thread; a second
// load requested on the GUI thread joins the first while that one waits for the GUI thread.
class WindowHost : public IPhoneBookHost {
public:
    // SendMessage to a window of another thread returns only when that thread has handled the
    // message. A GUI thread that merely blocked on the loader would leave both waiting for each
    // other.
    void ShowLoadingWait() override { wnd::SendMessage(window, kWaitRequest); }
    void OnBuddiesRemoved(int32_t) override {}

    static constexpr wnd::UINT kWaitRequest = 0x408;
    // Static because the window procedure is a lambda without captures and cannot reach the host
    // object.
    static inline int s_waits = 0;
    wnd::HWND window = nullptr;
};

TEST_F(PhoneBookTest, LoadsRequestedOnTheGuiThreadServeTheLoadersWaitDialog) {
    ASSERT_TRUE(wnd::StartScreen(wnd::ScreenOptions{}));
    wnd::WNDCLASS wc;
    wc.lpfnWndProc = [](wnd::HWND hwnd, wnd::UINT msg, wnd::WPARAM w, wnd::LPARAM l) -> wnd::LRESULT {
        if (msg == WindowHost::kWaitRequest) {
            ++WindowHost::s_waits;
            return 1;
        }
        return wnd::DefWindowProc(hwnd, msg, w, l);
    };
    wc.lpszClassName = u"Dispatcher";
    wnd::RegisterClass(wc);
    WindowHost host;
    // The window belongs to the thread that creates it, so the test thread plays the GUI thread
    // and has to serve the messages sent to it.
    host.window = wnd::CreateWindowEx(0, u"Dispatcher", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    {
        auto store = ContactStore::Open();
        ASSERT_TRUE(store->AddMany({Contact(u"A", u"B", {{0, u"1"}}), Contact(u"C", u"D", {{1, u"2"}})}));
    }
    {
        CPhoneBookContacts phoneBook(&storage, &host);
        ASSERT_TRUE(phoneBook.Connect(&recorder, nullptr));
        ASSERT_TRUE(phoneBook.LoadContacts(&recorder));
        // No message loop runs in this test. The first load's dialog request can be answered only
        // while this call or WaitForLoad is waiting, so both must handle sent messages as they
        // wait.
        ASSERT_TRUE(phoneBook.LoadContacts(&recorder));
        phoneBook.WaitForLoad();
        // Each load asks for its own dialog, also when it was requested while another one was
        // running.
        EXPECT_EQ(WindowHost::s_waits, 2);
        ASSERT_EQ(recorder.answers_.size(), 2u);
        EXPECT_EQ(recorder.answers_[1].records.size(), 2u);
    }
    wnd::StopScreen();
}

}  // namespace
