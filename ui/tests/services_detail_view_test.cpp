// The service account form: what Ok sends, the checks before it, the engine's answer, the two modes.
#include "account_views_fixture.h"
#include "ui/services_detail_view.h"
#include "ui/wait_dialog.h"

namespace ui {
namespace {

using velmo::test::AccountViewsTest;

// Drives the account form with simulated taps and keys, then checks the host's log, the message
// boxes and the wait dialog. Open builds and fills a new view and Enter types into one of its
// fields. A test then presses a soft key and, where it needs the engine's reply, calls
// OnServiceStateResult itself. The log and the boxes outlive a table row, so they are cleared
// before the step under test. A row ends by closing the wait dialog and destroying its window,
// which keeps the next row independent.
class ServiceAccountTest : public AccountViewsTest {
protected:
    CServicesDetailView* Open(int serviceId, int proxyId) {
        view_ = new CServicesDetailView(host);
        // Open returns a value, so gtest allows only EXPECT here, not ASSERT; after a failed
        // CreateView the function still goes on to Fill.
        EXPECT_TRUE(view_->CreateView());
        view_->Fill(serviceId, serviceId == 7 ? u"SIP Provider A SIP" : u"Skype", proxyId);
        wnd::PumpMessages();
        return view_;
    }
    // Types into a field: a tap on the first field, then Down to the field (the lower ones may lie
    // below the small screen until the form scrolls to them).
    void Enter(int field, WStringView text) {
        TapWindow(view_->fields[0]);
        // The field index doubles as the number of Down presses: the proxy at index 2 takes two
        // from the user field.
        for (int i = 0; i < field; ++i) Press(wnd::VK_DOWN);
        // A failure here leaves only Enter, before any text lands in the wrong field; the calling
        // test itself carries on.
        ASSERT_EQ(wnd::GetFocus(), view_->fields[size_t(field)]);
        TypeText(text);
    }
    CServicesDetailView* view_ = nullptr;
};

TEST_P(ServiceAccountTest, OkSendsTheAccountOnlyWhenAsciiAndOnline) {
    struct Case {
        const char* name;
        int service;
        const char16_t* proxy;  // typed over the default (null: leave it)
        bool online;
        std::string sent;  // empty: nothing sent
        uint32_t box;      // 0: none
    };
    const Case cases[] = {
        {"sip default proxy", 7, nullptr, true, "ChangeServiceState 0 7 joe@sip.provider-a.example pw", 0},
        {"sip empty proxy", 7, u"", true, "ChangeServiceState 0 7 joe@ pw", 0},
        {"sip other proxy", 7, u"sip.example", true, "ChangeServiceState 0 7 joe@sip.example pw", 0},
        {"sip proxy not ascii", 7, u"sip.exämple", true, "", 798},
        {"skype", 2, nullptr, true, "ChangeServiceState 0 2 joe pw", 0},
        {"offline", 2, nullptr, false, "", 772},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.log.clear();
        boxes.clear();
        Core().state = c.online ? kStateOnline : 2;
        Open(c.service, 740);
        Enter(CServicesDetailView::kUser, u"joe");
        Enter(CServicesDetailView::kPassword, u"pw");
        if (c.proxy) {
            // Typed text would join the default proxy, so the field is emptied first. For the u""
            // row Enter then types nothing and the field stays empty, unlike the null rows, which
            // keep the default.
            wnd::SetWindowText(view_->fields[CServicesDetailView::kProxy], u"");
            Enter(CServicesDetailView::kProxy, c.proxy);
        }
        TapSoftKey(0);
        if (c.sent.empty()) {
            // The message is built only when the check fails, so front() is reached only with an
            // entry in the log.
            EXPECT_TRUE(host.log.empty()) << host.log.front();
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0], c.box == 798 ? Text(798) : Box(c.box));
            // When Ok is refused, no service may be left waiting for an answer; 0 means none.
            EXPECT_EQ(view_->pendingServiceId, 0);
        } else {
            EXPECT_EQ(host.log, std::vector<std::string>{c.sent});
            EXPECT_TRUE(boxes.empty());
            EXPECT_TRUE(Core().IsWaitDialogUp());
            EXPECT_EQ(view_->pendingServiceId, c.service);
        }
        // Also runs for the refused rows, where no wait dialog is expected.
        Core().EndWait();
        wnd::DestroyWindow(view_->Handle());
        wnd::PumpMessages();
    }
}

TEST_P(ServiceAccountTest, AnswerClosesTheWaitAndLeavesOnlyWhenNoCallRuns) {
    struct Case {
        const char* name;
        int answeredId;
        bool ok;
        bool call;
        std::vector<std::string> log;
        bool warned;
        bool waitUp;
    };
    // A running call suppresses both the return to the list and the warning, but the wait still
    // closes. An answer for 5 while 2 is pending marks 5 as enabled, yet leaves the form and its
    // wait dialog as they are.
    const Case cases[] = {
        {"registered", 2, true, false, {"MarkServiceEnabled 2", "ShowServicesList"}, false, false},
        {"registered during a call", 2, true, true, {"MarkServiceEnabled 2"}, false, false},
        {"refused", 2, false, false, {}, true, false},
        {"refused during a call", 2, false, true, {}, false, false},
        {"answer for another service", 5, true, false, {"MarkServiceEnabled 5"}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Core().hasActiveCall = [&c] { return c.call; };
        Open(2, -1);
        // The password stays empty here, and Ok is still expected to start the wait.
        Enter(CServicesDetailView::kUser, u"joe");
        TapSoftKey(0);
        ASSERT_TRUE(Core().IsWaitDialogUp());
        // Ok has already logged its own request, so the log is emptied to hold just what the
        // answer causes.
        host.log.clear();
        boxes.clear();
        view_->OnServiceStateResult(c.answeredId, c.ok);
        wnd::PumpMessages();
        EXPECT_EQ(host.log, c.log);
        EXPECT_EQ(boxes, c.warned ? std::vector<std::string>{Text(661)} : std::vector<std::string>{});
        EXPECT_EQ(Core().IsWaitDialogUp(), c.waitUp);
        if (!c.ok) {
            EXPECT_EQ(wnd::GetWindowText(view_->fields[0]), u"joe");  // the form keeps its texts
        }
        Core().EndWait();
        wnd::DestroyWindow(view_->Handle());
        wnd::PumpMessages();
    }
}

TEST_P(ServiceAccountTest, ModesShowTheirFieldsAndShowingAgainResetsThem) {
    Open(7, 741);
    EXPECT_TRUE(wnd::IsWindowVisible(view_->fields[CServicesDetailView::kProxy]));
    EXPECT_EQ(wnd::GetWindowText(view_->fields[2]), u"sip.provider-b.example");
    Enter(CServicesDetailView::kUser, u"ann");
    Enter(CServicesDetailView::kPassword, u"secret");
    // The password is masked: its letters are nowhere on the screen.
    const std::string sip = Shot("service-account-sip");
    Press(wnd::VK_DOWN);
    EXPECT_EQ(wnd::GetFocus(), view_->fields[CServicesDetailView::kProxy]);
    // Gives the next Fill a typed value that it has to replace, not merely an untouched default.
    wnd::SetWindowText(view_->fields[2], u"typed.example");

    // "Other" gives a proxy of one space; the user and password from before are gone.
    view_->Fill(7, u"Other SIP", 610);
    wnd::PumpMessages();
    EXPECT_EQ(wnd::GetWindowText(view_->fields[0]), u"");
    EXPECT_EQ(wnd::GetWindowText(view_->fields[1]), u"");
    EXPECT_EQ(wnd::GetWindowText(view_->fields[2]), u" ");

    view_->Fill(2, u"Skype", -1);
    wnd::PumpMessages();
    EXPECT_FALSE(wnd::IsWindowVisible(view_->fields[CServicesDetailView::kProxy]));
    Enter(CServicesDetailView::kPassword, u"x");
    // With the proxy hidden the password is the last field, so Down must leave the focus there.
    Press(wnd::VK_DOWN);
    EXPECT_EQ(wnd::GetFocus(), view_->fields[CServicesDetailView::kPassword]);
    Press(wnd::VK_UP);
    EXPECT_EQ(wnd::GetFocus(), view_->fields[CServicesDetailView::kUser]);
    Shot("service-account-skype");

    // Back deletes a character, then (empty field) returns to the services list; Cancel does too.
    Enter(CServicesDetailView::kUser, u"ab");
    host.log.clear();
    Press(wnd::VK_ESCAPE);
    EXPECT_EQ(wnd::GetWindowText(view_->fields[0]), u"a");
    // The second Back removes the remaining "a"; the third finds the field empty and leaves the
    // form.
    Press(wnd::VK_ESCAPE);
    Press(wnd::VK_ESCAPE);
    EXPECT_EQ(host.log, std::vector<std::string>{"ShowServicesList"});
    TapSoftKey(1);
    // The log was not cleared after Back, so the entry from Cancel is the second one.
    EXPECT_EQ(host.log.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Editions, ServiceAccountTest,
                         ::testing::Values(velmo::test::kPocketPC, velmo::test::kSmartphone), velmo::test::EditionName);

}  // namespace
}  // namespace ui
