// Calls to telephone numbers from the buddy list: through the service's gateways after the number
// editor, and through the device's own phone; the device kept awake while a call is on screen.
#include <algorithm>
#include <thread>

#include "app/common_storage.h"
#include "app/device_utils.h"
#include "app/module/call_view.h"
#include "app/module/history_views.h"
#include "app/module/module_services.h"
#include "app/phone_book_contacts.h"
#include "app/module/tests/menu_keys.h"
#include "app/module/tests/program_fixture.h"
#include "app/settings.h"
#include "app/tests/device_tool.h"
#include "platform/device/phone.h"
#include "platform/text/utf.h"
#include "testing/service/features.h"
#include "ui/dialogs.h"
#include "ui/names_view.h"
#include "ui/new_contact_view.h"
#include "resources/string_ids.h"

namespace {

using namespace program_test;

constexpr const char16_t* kBookNumber = u"+49 (170) 00-1";

class PhoneCallsTest : public ProgramTest {
protected:
    // Alice signs in with Ann of the phone book selected in her list.
    void SignInWithAnn() {
        ASSERT_EQ(device_test::RunDeviceTool({"add", "Ann", "Lee", "mobile=+49 (170) 00-1"}), 0);
        ASSERT_EQ(program.Claim(), -1);
        ASSERT_TRUE(program.Start(wnd::ScreenOptions{}, ModuleOptions{}));
        LogInThroughForm(u"alice", u"secret");
        ASSERT_TRUE(PumpUntil([&] { return SessionStarted() && Module().ContactsView()->SelectedRow() == 0; },
                              "signed in with a row selected"));
        const auto buddy = Module().ContactsView()->GetSelectedBuddy();
        ASSERT_TRUE(buddy);
        ASSERT_EQ(buddy->kind, 9);
        ASSERT_EQ(buddy->id, kBookNumber);
    }
    // The service turns the user's gateway account on; the client lists it enabled.
    void EnableGateway(uint8_t gateway) {
        GetFeatures().SendServiceStatus("alice", gateway, true, gateway == 2 ? "Out" : "SIP");
        ASSERT_TRUE(PumpUntil(
            [&] {
                CCommonStorage* storage = Module().Storage();
                CScopedLock lock(storage->serviceLock);
                const ServiceRecord* record = storage->FindService(gateway);
                return record && record->enabled;
            },
            "gateway enabled"));
    }
    velmo::service::Features& GetFeatures() { return service.GetFeatures(); }

    // Chooses the command from the buddy list's menu; the number editor shows `proposed` and gets
    // `entry` (empty: confirmed as it is).
    void CallFromMenu(wnd::UINT command, WStringView proposed, WStringView entry) {
        WString shown;
        bool edited = false;
        ASSERT_TRUE(ChooseMenuCommand(Module().ContactsView()->MainMenu(), command, [&](wnd::HWND dialog) {
            const wnd::HWND field = wnd::GetDlgItem(dialog, ui::kEditFieldId);
            shown = wnd::GetWindowText(field);
            if (!entry.empty()) {
                wnd::Key(wnd::VK_END);
                wnd::Type(WString(shown.size(), u'\b'));
                wnd::Type(entry);
            }
            wnd::Key(wnd::VK_RETURN);
            edited = true;
        }));
        ASSERT_TRUE(edited) << "no number editor";
        EXPECT_EQ(shown, proposed);
    }
    // The call screen shows the call, keeping the device awake, until its end has been shown.
    void CallShownThenOver(const WString& name) {
        CCallProgresView* view = Module().CallView();
        ASSERT_TRUE(PumpUntil([&] { return Showing(view) && view->NameText() == name; }, "the call screen"));
        ASSERT_TRUE(Module().PowerManager());
        EXPECT_EQ(Module().PowerManager()->KeepAwakeCount(), 1);
        ASSERT_TRUE(CallEndedPasses());
        ASSERT_TRUE(PumpUntil([&] { return !Module().IsAnyCallActive() && Showing(Module().ContactsView()); },
                              "back at the buddy list", 15000));
        EXPECT_EQ(Module().PowerManager()->KeepAwakeCount(), 0);
    }
};

TEST_F(PhoneCallsTest, GatewayCallsDialTheEditedNumberAndShowTheBookName) {
    ASSERT_EQ(device_test::RunDeviceTool({"add", "Bo", "Ek", "mobile=+4630000"}), 0);
    SignInWithAnn();
    // The gateway items follow the service's answer at once, with Ann still selected.
    const wnd::HMENU menu = Module().ContactsView()->MainMenu();
    EXPECT_FALSE(MenuCommandEnabled(menu, CContactsView::kCmdSkypeOut));
    EXPECT_FALSE(MenuCommandEnabled(menu, CContactsView::kCmdSipCall));
    EnableGateway(2);
    ASSERT_TRUE(PumpUntil([&] { return MenuCommandEnabled(menu, CContactsView::kCmdSkypeOut); }, "SkypeOut offered"));
    EXPECT_FALSE(MenuCommandEnabled(menu, CContactsView::kCmdSipCall));
    EnableGateway(7);
    ASSERT_TRUE(PumpUntil([&] { return MenuCommandEnabled(menu, CContactsView::kCmdSipCall); }, "SIP offered"));
    ASSERT_EQ(Module().ContactsView()->GetSelectedBuddy()->id, kBookNumber);

    // The editor proposes the number without separators; the edit is remembered for the number,
    // and the call screen still names the phone-book contact.
    CallFromMenu(CContactsView::kCmdSkypeOut, u"+49170001", u"0049170001");
    CallShownThenOver(u"Ann Lee");
    WString remembered;
    EXPECT_TRUE(Module().Settings()->FindModifiedNumber(kBookNumber, remembered));
    EXPECT_EQ(remembered, u"0049170001");

    // The next gateway proposes the edited form, confirmed as it is.
    CallFromMenu(CContactsView::kCmdSipCall, u"0049170001", u"");
    CallShownThenOver(u"Ann Lee");

    EXPECT_EQ(GetFeatures().Dials("alice"), (std::vector<std::string>{"2 0049170001", "7 0049170001"}));
    Module().Exit(false);
    EXPECT_EQ(program.Run(), 0);
    program.Stop();
}

TEST_F(PhoneCallsTest, CellularCallGoesToThePhoneLineAndBlocksASecondCall) {
    ASSERT_EQ(device_test::RunDeviceTool({"add", "Bo", "Ek", "mobile=+4630000"}), 0);
    SignInWithAnn();
    // Once the phone's radio is up, the menu follows the selection: away to Bo and back to Ann.
    ASSERT_TRUE(PumpUntil([] { return IsCellularAvailable(); }, "the phone's radio"));
    wnd::Key(wnd::VK_DOWN);
    wnd::Key(wnd::VK_UP);
    wnd::PumpMessages();
    ASSERT_TRUE(ChooseMenuCommand(Module().ContactsView()->MainMenu(), CContactsView::kCmdCellularCall));
    // The phone dials the number without separators, and the client knows a call is on.
    ASSERT_TRUE(PumpUntil([&] { return Module().IsAnyCallActive(); }, "cellular call active"));
    EXPECT_EQ(GetRegistryString(plat::device::kPhoneStateKey, u"Caller Number"), u"+49170001");
    EXPECT_NE(GetRegistryDWORD(plat::device::kPhoneStateKey, u"Status") & plat::device::kPhoneStatusCalling, 0u);
    // Nothing goes to the service for it.
    EXPECT_TRUE(GetFeatures().Dials("alice").empty());

    // A second call is refused while the line is busy.
    boxes.clear();
    ASSERT_TRUE(ChooseMenuCommand(Module().ContactsView()->MainMenu(), CContactsView::kCmdCellularCall));
    ASSERT_TRUE(PumpUntil([&] { return !boxes.empty(); }, "busy message"));
    EXPECT_EQ(boxes, std::vector<WString>{
                         ui::WithFullStop(Module().Skin()->GetString(res::kTextPleaseTerminateActiveCall, true))});

    ASSERT_TRUE(plat::device::ModemHangUp());
    ASSERT_TRUE(PumpUntil([&] { return !Module().IsAnyCallActive(); }, "cellular call over"));
    // The call is in the history list.
    ASSERT_TRUE(PumpUntil([&] { return Module().HistoryView()->RowTexts().size() == 1; }, "a history row"));
    Module().Exit(false);
    EXPECT_EQ(program.Run(), 0);
    program.Stop();
}

// "Add new buddy" lists the device's phone book; the contact chosen there opens the new-buddy form
// with its number, and "Other" opens it empty.
TEST_F(PhoneCallsTest, ThePhoneBookPickerListsTheDevicesContacts) {
    ASSERT_EQ(device_test::RunDeviceTool({"add", "Bo", "Ek", "mobile=+4630000"}), 0);
    SignInWithAnn();
    ui::CNamesView* picker = Module().NamesView();
    ui::CNewContactView* form = Module().NewContactView();
    const struct {
        const char16_t* row;  // chosen by Down and Enter; none: "Other"
        const char16_t* number;
    } cases[] = {{u"Ann Lee", kBookNumber}, {u"Bo Ek", u"+4630000"}, {nullptr, u""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row ? plat::Utf16ToUtf8(c.row) : "Other");
        ASSERT_TRUE(ChooseMenuCommand(Module().ContactsView()->MainMenu(), CContactsView::kCmdAddBuddy));
        // The list of the previous visit stays until the new reading of the phone book has arrived.
        ASSERT_TRUE(PumpUntil(
            [&] { return Showing(picker) && !picker->LoadingContacts() && !Module().ViewCore()->IsWaitDialogUp(); },
            "the phone book"));
        std::vector<WString> names = picker->list->AllNames();
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<WString>{u"Ann Lee", u"Bo Ek"}));
        if (!c.row) {
            wnd::Key(wnd::VK_F2);
        } else {
            wnd::SetFocus(picker->list->Handle());
            for (int i = 0; i < 3 && picker->list->GetSelectedText() != c.row; ++i) wnd::Key(wnd::VK_DOWN);
            ASSERT_EQ(picker->list->GetSelectedText(), c.row);
            wnd::Key(wnd::VK_RETURN);
        }
        ASSERT_TRUE(PumpUntil([&] { return Showing(form); }, "the new-buddy form"));
        EXPECT_EQ(wnd::GetWindowText(form->edit), c.number);
        Module().ShowContactsView();
        ASSERT_TRUE(PumpUntil([&] { return Showing(Module().ContactsView()); }, "the buddy list"));
    }
    Module().Exit(false);
    EXPECT_EQ(program.Run(), 0);
    program.Stop();
}

// A phone call that rings and is not taken brings up the history with it, while one the user took
// leaves the screen as it is.
TEST_F(PhoneCallsTest, AMissedPhoneCallBringsUpTheHistory) {
    SignInWithAnn();
    ASSERT_TRUE(plat::device::ModemIncomingCall(u"+49170001", u"Ann Lee"));
    ASSERT_TRUE(PumpUntil([&] { return Module().IsAnyCallActive(); }, "the phone rings"));
    ASSERT_TRUE(plat::device::ModemAnswer());
    ASSERT_TRUE(plat::device::ModemHangUp());
    ASSERT_TRUE(PumpUntil([&] { return Module().HistoryView()->RowTexts().size() == 1; }, "the answered call listed"));
    EXPECT_TRUE(Showing(Module().ContactsView()));

    ASSERT_TRUE(plat::device::ModemIncomingCall(u"+49170001", u"Ann Lee"));
    ASSERT_TRUE(PumpUntil([&] { return Module().IsAnyCallActive(); }, "the phone rings again"));
    ASSERT_TRUE(plat::device::ModemHangUp());
    ASSERT_TRUE(PumpUntil([&] { return Showing(Module().HistoryView()); }, "the history"));
    EXPECT_EQ(Module().HistoryView()->RowTexts().size(), 2u);
    Module().Exit(false);
    EXPECT_EQ(program.Run(), 0);
    program.Stop();
}

// The "Add buddy" picker lists the device's contacts, one row a number; a contact deleted on the
// device takes all its rows out of the buddy list.
TEST_F(PhoneCallsTest, ThePickerListsTheDeviceContactsAndADeletedContactLeavesTheList) {
    ASSERT_EQ(device_test::RunDeviceTool({"add", "Bea", "Ray", "mobile=+4917011", "business=+4930222"}), 0);
    SignInWithAnn();
    CContactsView* contacts = Module().ContactsView();
    ASSERT_TRUE(PumpUntil([&] { return contacts->RowTexts().size() == 3; }, "Ann and Bea's two numbers"));

    ASSERT_TRUE(ChooseMenuCommand(contacts->MainMenu(), CContactsView::kCmdAddBuddy));
    ui::CNamesView* picker = Module().NamesView();
    ASSERT_TRUE(PumpUntil([&] { return Showing(picker) && !picker->list->AllNames().empty(); }, "the picker's names"));
    const std::vector<WString> names = picker->list->AllNames();
    EXPECT_EQ(names.size(), 3u);
    for (const WString name : {u"Ann Lee", u"Bea Ray", u"Bea Ray \"b\""})
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << plat::Utf16ToUtf8(name);
    Module().ShowContactsView();
    ASSERT_TRUE(PumpUntil([&] { return Showing(contacts); }, "the buddy list"));

    int32_t bea = -1;
    {
        CCommonStorage* storage = Module().Storage();
        CScopedLock lock(storage->buddyLock);
        for (int32_t i = 0; i < storage->CountVisibleBuddies(); ++i) {
            const BuddyRecord* buddy = storage->GetVisibleBuddy(i);
            if (buddy && buddy->id != kBookNumber) bea = buddy->phoneBookItem;
        }
    }
    ASSERT_GE(bea, 0);
    ASSERT_EQ(device_test::RunDeviceTool({"remove", std::to_string(bea)}), 0);
    ASSERT_TRUE(PumpUntil([&] { return contacts->RowTexts().size() == 1; }, "Bea's rows gone"));
    EXPECT_EQ(Module().Storage()->CountVisibleBuddies(), 1);
    Module().Exit(false);
    EXPECT_EQ(program.Run(), 0);
    program.Stop();
}

// While the number editor is up, a box that another thread asks for waits until it has closed.
TEST_F(PhoneCallsTest, AnotherThreadsBoxWaitsForTheNumberEditor) {
    SignInWithAnn();
    bool editorUp = false, overEditor = false;
    wnd::SetMessageBoxHook([&](const wnd::MessageBoxRecord& box) {
        boxes.push_back(box.text);
        overEditor = overEditor || editorUp;
        return wnd::IDOK;
    });
    std::thread worker;
    bool edited = false;
    EnableGateway(2);
    ASSERT_TRUE(
        ChooseMenuCommand(Module().ContactsView()->MainMenu(), CContactsView::kCmdSkypeOut, [&](wnd::HWND dialog) {
            editorUp = true;
            worker = std::thread([] { (void)ui::ShowInfoMessageText(u"From a worker"); });
            (void)velmo::test::ServeUntil(
                wnd::PumpMessages, wnd::NextTimerDueMs,
                [&] { return ui::WaitingMessageBoxes() == 1 || !boxes.empty(); }, 10000, "the worker's box asked for");
            editorUp = false;
            wnd::PostMessage(dialog, wnd::WM_COMMAND, wnd::IDCANCEL);
            edited = true;
        }));
    ASSERT_TRUE(edited) << "no number editor";
    ASSERT_TRUE(PumpUntil([&] { return !boxes.empty(); }, "the worker's box"));
    worker.join();
    EXPECT_FALSE(overEditor);
    EXPECT_EQ(boxes, std::vector<WString>{u"From a worker."});
    Module().Exit(false);
    EXPECT_EQ(program.Run(), 0);
    program.Stop();
}

}  // namespace
