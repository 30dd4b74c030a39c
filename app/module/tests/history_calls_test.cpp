// Calling back from the call history on both editions: Enter and Talk call a contact of the service
// at once and offer the call kinds for a number; each kind reaches the service's gateway, the number
// editor or the device's phone. The detail view's calls and keys, and the status row of both views.
#include "app/module/history_views.h"
#include "app/module/tests/calling_fixture.h"
#include "app/module/tests/menu_keys.h"
#include "app/module/view_helpers.h"
#include "foundation/strings.h"
#include "ui/dialogs.h"
#include "ui/layout_metrics.h"
#include "ui/message_boxes.h"
#include "ui/view_core.h"
#include "resources/string_ids.h"

namespace {

using namespace program_test;

// What a key or command opened on its way: the call-type popup (and how often), the number editor.
struct Opened {
    bool popup = false;
    int popups = 0;
    wnd::RECT popupRect{};
    bool editor = false;
    WString proposed;
};

class HistoryCallsTest : public CallingTest {
protected:
    // The history holds this record alone, selected in the list on screen.
    HistoryKey ShowOnly(int32_t serviceKind, const WString& peer) {
        CCommonStorage* storage = Module().Storage();
        storage->ClearHistory();
        auto* record = new HistoryRecord;
        record->id = ++lastId;
        record->peer = peer;
        record->serviceKind = serviceKind;
        record->direction = HISTORY_MISSED;
        record->start = CDateTime::Now();
        storage->InsertHistoryRecord(record);
        const HistoryKey key = HistoryKey::Of(*record);
        Module().OnHistoryChanged();
        Module().ShowHistoryView();
        CHistoryView* history = Module().HistoryView();
        EXPECT_TRUE(PumpUntil(
            [&] {
                const auto selected = history->SelectedRecord();
                return Showing(history) && selected && key.Matches(*selected);
            },
            "the record selected"));
        return key;
    }
    // Presses the key; the first menu that opens gets `menuKeys`, any later one is left at once; a
    // number editor is confirmed as it is.
    Opened Press(wnd::UINT vk, const std::vector<wnd::UINT>& menuKeys) {
        Opened seen;
        wnd::SetModalHook([&](wnd::ModalKind modal, wnd::HWND window) {
            if (modal == wnd::ModalKind::Menu && ++seen.popups > 1) {
                wnd::Key(wnd::VK_ESCAPE);
            } else if (modal == wnd::ModalKind::Menu) {
                seen.popup = true;
                wnd::GetWindowRect(window, &seen.popupRect);
                for (wnd::UINT key : menuKeys) wnd::Key(key);
            } else if (modal == wnd::ModalKind::Dialog) {
                seen.editor = true;
                seen.proposed = wnd::GetWindowText(wnd::GetDlgItem(window, ui::kEditFieldId));
                wnd::Key(wnd::VK_RETURN);
            }
        });
        wnd::Key(vk);
        wnd::PumpMessages();
        wnd::SetModalHook(nullptr);
        wnd::PumpMessages();
        return seen;
    }
    // Chooses a command of the Options menu under the soft key; a number editor is confirmed as it
    // is, or cancelled.
    Opened Choose(wnd::HMENU menu, wnd::UINT command, wnd::UINT softKey, bool confirmEditor = true) {
        Opened seen;
        seen.popup = ChooseMenuCommand(
            menu, command,
            [&](wnd::HWND dialog) {
                seen.editor = true;
                seen.proposed = wnd::GetWindowText(wnd::GetDlgItem(dialog, ui::kEditFieldId));
                if (confirmEditor)
                    wnd::Key(wnd::VK_RETURN);
                else
                    wnd::EndDialog(dialog, 0);
            },
            softKey);
        return seen;
    }
    int32_t lastId = 1000;
};

constexpr wnd::UINT kEnter = wnd::VK_RETURN, kTalk = wnd::VK_TTALK;
// Down to the popup's item (all three enabled), then Enter.
const std::vector<wnd::UINT> kPickCellular{wnd::VK_DOWN, wnd::VK_RETURN};
const std::vector<wnd::UINT> kPickSkypeOut{wnd::VK_DOWN, wnd::VK_DOWN, wnd::VK_RETURN};
const std::vector<wnd::UINT> kPickSip{wnd::VK_DOWN, wnd::VK_DOWN, wnd::VK_DOWN, wnd::VK_RETURN};

TEST_P(HistoryCallsTest, EnterAndTalkCallAContactAndOfferTheCallKindsForANumber) {
    engine_test::PeerProcess bob({service.BaseUrl(), "bob", "Bob", "secret"});
    Start(bob);
    CHistoryView* history = Module().HistoryView();
    const struct {
        const char* what;
        int32_t kind;  // -1: Bob's
        const char16_t* peer;
        wnd::UINT key;
        bool popup;
        std::vector<wnd::UINT> pick;
        const char16_t* proposed;  // the number editor's proposal; null: no editor
        std::string dial;          // what the service was asked; empty: nothing
        const char16_t* phone;     // what the device's phone dialled; null: nothing
    } cases[] = {
        {"Bob's call, Enter: called at once", -1, u"bob", kEnter, false, {}, nullptr, "bob", nullptr},
        {"Bob's call, Talk: called at once", -1, u"bob", kTalk, false, {}, nullptr, "bob", nullptr},
        {"a Skype number, Talk, SkypeOut", 2, u"+4930111", kTalk, true, kPickSkypeOut, nullptr, "2 +4930111", nullptr},
        {"a SIP number, Enter, SIP", 7, u"+4930222", kEnter, true, kPickSip, nullptr, "7 +4930222", nullptr},
        {"a cellular call, Talk, SkypeOut: edited first", 9, u"+49 30 333", kTalk, true, kPickSkypeOut, u"+4930333",
         "2 +4930333", nullptr},
        {"a cellular call, Enter, Cellular", 9, u"+49 30 333", kEnter, true, kPickCellular, nullptr, "", u"+4930333"},
        {"a Skype number, Enter, the popup left", 2, u"+4930111", kEnter, true, {wnd::VK_ESCAPE}, nullptr, "", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t recordKind = c.kind < 0 ? std::stoi(kind) : c.kind;
        ShowOnly(recordKind, c.peer);
        EXPECT_TRUE(Marked(history->GetStatusIcons(), recordKind));
        const size_t dialsBefore = Dials().size();
        const Opened seen = Press(c.key, c.pick);
        // One stroke of the key acts once, whichever of its edges the edition answers.
        EXPECT_EQ(seen.popups, c.popup ? 1 : 0);
        if (seen.popup) {
            // Below the selected row, a third of the way across unless that leaves the screen.
            const int width = seen.popupRect.right - seen.popupRect.left;
            EXPECT_EQ(seen.popupRect.top, history->List()->selectedRowRect.bottom);
            EXPECT_EQ(seen.popupRect.left,
                      std::min(Module().ViewCore()->metrics.workArea.Width() / 3, GetParam().width - width));
        }
        EXPECT_EQ(seen.editor, c.proposed != nullptr);
        if (c.proposed) {
            EXPECT_EQ(seen.proposed, c.proposed);
        }
        const std::string dial = c.kind < 0 ? this->kind + " " + c.dial : c.dial;
        if (!dial.empty()) {
            ASSERT_TRUE(PumpUntil([&] { return Dials().size() == dialsBefore + 1; }, "the service asked"));
            EXPECT_EQ(Dials().back(), dial);
        }
        if (c.phone) {
            ASSERT_TRUE(PumpUntil([&] { return Module().IsAnyCallActive(); }, "the phone's call"));
            EXPECT_EQ(PhoneDialled(), c.phone);
        }
        if (!dial.empty() || c.phone) EndTheCall();
        EXPECT_EQ(Dials().size(), dialsBefore + (dial.empty() ? 0 : 1));
        EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : WideToUtf8(boxes[0]));
        boxes.clear();
    }

    // The edges of one Talk stroke apart, on a number: the edition's edge opens the call-type popup;
    // the other edge, coming once the popup has been left, opens nothing more.
    ShowOnly(2, u"+4930111");
    int popups = 0;
    wnd::SetModalHook([&](wnd::ModalKind modal, wnd::HWND) {
        if (modal != wnd::ModalKind::Menu) return;
        ++popups;
        wnd::Key(wnd::VK_ESCAPE);
    });
    wnd::KeyDown(kTalk);
    wnd::PumpMessages();
    EXPECT_EQ(popups, GetParam().pocketPC ? 1 : 0);
    wnd::KeyUp(kTalk);
    wnd::PumpMessages();
    wnd::SetModalHook(nullptr);
    EXPECT_EQ(popups, 1);
    EXPECT_TRUE(boxes.empty());
    ExitAndStop();
}

// The Options menu of the list: the kinds enabled by what can carry them, each doing its job.
TEST_P(HistoryCallsTest, OptionsMenuCallKindsOfTheList) {
    engine_test::PeerProcess bob({service.BaseUrl(), "bob", "Bob", "secret"});
    Start(bob);
    CHistoryView* history = Module().HistoryView();
    const wnd::HMENU options = OptionsMenuOf(history->menuBar);

    // Bob's record: no number for a gateway or the phone, so the editor asks for one (left here).
    ShowOnly(std::stoi(kind), u"bob");
    for (wnd::UINT id :
         {CHistoryView::kCmdCellular, CHistoryView::kCmdSkypeOut, CHistoryView::kCmdSip, CHistoryView::kCmdCall})
        EXPECT_TRUE(program_test::MenuCommandEnabled(options, id)) << id;
    Opened seen = Choose(options, CHistoryView::kCmdSip, wnd::VK_F2, false);
    EXPECT_TRUE(seen.editor);
    EXPECT_EQ(seen.proposed, u"+");
    seen = Choose(options, CHistoryView::kCmdCellular, wnd::VK_F2, false);
    EXPECT_TRUE(seen.editor);
    EXPECT_EQ(seen.proposed, u"+");
    EXPECT_TRUE(Dials().empty());
    EXPECT_FALSE(Module().IsAnyCallActive());
    boxes.clear();

    // A Skype number: the call of the service itself is grayed; SkypeOut dials it.
    ShowOnly(2, u"+4930111");
    EXPECT_FALSE(program_test::MenuCommandEnabled(options, CHistoryView::kCmdCall));
    seen = Choose(options, CHistoryView::kCmdSkypeOut, wnd::VK_F2);
    EXPECT_FALSE(seen.editor);
    ASSERT_TRUE(PumpUntil([&] { return Dials().size() == 1; }, "SkypeOut dialled"));
    EXPECT_EQ(Dials()[0], "2 +4930111");
    EndTheCall();

    // Nothing selected: every call kind grayed, in the menu and the popup.
    ShowOnly(2, u"+4930111");
    Module().Storage()->ClearHistory();
    Module().OnHistoryChanged();
    for (wnd::UINT id : {CHistoryView::kCmdCellular, CHistoryView::kCmdSkypeOut, CHistoryView::kCmdSip}) {
        EXPECT_FALSE(program_test::MenuCommandEnabled(options, id)) << id;
        EXPECT_FALSE(program_test::MenuCommandEnabled(history->CallTypeMenu(), id)) << id;
    }
    ExitAndStop();
}

TEST_P(HistoryCallsTest, DetailViewCallsAndKeys) {
    engine_test::PeerProcess bob({service.BaseUrl(), "bob", "Bob", "secret"});
    Start(bob);
    CHistoryDetailView* details = Module().HistoryDetailView();
    const wnd::HMENU options = OptionsMenuOf(details->menuBar);
    const HistoryKey skype = ShowOnly(2, u"+4930111");
    wnd::Key(wnd::VK_F1);
    ASSERT_TRUE(PumpUntil([&] { return Showing(details); }, "details"));
    EXPECT_TRUE(Marked(details->GetStatusIcons(), 2));
    const struct {
        wnd::UINT id;
        bool enabled;
    } items[] = {
        {CHistoryDetailView::kCmdSkypeOut, true}, {CHistoryDetailView::kCmdSip, true},
        {CHistoryDetailView::kCmdCellular, true}, {CHistoryDetailView::kCmdCall, false},
        {CHistoryDetailView::kCmdChat, true},
    };
    for (const auto& item : items)
        EXPECT_EQ(program_test::MenuCommandEnabled(options, item.id), item.enabled) << item.id;

    // The device phone dials the number; while it is on, SkypeOut is refused.
    Choose(options, CHistoryDetailView::kCmdCellular, wnd::VK_F1);
    ASSERT_TRUE(PumpUntil([&] { return Module().IsAnyCallActive(); }, "the phone's call"));
    EXPECT_EQ(PhoneDialled(), u"+4930111");
    Module().ShowHistoryDetails(skype);
    ASSERT_TRUE(PumpUntil([&] { return Showing(details); }, "details again"));
    Choose(options, CHistoryDetailView::kCmdSkypeOut, wnd::VK_F1);
    EXPECT_EQ(boxes, std::vector<WString>{
                         ui::WithFullStop(Module().Skin()->GetString(res::kTextPleaseTerminateActiveCall, true))});
    EXPECT_TRUE(Dials().empty());
    boxes.clear();
    EndTheCall();

    // With the line free, SkypeOut and SIP dial the number as it is.
    for (const auto& [command, dial] : {std::pair{CHistoryDetailView::kCmdSkypeOut, "2 +4930111"},
                                        std::pair{CHistoryDetailView::kCmdSip, "7 +4930111"}}) {
        const size_t before = Dials().size();
        Module().ShowHistoryDetails(skype);
        ASSERT_TRUE(PumpUntil([&] { return Showing(details); }, "details"));
        EXPECT_FALSE(Choose(options, command, wnd::VK_F1).editor);
        ASSERT_TRUE(PumpUntil([&] { return Dials().size() == before + 1; }, "dialled"));
        EXPECT_EQ(Dials().back(), dial);
        EndTheCall();
    }

    // A cellular record's number goes to the editor, without its separators, before SkypeOut.
    ShowOnly(9, u"+49 30 333");
    wnd::Key(wnd::VK_F1);
    ASSERT_TRUE(PumpUntil([&] { return Showing(details); }, "cellular details"));
    EXPECT_TRUE(Marked(details->GetStatusIcons(), 9));
    const Opened seen = Choose(options, CHistoryDetailView::kCmdSkypeOut, wnd::VK_F1);
    EXPECT_TRUE(seen.editor);
    EXPECT_EQ(seen.proposed, u"+4930333");
    ASSERT_TRUE(PumpUntil([&] { return Dials().size() == 3; }, "dialled after the editor"));
    EXPECT_EQ(Dials().back(), "2 +4930333");
    EndTheCall();

    // The Action and Windows keys go back to the list on their release; Back stays.
    for (wnd::UINT vk : {wnd::VK_TACTION, wnd::VK_THOME}) {
        Module().ShowHistoryDetails(skype);
        ASSERT_TRUE(PumpUntil([&] { return Showing(details); }, "details"));
        wnd::KeyDown(vk);
        wnd::PumpMessages();
        EXPECT_TRUE(Showing(details)) << vk;
        wnd::KeyUp(vk);
        ASSERT_TRUE(PumpUntil([&] { return Showing(Module().HistoryView()); }, "back at the list"));
    }
    EXPECT_TRUE(boxes.empty());
    ExitAndStop();
}

INSTANTIATE_TEST_SUITE_P(Editions, HistoryCallsTest, ::testing::ValuesIn(kEditions), EditionName);

}  // namespace
