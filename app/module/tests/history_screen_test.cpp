// The call history screens: the detail texts, rows that follow their records, a missed call end to
// end, and the history of one run at the next start.
#include "app/module/call_view.h"
#include "app/module/history_views.h"
#include "app/module/tests/published_state.h"
#include "app/module/tests/signed_in_fixture.h"
#include "app/module/chat_view.h"
#include "app/module/module_services.h"
#include "ui/tab_control.h"

namespace {

using namespace program_test;

WString English(uint32_t id) {
    switch (id) {
    case 690: return u"Missed";
    case 691: return u"Answered";
    case 692: return u"Dialed";
    case 694: return u"velmo call";
    case 695: return u"Skype call";
    case 699: return u"Cellular call";
    case 797: return u"Call duration: ";
    default: return u"?";
    }
}

TEST(HistoryDetailTexts, KindDateAndDurationLines) {
    const struct {
        int32_t direction, kind, duration;
        const char16_t* kindLine;
        const char16_t* durationLine;
    } cases[] = {
        {HISTORY_MISSED, 2, 0, u"Missed Skype call", u"Call duration: 00:00"},
        {HISTORY_ANSWERED, 1, 65, u"Answered velmo call", u"Call duration: 01:05"},
        {HISTORY_DIALLED, 9, 3725, u"Dialed Cellular call", u"Call duration: 62:05"},
        {HISTORY_DIALLED, 3, 6000, u"Dialed velmo call", u"Call duration: 100:00"},
        {HISTORY_MISSED, 42, 0, u"Missed ", u"Call duration: 00:00"},
    };
    for (const auto& c : cases) {
        HistoryRecord r;
        r.direction = c.direction;
        r.serviceKind = c.kind;
        r.duration = c.duration;
        EXPECT_EQ(HistoryKindText(r, English), c.kindLine) << c.kind;
        EXPECT_EQ(HistoryDurationText(r, English), c.durationLine) << c.duration;
    }
    HistoryRecord dated;
    dated.start.day = 5;
    dated.start.month = 3;
    dated.start.year = 2009;
    dated.start.hour = 14;
    dated.start.minute = 7;
    dated.start.second = 9;
    EXPECT_EQ(HistoryDateText(dated), u"05/03/2009 14:07:09");
}

class HistoryScreenTest : public SignedInTest {
protected:
    void StartProgram() {
        ASSERT_EQ(program.Claim(), -1);
        ASSERT_TRUE(program.Start(wnd::ScreenOptions{}));
        ASSERT_TRUE(PumpUntil([&] { return Showing(Module().AccountSetupView()); }, "account set-up view"));
    }
    // A record as a finished call leaves it, on the GUI thread.
    void AddRecord(int32_t id, const WString& peer, int32_t direction) {
        auto* record = new HistoryRecord;
        record->id = id;
        record->peer = peer;
        record->serviceKind = 1;
        record->direction = direction;
        record->start = CDateTime::Now();
        record->start.second = static_cast<uint8_t>(id % 60);
        record->start.minute = static_cast<uint8_t>(id / 60);
        Module().Storage()->InsertHistoryRecord(record);
        Module().OnHistoryChanged();
    }
};

TEST_F(HistoryScreenTest, RowsAndTheDetailViewFollowTheirRecordsNotPositions) {
    StartProgram();
    CHistoryView* history = Module().HistoryView();
    EXPECT_TRUE(history->RowTexts().empty());
    EXPECT_FALSE(history->CommandEnabled(CHistoryView::kCmdDelete));
    AddRecord(100, u"carol", HISTORY_ANSWERED);
    AddRecord(200, u"dave", HISTORY_MISSED);  // newer: first row
    // Not before the first log-in.
    Module().ShowHistoryView();
    wnd::PumpMessages();
    EXPECT_TRUE(Showing(Module().AccountSetupView()));
    LogInThroughForm(u"alice", u"secret");
    ASSERT_TRUE(PumpUntil([&] { return SessionStarted() && Showing(Module().ContactsView()); }, "logged in"));
    Module().ShowHistoryView();
    ASSERT_EQ(history->RowTexts(), (std::vector<WString>{u"dave", u"carol"}));

    // Carol's row is selected; a newer call pushes it down, and the selection goes with it.
    wnd::Key(wnd::VK_DOWN);
    wnd::PumpMessages();
    ASSERT_TRUE(history->SelectedRecord());
    EXPECT_EQ(history->SelectedRecord()->peer, u"carol");
    AddRecord(300, u"erin", HISTORY_DIALLED);
    EXPECT_EQ(history->RowTexts(), (std::vector<WString>{u"erin", u"dave", u"carol"}));
    EXPECT_EQ(history->List()->GetSelection(), 2);
    EXPECT_EQ(history->SelectedRecord()->peer, u"carol");

    // Call details of the selected row (the left soft key), then a newer call: still Carol's record.
    wnd::Key(wnd::VK_F1);
    CHistoryDetailView* details = Module().HistoryDetailView();
    ASSERT_TRUE(PumpUntil([&] { return Showing(details); }, "details"));
    AddRecord(400, u"frank", HISTORY_MISSED);
    ASSERT_EQ(details->Lines().size(), 4u);
    EXPECT_EQ(details->Lines()[0], u"carol");
    EXPECT_EQ(details->Lines()[1], u"Answered velmo call");

    // Carol's record deleted elsewhere: the detail view shows nothing of another record and goes back.
    {
        CCommonStorage* storage = Module().Storage();
        storage->DeleteHistoryRecord(HistoryIndexOf(*storage, HistoryKey{100, 1, u"carol"}));
    }
    Module().OnHistoryChanged();
    EXPECT_TRUE(details->Lines().empty());
    ASSERT_TRUE(PumpUntil([&] { return Showing(history); }, "back at the list"));
    EXPECT_EQ(history->RowTexts(), (std::vector<WString>{u"frank", u"erin", u"dave"}));

    // Delete from the list removes the selected record itself; Clear removes the rest.
    history->List()->SetSelection(1);
    wnd::SendMessage(history->frameWindow, wnd::WM_COMMAND, CHistoryView::kCmdDelete, 0);
    EXPECT_EQ(history->RowTexts(), (std::vector<WString>{u"frank", u"dave"}));
    wnd::SendMessage(history->frameWindow, wnd::WM_COMMAND, CHistoryView::kCmdClear, 0);
    EXPECT_TRUE(history->RowTexts().empty());
    EXPECT_EQ(Module().Storage()->GetHistoryCount(), 0);
    EXPECT_FALSE(history->CommandEnabled(CHistoryView::kCmdDelete));
    ExitAndStop();
}

TEST_F(HistoryScreenTest, AMissedCallAppearsInTheHistoryAndIsThereAtTheNextStart) {
    engine_test::PeerProcess bob({service.BaseUrl(), "bob", "Bob", "secret"});
    SignInWithBob(bob);
    // Bob rings and gives up.
    ASSERT_TRUE(bob.Send("dial " + kind + " alice"));
    ASSERT_TRUE(PumpUntil([&] { return Module().CallView()->StatusText() == u"Ringing..."; }, "ringing"));
    ASSERT_TRUE(bob.Send("hangup"));
    ASSERT_TRUE(CallEndedPasses());
    CHistoryView* history = Module().HistoryView();
    ASSERT_TRUE(PumpUntil([&] { return Showing(history); }, "the history comes up for a missed call"));
    ASSERT_EQ(history->RowTexts(), std::vector<WString>{u"Bob"});
    wnd::Key(wnd::VK_F1);
    ASSERT_TRUE(PumpUntil([&] { return Showing(Module().HistoryDetailView()); }, "details"));
    const std::vector<WString> lines = Module().HistoryDetailView()->Lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], u"Bob");
    EXPECT_EQ(lines[1], u"Missed velmo call");
    EXPECT_EQ(lines[3], u"Call duration: 00:00");
    ExitAndStop();

    // The next start lists it again.
    CProgram second;
    ASSERT_EQ(second.Claim(), -1);
    ASSERT_TRUE(second.Start(wnd::ScreenOptions{}));
    ASSERT_TRUE(PumpUntil([&] { return second.Module()->HistoryView() != nullptr; }, "second start"));
    ASSERT_EQ(second.Module()->HistoryView()->RowTexts().size(), 1u);
    const std::optional<HistoryRecord> kept = HistoryRecordAt(*second.Module()->Storage(), 0);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->peer, u"bob");
    EXPECT_EQ(kept->direction, HISTORY_MISSED);
    second.Module()->Exit(false);
    EXPECT_EQ(second.Run(), 0);
    second.Stop();
}

// The history coming forward: missed calls count as seen unless it merely followed the call screen;
// with none counted, a chat nobody has looked at gets its tab back. And the next thing waiting is the
// history itself while missed calls are counted.
TEST_F(HistoryScreenTest, ActivationSeesMissedCallsOrPointsAtTheWaitingChat) {
    engine_test::PeerProcess bob({service.BaseUrl(), "bob", "Bob", "secret"});
    SignInWithBob(bob);
    ASSERT_TRUE(bob.Send("chat " + kind + " alice " + Hex("hello")));
    CChatView* chat = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return !Module().ChatViews().empty() && (chat = Module().ChatViews()[0]); }, "chat"));
    ASSERT_FALSE(chat->seen);
    ui::CTabControl* tabs = Module().TabBar();
    CStatusPublisher& publisher = Module().Services()->Publisher();
    CHistoryView* history = Module().HistoryView();
    const wnd::HWND callFrame = Module().CallView()->frameWindow;
    const wnd::HWND contactsFrame = Module().ContactsView()->frameWindow;
    ASSERT_TRUE(callFrame);

    const struct {
        const char* what;
        wnd::HWND previous;
        int32_t missed;
        int32_t missedAfter;
        bool chatTabBack;
    } cases[] = {
        {"from the buddy list, a missed call", contactsFrame, 1, 0, false},
        {"after the call screen, a missed call", callFrame, 1, 1, false},
        {"from the buddy list, nothing missed", contactsFrame, 0, 0, true},
        {"after the call screen, nothing missed", callFrame, 0, 0, false},
    };
    for (const auto& c : cases) {
        tabs->RemoveTab(chat);
        publisher.ResetMissedCalls();
        for (int32_t i = 0; i < c.missed; ++i) publisher.IncrementMissedCalls();
        publisher.ShowMissedCallIcon(c.missed > 0);
        wnd::SendMessage(history->frameWindow, wnd::WM_ACTIVATE, wnd::WA_ACTIVE,
                         reinterpret_cast<wnd::LPARAM>(c.previous));
        EXPECT_EQ(publisher.GetMissedCalls(), c.missedAfter) << c.what;
        EXPECT_EQ(MissedCallIconShown(), c.missedAfter > 0) << c.what;
        EXPECT_EQ(tabs->HasTab(chat), c.chatTabBack) << c.what;
    }

    // Missed calls waiting: the next thing shown is the history, and seeing it there clears them.
    ASSERT_TRUE(Showing(Module().ContactsView()));
    publisher.IncrementMissedCalls();
    EXPECT_TRUE(Module().ShowNextChat());
    ASSERT_TRUE(PumpUntil([&] { return Showing(history); }, "the history"));
    EXPECT_EQ(publisher.GetMissedCalls(), 0);
    ExitAndStop();
}

}  // namespace
