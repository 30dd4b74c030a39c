// The new buddy form: what is searched, what the end of a search does, the invitation by SMS.
#include "account_views_fixture.h"
#include "ui/new_contact_view.h"

namespace ui {
namespace {

using velmo::test::AccountViewsTest;

// Both functions drop spaces, brackets, hyphens and underscores and differ only in the plus: "+1
// (555) 123-4567" is searched as 15551234567 but invited as +15551234567. For "+ - " the search
// text is empty while the invitation number is still "+", so only the search text tells that
// nothing usable was typed.
TEST(NewContactTextTest, SearchDropsPlusAndSeparatorsInvitationKeepsThePlus) {
    const std::tuple<const char16_t*, const char16_t*, const char16_t*> cases[] = {
        {u"+1 (555) 123-4567", u"15551234567", u"+15551234567"},
        {u"0170 1234_567", u"01701234567", u"01701234567"},
        {u"bob2", u"bob2", u"bob2"},
        {u"+ - ", u"", u"+"},
    };
    for (const auto& [typed, search, number] : cases) {
        EXPECT_EQ(CNewContactView::SearchTextOf(typed), search) << plat::Utf16ToUtf8(typed);
        EXPECT_EQ(CNewContactView::InvitationNumberOf(typed), number) << plat::Utf16ToUtf8(typed);
    }
}

class NewContactTest : public AccountViewsTest {
protected:
    void SetUp() override {
        AccountViewsTest::SetUp();
        view_ = new CNewContactView(host);
        ASSERT_TRUE(view_->CreateView());
    }
    // Opens the form with a text typed into it and presses Add.
    void Search(WStringView typed) {
        // Emptying the form first lets a loop of cases call this repeatedly without text left from
        // the case before.
        view_->Fill(u"");
        wnd::PumpMessages();
        TapWindow(view_->edit);
        TypeText(typed);
        // Cleared after the typing, so the log and the boxes hold only what the press of Add
        // causes.
        host.log.clear();
        boxes.clear();
        TapSoftKey(0);
    }
    CNewContactView* view_ = nullptr;
};

TEST_P(NewContactTest, FirstHitIsAddedAndTheBuddiesViewShown) {
    Search(u"+1 (555) 123-4567");
    EXPECT_EQ(host.log, (std::vector<std::string>{"ClearSearchResults", "SearchContact 15551234567"}));
    EXPECT_TRUE(Core().IsWaitDialogUp());
    Shot("new-buddy-searching");
    // The host never finishes a search by itself here: the test fills in the hits and calls
    // OnSearchFinished, and the wait dialog stays up until then. Only the first hit is added;
    // "other" is ignored.
    host.searchHits = {u"15551234567", u"other"};
    host.log.clear();
    view_->OnSearchFinished();
    EXPECT_EQ(host.log, (std::vector<std::string>{"AddContact 15551234567", "ShowBuddiesView"}));
    EXPECT_FALSE(Core().IsWaitDialogUp());
    EXPECT_TRUE(view_->searchText.empty());
    // A search that was not this view's changes nothing.
    host.log.clear();
    // The test leaves both hits in the host, so the empty log comes from the view having no search
    // of its own any more, which its empty searchText shows.
    view_->OnSearchFinished();
    EXPECT_TRUE(host.log.empty());
}

TEST_P(NewContactTest, NoHitOffersSearchAgainOrTheInvitation) {
    struct Case {
        const char* name;
        const char16_t* typed;
        bool cellular;
        int invitations;
        bool smsWorks;
        bool yes;
        std::vector<std::string> boxes;  // ids as text
        std::vector<std::string> log;
    };
    const std::string again = Text(782), invite = Text(785), expired = Box(775);
    // The invitation is offered only for a number on a cellular device: "5551234" without cellular
    // gets the search-again question, just like "bob". The invitation count matters only after a
    // yes, so with 0 left both the question and the expired box appear. A failed SMS shows the
    // host's error and stays on the form, without ShowBuddiesView.
    const Case cases[] = {
        {"user id: search again, no", u"bob", true, 3, true, false, {again}, {"ShowBuddiesView"}},
        {"user id: search again, yes", u"bob", true, 3, true, true, {again}, {}},
        {"number without cellular", u"5551234", false, 3, true, true, {again}, {}},
        {"number: invitation sent as written",
         u"+49 (170) 123-4567",
         true,
         3,
         true,
         true,
         {invite},
         {"SendInvitationSms +491701234567", "ShowBuddiesView"}},
        {"number: invitation declined", u"5551234", true, 3, true, false, {invite}, {}},
        {"number: invitations used up", u"5551234", true, 0, true, true, {invite, expired}, {}},
        {"number: sending fails",
         u"5551234",
         true,
         3,
         false,
         true,
         {invite, "No network for SMS."},
         {"SendInvitationSms 5551234"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.cellular = c.cellular;
        host.invitations = c.invitations;
        host.smsWorks = c.smsWorks;
        answerYes = c.yes;
        Search(c.typed);
        // Drops the entries of the search itself. The boxes are not cleared, so a box that came up
        // during Search would also fail the comparison.
        host.log.clear();
        view_->OnSearchFinished();
        wnd::PumpMessages();
        EXPECT_EQ(boxes, c.boxes);
        EXPECT_EQ(host.log, c.log);
        // The wait is over whatever the answer. Even a yes to searching again starts nothing by
        // itself: the user is back on the form.
        EXPECT_FALSE(Core().IsWaitDialogUp());
        EXPECT_TRUE(view_->searchText.empty());
    }
}

TEST_P(NewContactTest, BadInputStopsBeforeTheSearch) {
    // "() -" consists of separators only, so it counts as empty and gets the same box as u"". The
    // full stop and the "ü" are refused with a text of their own.
    const std::pair<const char16_t*, std::string> cases[] = {
        {u"", Box(789)}, {u"() -", Box(789)}, {u"a.b", Text(798)}, {u"jürgen", Text(798)}};
    for (const auto& [typed, box] : cases) {
        SCOPED_TRACE(plat::Utf16ToUtf8(typed));
        Search(typed);
        EXPECT_EQ(boxes, std::vector<std::string>{box});
        // Not even ClearSearchResults was called, so refused input leaves earlier results alone.
        EXPECT_TRUE(host.log.empty());
    }
    // With this state even a valid name is stopped before it reaches the host.
    Core().state = 2;
    Search(u"bob");
    EXPECT_EQ(boxes, std::vector<std::string>{Box(772)});
    EXPECT_TRUE(host.log.empty());
}

TEST_P(NewContactTest, KeysOpenThePhoneBookAddAndGoBack) {
    view_->Fill(u"");
    wnd::PumpMessages();
    Shot("new-buddy");
    host.log.clear();
    Press(wnd::VK_RETURN);  // empty: the phone book
    EXPECT_EQ(host.log, std::vector<std::string>{"ShowPhoneBookNames"});
    view_->Fill(u"12");  // as the phone book hands a number over
    wnd::PumpMessages();
    wnd::SetFocus(view_->edit);
    host.log.clear();
    Press(wnd::VK_RETURN);
    EXPECT_EQ(host.log, (std::vector<std::string>{"ClearSearchResults", "SearchContact 12"}));
    // Closes the wait dialog and drops the view's search without a result, so that the form takes
    // keys again.
    Core().EndWait();
    view_->CancelSearch();
    wnd::PumpMessages();
    TapWindow(view_->edit);  // the focus went to the wait dialog
    host.log.clear();
    Press(wnd::VK_ESCAPE);  // deletes the "2"
    EXPECT_EQ(wnd::GetWindowText(view_->edit), u"1");
    // Escape deletes one character at a time: "12", "1", empty. Only the third press, on the empty
    // field, leaves the form, so the log holds a single entry.
    Press(wnd::VK_ESCAPE);
    Press(wnd::VK_ESCAPE);  // empty: back to the buddies
    EXPECT_EQ(host.log, std::vector<std::string>{"ShowBuddiesView"});
    // The log still holds the entry from Escape, so a size of 2 means the right soft key added
    // exactly one.
    TapSoftKey(1);
    EXPECT_EQ(host.log.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Editions, NewContactTest, ::testing::Values(velmo::test::kPocketPC, velmo::test::kSmartphone),
                         velmo::test::EditionName);

}  // namespace
}  // namespace ui
