// The wait box belongs to whoever showed it: a load, a log-in or a search ends its own wait only, and
// a wait another owner showed since stays up until its own end or the user's Cancel.
#include <algorithm>
#include <atomic>

#include "app/module/tests/menu_keys.h"
#include "app/module/tests/program_fixture.h"
#include "app/phone_book_contacts.h"
#include "platform/base/event.h"
#include "testing/service/features.h"
#include "ui/names_view.h"
#include "ui/new_contact_view.h"
#include "resources/string_ids.h"

namespace {

using namespace program_test;

class WaitOwnersTest : public ProgramTest {
protected:
    void TearDown() override {
        service.GetFeatures().HoldSearches(false);
        ReleaseLoad();
        CPhoneBookContacts::SetLoadHook(nullptr);
        ProgramTest::TearDown();
    }

    // Signs in; the service holds the answers to searches from the start, so the hold is in place
    // long before any search arrives.
    void SignIn() {
        service.GetFeatures().HoldSearches(true);
        ASSERT_EQ(program.Claim(), -1);
        ASSERT_TRUE(program.Start(wnd::ScreenOptions{}));
        LogInThroughForm(u"alice", u"secret");
        ASSERT_TRUE(PumpUntil([&] { return SessionStarted() && Showing(Module().ContactsView()); }, "signed in"));
    }
    // Every phone-book load stops on its thread, before its wait, until ReleaseLoad.
    void HoldLoads() {
        CPhoneBookContacts::SetLoadHook([this] {
            loadHeld_ = true;
            plat::NotifyChange();
            (void)loadGate_.Wait(plat::kInfinite);
        });
    }
    void ReleaseLoad() { loadGate_.Set(); }

    // "Add new buddy" from the buddy list's menu: the phone-book picker.
    void OpenPicker() {
        ASSERT_TRUE(ChooseMenuCommand(Module().ContactsView()->MainMenu(), CContactsView::kCmdAddBuddy));
        ASSERT_TRUE(PumpUntil([&] { return Showing(Module().NamesView()); }, "the phone-book picker"));
    }
    // From the picker, "Other" opens the new-buddy form; the text is searched for (the service holds
    // the answer) and the search's wait is up.
    void SearchFromPicker(WStringView text) {
        SoftKey(1);  // Other
        ui::CNewContactView* form = Module().NewContactView();
        ASSERT_TRUE(PumpUntil([&] { return Showing(form); }, "the new-buddy form"));
        wnd::SetFocus(form->edit);
        wnd::Type(text);
        SoftKey(0);
        ASSERT_TRUE(PumpUntil([&] { return WaitText() == Text(res::kTextSearchingUser); }, "the search's wait"))
            << "boxes: " << Boxes() << "; field: " << plat::Utf16ToUtf8(wnd::GetWindowText(form->edit));
    }
    std::string Boxes() {
        std::string all;
        for (const WString& box : boxes) all += plat::Utf16ToUtf8(box) + " | ";
        return all;
    }

    WString Text(uint32_t id) { return Module().Skin()->GetString(id, true); }
    WString WaitText() { return Module().ViewCore()->WaitDialogText(); }
    size_t SessionsStarted() {
        const auto sent = service.MessagesFrom("alice");
        return size_t(std::count(sent.begin(), sent.end(), "ZS:s"));
    }
    // Cancel on the search's wait ends it and forgets the search.
    void CancelSearch() {
        ui::CNewContactView* form = Module().NewContactView();
        SoftKey(1);
        ASSERT_TRUE(PumpUntil([&] { return !Module().ViewCore()->IsWaitDialogUp(); }, "the search's wait ended"));
        EXPECT_TRUE(form->searchText.empty());
        EXPECT_TRUE(wnd::IsWindowEnabled(form->frameWindow));
    }
    void ExitAndStop() {
        Module().Exit(false);
        EXPECT_EQ(program.Run(), 0);
        program.Stop();
    }

    std::atomic<bool> loadHeld_{false};
    plat::Event loadGate_{true, false};
};

// The user leaves the picker before its contacts load has asked for its wait ("Other" at once) and
// searches: the load that comes afterwards shows no wait over the search's and, when it arrives,
// fills the picker but leaves the search's wait up.
TEST_F(WaitOwnersTest, AContactsLoadArrivingAfterTheUserLeftThePickerLeavesTheSearchWait) {
    SignIn();
    HoldLoads();
    OpenPicker();
    ASSERT_TRUE(PumpUntil([&] { return loadHeld_.load(); }, "the load under way"));
    ASSERT_TRUE(Module().NamesView()->LoadingContacts());
    EXPECT_FALSE(Module().ViewCore()->IsWaitDialogUp());
    SearchFromPicker(u"carol");

    ReleaseLoad();
    ASSERT_TRUE(PumpUntil([&] { return !Module().NamesView()->LoadingContacts(); }, "the load arrived"));
    EXPECT_TRUE(Module().ViewCore()->IsWaitDialogUp());
    EXPECT_EQ(WaitText(), Text(res::kTextSearchingUser));
    EXPECT_TRUE(Showing(Module().NewContactView()));
    CancelSearch();
    ExitAndStop();
}

// The session drops while the user waits for a search, and the client signs in again by itself: that
// log-in showed no wait of its own, so its answer leaves the search's wait up.
TEST_F(WaitOwnersTest, ALogInAfterALostSessionLeavesTheWaitOfASearch) {
    SignIn();
    OpenPicker();
    ASSERT_TRUE(
        PumpUntil([&] { return !Module().NamesView()->LoadingContacts() && !Module().ViewCore()->IsWaitDialogUp(); },
                  "the picker loaded"));
    SearchFromPicker(u"carol");

    service.DropSessions();
    ASSERT_TRUE(PumpUntil([&] { return Module().State() == STATE_ONLINE && SessionsStarted() == 2; }, "online again"));
    EXPECT_TRUE(Module().ViewCore()->IsWaitDialogUp());
    EXPECT_EQ(WaitText(), Text(res::kTextSearchingUser));
    CancelSearch();
    ExitAndStop();
}

}  // namespace
