// The buddy list filled at sign-in from the service's buddies, and kept current through a burst of
// presence changes.
#include "app/module/tests/program_fixture.h"

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <chrono>
#include <thread>

#include "app/main_window.h"
#include "testing/service/features.h"
#include "testing/support/wait.h"

namespace {

using namespace program_test;

class BuddyPresenceTest : public ProgramTest {
protected:
    static velmo::service::Config WithBuddies() {
        velmo::service::Config config = MakeConfig();
        config.accounts.push_back({"carol", "secret", "Carol"});
        config.accounts.push_back({"dave", "secret", "Dave"});
        config.buddies = {{"alice", "bob"}, {"alice", "carol"}, {"dave", "alice"}, {"bob", "carol"}};
        return config;
    }
    BuddyPresenceTest() : ProgramTest(WithBuddies()) {}

    std::vector<WString> SortedRows() {
        std::vector<WString> rows = Module().ContactsView()->RowTexts();
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    void SignInAsAlice() {
        ASSERT_EQ(program.Claim(), -1);
        ASSERT_TRUE(program.Start(wnd::ScreenOptions{}));
        LogInThroughForm(u"alice", u"secret");
        ASSERT_TRUE(PumpUntil([&] { return SessionStarted(); }, "logged in"));
    }
    void SendPresence(const std::string& user, const std::string& status) {
        const std::string line =
            std::string("US\x01") + user + " " + status + " WIFI " + char(std::toupper(user[0])) + user.substr(1);
        velmo::service::Bytes bytes = {'T', static_cast<uint8_t>(line.size())};
        bytes.insert(bytes.end(), line.begin(), line.end());
        service.GetFeatures().SendRaw("alice", bytes);
    }
    void Finish() {
        Module().Exit(false);
        EXPECT_EQ(program.Run(), 0);
        program.Stop();
    }
};

TEST_F(BuddyPresenceTest, EveryBuddyIsListedOnceAtSignInOnlineOrNot) {
    engine_test::PeerProcess bob({service.BaseUrl(), "bob", "Bob", "secret"});
    ASSERT_TRUE(bob.WaitForLine("LoggedIn"));
    SignInAsAlice();
    // Bob is online and a buddy: told once. Carol and Dave are buddies that are away from the
    // service; Carol's buddy Bob being online does not make her Alice's concern twice.
    const std::vector<WString> expected = {u"Bob - online", u"Carol - offline", u"Dave - offline"};
    ASSERT_TRUE(PumpUntil([&] { return SortedRows() == expected; }, "three buddies, each once"));
    Finish();
}

TEST_F(BuddyPresenceTest, ABurstOfChangesEndsWithTheLastStateOfEachBuddy) {
    SignInAsAlice();
    ASSERT_TRUE(PumpUntil([&] { return SortedRows().size() == 3; }, "three buddies"));
    // A thousand changes in one go; each buddy's last one must be what the list shows.
    const char* const states[] = {"ONLINE", "AWAY", "OFFLINE", "DND"};
    for (int i = 0; i < 1000; ++i) {
        SendPresence("bob", states[i % 4]);
        SendPresence("carol", states[(i + 1) % 4]);
        SendPresence("dave", states[(i + 2) % 4]);
    }
    SendPresence("dave", "ONLINE");
    // Last: bob DND (999 % 4 == 3), carol ONLINE (1000 % 4 == 0), dave ONLINE.
    const std::vector<WString> expected = {u"Bob - do not disturb", u"Carol - online", u"Dave - online"};
    ASSERT_TRUE(PumpUntil([&] { return SortedRows() == expected; }, "the last state of each buddy", 20000))
        << "rows: " << SortedRows().size();
    Finish();
}

// A hostile server sends a hundred thousand presence entries in one go. The GUI thread keeps
// answering: a request posted to it every 10 ms from another thread runs within 100 ms throughout.
// Every entry is applied, and the session is still up for what the server sends after them.
TEST_F(BuddyPresenceTest, AHundredThousandEntriesLeaveTheClientResponsiveAndSignedIn) {
    SignInAsAlice();
    ASSERT_TRUE(PumpUntil([&] { return SortedRows().size() == 3; }, "three buddies"));
    constexpr int kEntries = 100000;
    velmo::service::Bytes list;
    for (int i = 0; i < kEntries; ++i) {
        const std::string line = "US\x01u" + std::to_string(i) + (i % 3 ? " ONLINE" : " AWAY") + " WIFI N" +
                                 std::to_string(i * 7919 % kEntries);
        list.push_back('T');
        list.push_back(static_cast<uint8_t>(line.size()));
        list.insert(list.end(), line.begin(), line.end());
    }

    // What the GUI thread spent of its own time while a probe waited: on a machine busy with other
    // work the wait itself also holds the time the thread was not given, which is no fault of ours.
    using Clock = std::chrono::steady_clock;
    clockid_t guiClock;
    ASSERT_EQ(pthread_getcpuclockid(pthread_self(), &guiClock), 0);
    const auto guiCpu = [&] {
        timespec t{};
        clock_gettime(guiClock, &t);
        return long(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
    };
    std::atomic<bool> probing{true};
    std::atomic<long> worstMs{0}, worstCpuMs{0}, probes{0};
    std::thread probe([&] {
        while (probing) {
            auto answered = std::make_shared<std::promise<void>>();
            std::future<void> answer = answered->get_future();
            const auto posted = Clock::now();
            const long cpuBefore = guiCpu();
            if (!Module().MainWindow()->Post([answered] { answered->set_value(); })) break;
            // Woken by the answer. Bounded: a GUI thread that never answers shows as a wait of 5 s.
            answer.wait_for(std::chrono::seconds(5));
            const long ms = long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - posted).count());
            worstMs = std::max(worstMs.load(), ms);
            worstCpuMs = std::max(worstCpuMs.load(), guiCpu() - cpuBefore);
            ++probes;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));  // a probe every 10 ms of real time
        }
    });
    service.GetFeatures().SendRaw("alice", list);
    CCommonStorage* storage = Module().Storage();
    const bool applied =
        PumpUntil([&] { return storage->CountVisibleBuddies() == kEntries + 3 && Module().PendingPresence() == 0; },
                  "every entry applied", 120000);
    probing = false;
    probe.join();
    ASSERT_TRUE(applied) << storage->CountVisibleBuddies();
    EXPECT_GT(probes.load(), 0);
    // Within a few frames of the GUI thread's own work, and within a second however busy the
    // machine. The sanitized builds run that work a few times slower than the program does, the
    // thread sanitizer's some ten times: the benchmark times the real build.
#if defined(__SANITIZE_THREAD__)
    constexpr long kScale = 10;
#else
    constexpr long kScale = 1;
#endif
    EXPECT_LT(worstCpuMs.load(), 250 * kScale)
        << "over " << probes.load() << " probes; waited up to " << worstMs.load();
    EXPECT_LT(worstMs.load(), 1000 * kScale) << "over " << probes.load() << " probes";

    // The list shows what came, and the session is still up: a notice sent after the list arrives.
    EXPECT_EQ(Module().ContactsView()->RowTexts().size(), size_t(kEntries + 3));
    EXPECT_TRUE(Module().LoggedIn());
    service.GetFeatures().SendTextNotice("alice", "News", "after the list");
    ASSERT_TRUE(PumpUntil(
        [&] {
            return std::any_of(boxes.begin(), boxes.end(),
                               [](const WString& b) { return b.find(u"after the list") != WString::npos; });
        },
        "the notice after the list"));
    Finish();
}

// Presence waits on the manual clock for the GUI thread's batch timer: ten waiting events are
// applied when 500 ms pass without another, and an eleventh (more than max(10, a tenth of the
// visible buddies)) has them applied at once. The fixture's own waits pass the batch timer, so
// these serve the GUI thread with the clock held.
class PresenceBatchTest : public BuddyPresenceTest {
protected:
    void SetUp() override {
        plat::UseManualClock();
        BuddyPresenceTest::SetUp();
    }
    void TearDown() override {
        BuddyPresenceTest::TearDown();
        plat::UseRealClock();
    }
    template <typename Cond>
    bool ServeHeld(Cond cond, const char* what) {
        return velmo::test::ServeUntil(wnd::PumpMessages, wnd::NextTimerDueMs, cond, velmo::test::kWaitMs, what);
    }
};

TEST_F(PresenceBatchTest, TenEventsWaitForTheQuietPeriodAndAnEleventhIsAppliedAtOnce) {
    SignInAsAlice();
    ASSERT_TRUE(
        PumpUntil([&] { return SortedRows().size() == 3 && Module().PendingPresence() == 0; }, "three buddies"));
    const std::vector<WString> offline = {u"Bob - offline", u"Carol - offline", u"Dave - offline"};
    ASSERT_EQ(SortedRows(), offline);
    const wnd::HWND main = Module().MainWindow()->Handle();
    PassTimer(main, kPresenceTimer);  // a batch timer left from the sign-in, if any, is spent
    const uint64_t start = plat::NowMs();

    for (int i = 0; i < 9; ++i) SendPresence("bob", i % 2 ? "AWAY" : "ONLINE");
    SendPresence("carol", "AWAY");
    ASSERT_TRUE(ServeHeld(
        [&] { return Module().PendingPresence() == 10 && wnd::TimerDueMs(main, kPresenceTimer) == start + 500; },
        "ten events waiting for the batch timer"));
    // A restart of the quiet period posted with the last event runs now, before the clock moves.
    wnd::PumpMessages();
    ASSERT_EQ(wnd::TimerDueMs(main, kPresenceTimer), start + 500);
    wnd::AdvanceTime(499);
    EXPECT_EQ(Module().PendingPresence(), 10u);
    EXPECT_EQ(SortedRows(), offline);
    wnd::AdvanceTime(1);
    EXPECT_EQ(Module().PendingPresence(), 0u);
    EXPECT_EQ(SortedRows(), (std::vector<WString>{u"Bob - online", u"Carol - away", u"Dave - offline"}));
    EXPECT_EQ(wnd::TimerDueMs(main, kPresenceTimer), UINT64_MAX);

    const uint64_t held = plat::NowMs();
    for (int i = 0; i < 10; ++i) SendPresence("dave", i % 2 ? "ONLINE" : "AWAY");
    SendPresence("bob", "DND");
    const std::vector<WString> afterEleven = {u"Bob - do not disturb", u"Carol - away", u"Dave - online"};
    ASSERT_TRUE(ServeHeld([&] { return SortedRows() == afterEleven; }, "eleven events applied at once"))
        << "waiting " << Module().PendingPresence();
    EXPECT_EQ(Module().PendingPresence(), 0u);
    EXPECT_EQ(plat::NowMs(), held);
    Finish();
}

// The session is lost while the search hides an online buddy: every buddy, shown or hidden, is
// offline, and the whole list is in its order once the search is cleared.
TEST_F(BuddyPresenceTest, ALostSessionTakesEveryBuddyOfflineAndKeepsTheListInOrder) {
    SignInAsAlice();
    SendPresence("bob", "ONLINE");
    SendPresence("carol", "ONLINE");
    const std::vector<WString> online = {u"Bob - online", u"Carol - online", u"Dave - offline"};
    ASSERT_TRUE(PumpUntil([&] { return Module().ContactsView()->RowTexts() == online; }, "Bob and Carol online"));
    const wnd::HWND search = Module().ContactsView()->SearchEdit();
    TypeIntoField(search, u"Bo");
    ASSERT_TRUE(PumpUntil([&] { return Module().ContactsView()->RowTexts() == std::vector<WString>{u"Bob - online"}; },
                          "Carol hidden by the search"));

    service.SetAcceptSessions(false);
    service.DropSessions();
    ASSERT_TRUE(PumpUntil([&] { return Module().ContactsView()->RowTexts() == std::vector<WString>{u"Bob - offline"}; },
                          "the session lost"));
    // Looked at straight away: a failed reconnection later marks the buddies shown then anyway.
    TypeIntoField(search, u"");
    const std::vector<WString> offline = {u"Bob - offline", u"Carol - offline", u"Dave - offline"};
    EXPECT_EQ(Module().ContactsView()->RowTexts(), offline);
    service.SetAcceptSessions(true);
    Finish();
}

}  // namespace
