// Calling the peer of a transfer on both editions: the transfers list's status row outlines the
// peer's service; the call kinds of its Options menu follow what can carry them and reach the
// service, its gateways (through the number editor) or the device's phone. Back stays on the list.
#include <fstream>

#include "app/module/tests/calling_fixture.h"
#include "app/module/tests/menu_keys.h"
#include "app/module/transfers_view.h"
#include "app/module/view_helpers.h"
#include "platform/fs/device_path.h"
#include "foundation/strings.h"
#include "platform/fs/files.h"
#include "ui/dialogs.h"
#include "ui/message_boxes.h"

namespace {

using namespace program_test;

class TransferCallsTest : public CallingTest {
protected:
    void SetUp() override {
        CallingTest::SetUp();
        // A received file is saved where the client proposes.
        wnd::SetFileDialogHook([](const wnd::OPENFILENAME& ofn, bool, WString* chosen) {
            *chosen = ofn.lpstrInitialDir + ofn.lpstrFile;
            return 1;
        });
    }
    void TearDown() override {
        wnd::SetFileDialogHook(nullptr);
        CallingTest::TearDown();
    }
    // Bob sends alice a small file, which she takes: its row is done and selected in the list on screen.
    void BobSendsAFile(engine_test::PeerProcess& bob) {
        (void)plat::fs::CreateDirectory(u"\\Outbox");
        std::ofstream(plat::fs::ToRealPath(u"\\Outbox\\a.bin"), std::ios::binary) << std::string(300, 'x');
        ASSERT_TRUE(bob.Send("send-file " + Hex("\\Outbox\\a.bin") + " " + Hex("a.jpg") + " alice " + kind));
        CTransferView* view = Module().TransfersView();
        ASSERT_TRUE(PumpUntil(
            [&] {
                const auto rows = view->RowTexts();
                return Showing(view) && rows.size() == 1 && rows[0].find(u"(Done) a.jpg") != WString::npos &&
                       view->SelectedItem();
            },
            "a.jpg done and selected"));
        boxes.clear();  // the offer
    }
    // Chooses the command of the Options menu by keys. The number editor, when one opens, gets
    // `typed` after what it proposes and is confirmed; returns its proposal (none: no editor).
    std::optional<WString> Choose(wnd::UINT command, WStringView typed = {}) {
        std::optional<WString> proposed;
        const wnd::HMENU options = OptionsMenuOf(Module().TransfersView()->menuBar);
        EXPECT_TRUE(ChooseMenuCommand(options, command, [&](wnd::HWND dialog) {
            proposed = wnd::GetWindowText(wnd::GetDlgItem(dialog, ui::kEditFieldId));
            wnd::Key(wnd::VK_END);
            wnd::Type(typed);
            wnd::Key(wnd::VK_RETURN);
        })) << command;
        return proposed;
    }
};

TEST_P(TransferCallsTest, TheCallKindsReachTheServiceItsGatewaysAndThePhone) {
    engine_test::PeerProcess bob({service.BaseUrl(), "bob", "Bob", "secret"});
    Start(bob);
    CTransferView* view = Module().TransfersView();
    BobSendsAFile(bob);
    // The status row shows the client online (it goes offline below).
    EXPECT_TRUE(view->GetStatusIcons()->online);
    for (wnd::UINT id : {CTransferView::kCmdCall, CTransferView::kCmdCellular, CTransferView::kCmdSkypeOut,
                         CTransferView::kCmdSip, CTransferView::kCmdChat})
        EXPECT_TRUE(view->CommandEnabled(id)) << id;

    // Bob is called by the service itself; his id is no number for a gateway or the phone, so
    // those ask for one, starting from "+".
    const struct {
        const char* what;
        wnd::UINT command;
        const char16_t* typed;
        const char16_t* proposed;  // null: no number editor
        std::string dial;          // what the service was asked; empty: nothing
        const char16_t* phone;     // what the device's phone dialled; null: nothing
    } cases[] = {
        {"velmo call", CTransferView::kCmdCall, u"", nullptr, kind + " bob", nullptr},
        {"SkypeOut", CTransferView::kCmdSkypeOut, u"4930111", u"+", "2 +4930111", nullptr},
        {"SIP", CTransferView::kCmdSip, u"4930222", u"+", "7 +4930222", nullptr},
        {"Cellular", CTransferView::kCmdCellular, u"4930333", u"+", "", u"+4930333"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t dialsBefore = Dials().size();
        const std::optional<WString> proposed = Choose(c.command, c.typed);
        EXPECT_EQ(proposed.has_value(), c.proposed != nullptr);
        if (c.proposed && proposed) {
            EXPECT_EQ(*proposed, c.proposed);
        }
        if (!c.dial.empty()) {
            ASSERT_TRUE(PumpUntil([&] { return Dials().size() == dialsBefore + 1; }, "the service asked"));
            EXPECT_EQ(Dials().back(), c.dial);
        } else {
            ASSERT_TRUE(PumpUntil([&] { return Module().IsAnyCallActive(); }, "the phone's call"));
            EXPECT_EQ(PhoneDialled(), c.phone);
        }
        EndTheCall();
        EXPECT_EQ(Dials().size(), dialsBefore + (c.dial.empty() ? 0 : 1));
        EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : WideToUtf8(boxes[0]));
        boxes.clear();
        Module().ShowTransfersView();
        ASSERT_TRUE(PumpUntil([&] { return Showing(view); }, "the transfers again"));
    }

    // Back is taken from the shell: the list stays, its transfer still selected.
    wnd::Key(wnd::VK_TBACK);
    wnd::PumpMessages();
    EXPECT_TRUE(Showing(view));
    EXPECT_TRUE(view->SelectedItem());

    // Offline, the service's calls and the gateways are grayed and the status row says so; the
    // phone, its line free again, still calls.
    ASSERT_TRUE(PumpUntil([] { return IsCellularAvailable(); }, "the phone's line free"));
    service.SetAcceptSessions(false);
    service.DropSessions();
    ASSERT_TRUE(PumpUntil([&] { return !view->GetStatusIcons()->online; }, "offline shown"));
    for (wnd::UINT id :
         {CTransferView::kCmdCall, CTransferView::kCmdSkypeOut, CTransferView::kCmdSip, CTransferView::kCmdChat})
        EXPECT_FALSE(view->CommandEnabled(id)) << id;
    EXPECT_TRUE(view->CommandEnabled(CTransferView::kCmdCellular));

    // The velmo call chosen from a menu opened before the connection went: the service cannot call
    // now, so the number editor asks (left here), and nothing reaches the service.
    const size_t dialsBefore = Dials().size();
    std::optional<WString> proposed;
    wnd::SetModalHook([&](wnd::ModalKind modal, wnd::HWND dialog) {
        if (modal != wnd::ModalKind::Dialog) return;
        proposed = wnd::GetWindowText(wnd::GetDlgItem(dialog, ui::kEditFieldId));
        wnd::EndDialog(dialog, 0);
    });
    wnd::SendMessage(view->frameWindow, wnd::WM_COMMAND, CTransferView::kCmdCall, 0);
    wnd::SetModalHook(nullptr);
    EXPECT_EQ(proposed, std::optional<WString>(u"+"));
    EXPECT_EQ(Dials().size(), dialsBefore);
    ExitAndStop();
}

INSTANTIATE_TEST_SUITE_P(Editions, TransferCallsTest, ::testing::ValuesIn(kEditions), EditionName);

}  // namespace
