// Text, edit, transfer and dialog controls.
#include <map>

#include "controls_fixture.h"
#include "platform/ui/controls.h"
#include "platform/ui/menu.h"

namespace addon_test {
namespace {

using TextControlTest = ControlsTest;

// The cast is unchecked, so pass only controls that really are text views, such as those placed
// from a TextModel.
CMediaTextViewControl* Text(CMediaBaseControl* c) { return static_cast<CMediaTextViewControl*>(c); }

// A read-only text can become active only if there is something to scroll. Forty lines don't fit
// in 60 pixels, so the tall case gets the scroll bar and takes keys, while the short one gets
// neither.
TEST_F(TextControlTest, ReadOnlyTextScrollsOnlyWhenTallerThanItsWindow) {
    WString tall;
    for (int i = 0; i < 40; ++i) tall += u"line\n";
    struct Case {
        const char* name;
        WString text;
        bool scrollBar;
    } cases[] = {{"short", u"short", false}, {"tall", tall, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CMediaBaseControl* control = Place(page, TextModel(u"r", c.text, false, 0, 0, 200, 60));
        const wnd::HWND edit = Text(control)->edit->Handle();
        EXPECT_EQ((wnd::GetWindowLong(edit, wnd::GWL_STYLE) & wnd::WS_VSCROLL) != 0, c.scrollBar);
        EXPECT_EQ(control->CanBeActive(), c.scrollBar);
        if (c.scrollBar) {
            EXPECT_TRUE(control->HandleKey(wnd::VK_DOWN));
            // Scrolls until a key is refused. The limit keeps the loop finite: together with the
            // press above, the end must be reached within 21 presses, or the next check fails.
            for (int i = 0; i < 20 && control->HandleKey(wnd::VK_DOWN); ++i) {
            }
            EXPECT_FALSE(control->HandleKey(wnd::VK_DOWN));  // at the end
            EXPECT_FALSE(control->HandleKey(wnd::VK_LEFT));
        }
        // Both cases use the name "r", so the first control must be gone before the next is
        // placed.
        page->RemoveControl(u"r", nullptr, kRemoveDestroy);
    }
}

// The line break is stored as two characters, so the offsets are a 0, b 1, CR 2, LF 3, c 4, d 5.
// From caret 1, Down keeps the column and lands on 4 + 1 = 5, and Up returns to 1. A key that
// can't move the caret is not consumed: Left at 0, Up on the first line, Down on the last.
TEST_F(TextControlTest, EditableKeysMoveTheCaretOrGiveTheFocusAway) {
    CMediaBaseControl* control = Place(page, TextModel(u"e", u"ab\ncd", true, 0, 0, 200, 60));
    const wnd::HWND edit = Text(control)->edit->Handle();
    auto caret = [&] {
        wnd::DWORD start = 0, end = 0;
        wnd::SendMessage(edit, wnd::EM_GETSEL, reinterpret_cast<wnd::WPARAM>(&start),
                         reinterpret_cast<wnd::LPARAM>(&end));
        return int(start);
    };
    wnd::SendMessage(edit, wnd::EM_SETSEL, 0, 0);
    struct Step {
        wnd::UINT key;
        bool consumed;
        int caret;
    } steps[] = {{wnd::VK_LEFT, false, 0}, {wnd::VK_UP, false, 0},   {wnd::VK_RIGHT, true, 1},
                 {wnd::VK_DOWN, true, 5},  {wnd::VK_DOWN, false, 5}, {wnd::VK_UP, true, 1}};
    // The steps build on each other: each starts from the caret the one before it left, so their
    // order matters.
    for (const Step& s : steps) {
        EXPECT_EQ(control->HandleKey(s.key), s.consumed) << s.key;
        EXPECT_EQ(caret(), s.caret) << s.key;
    }
    // The selection covers "ab" but not the line break, so the typed character replaces two
    // letters and the second line stays as it was.
    wnd::SendMessage(edit, wnd::EM_SETSEL, 0, 2);
    EXPECT_TRUE(control->HandleChar(u'x'));
    EXPECT_EQ(Text(control)->GetText(), u"x\r\ncd");
}

TEST_F(TextControlTest, InputPanelFollowsTheFocusBetweenEdits) {
    CMCEdit a, b;
    a.CreateEdit(page->Handle(), wnd::RECT{0, 0, 100, 20}, wnd::WS_CHILD | wnd::WS_VISIBLE, 1);
    b.CreateEdit(page->Handle(), wnd::RECT{0, 30, 100, 50}, wnd::WS_CHILD | wnd::WS_VISIBLE, 2);
    // A bare EDIT window without the CMCEdit class: moving the focus from one CMCEdit to another
    // keeps the panel up, moving it here takes the panel down.
    wnd::HWND plain = wnd::CreateWindowEx(0, u"EDIT", u"", wnd::WS_CHILD | wnd::WS_VISIBLE, 0, 60, 100, 20,
                                          page->Handle(), nullptr, nullptr, nullptr);
    auto panelUp = [] {
        wnd::SIPINFO info;
        wnd::SipGetInfo(&info);
        return (info.fdwFlags & wnd::SIPF_ON) != 0;
    };
    wnd::RECT r;
    wnd::GetWindowRect(a.Handle(), &r);
    wnd::TapAt(r.left + 5, r.top + 5);
    EXPECT_TRUE(panelUp());
    wnd::SetFocus(b.Handle());
    EXPECT_TRUE(panelUp());
    wnd::SetFocus(plain);
    EXPECT_FALSE(panelUp());
    // Every key press tells the parent of a change.
    int changes = 0;
    // An edit reports to its parent with WM_COMMAND, the notification code in the high word of
    // wParam. This parent counts the EN_CHANGE codes and passes every message on to the default
    // handling.
    struct Counter : wnd::WindowObject {
        int* n;
        explicit Counter(int* c) : n(c) {}
        wnd::LRESULT HandleMessage(wnd::UINT m, wnd::WPARAM w, wnd::LPARAM l) override {
            if (m == wnd::WM_COMMAND && wnd::HIWORD(w) == wnd::EN_CHANGE) ++*n;
            return DefaultHandle(m, w, l);
        }
    } counter(&changes);
    counter.Create(u"Counter", page->Handle(), wnd::RECT{0, 100, 200, 200}, u"", wnd::WS_CHILD | wnd::WS_VISIBLE);
    CMCEdit c;
    c.CreateEdit(counter.Handle(), wnd::RECT{0, 0, 100, 20}, wnd::WS_CHILD | wnd::WS_VISIBLE, 3);
    wnd::SetFocus(c.Handle());
    // The edit was given no text, so Backspace has nothing to delete, and the parent must still
    // hear of a change.
    wnd::Key(wnd::VK_BACK);
    wnd::PumpMessages();
    EXPECT_GE(changes, 1);
    // Takes the child edit's window down with it while both objects are still alive on the stack.
    wnd::DestroyWindow(counter.Handle());
}

TEST_F(TextControlTest, TapsReachTheManagerThroughTheGuiQueue) {
    CMediaBaseControl* first = Place(page, TextModel(u"first", u"", true, 0, 0, 100, 20));
    CMediaBaseControl* second = Place(page, TextModel(u"second", u"", true, 0, 40, 100, 20));
    // The first control placed became the active one, so the tap below has a change to make.
    ASSERT_EQ(page->activeControl, first);
    wnd::RECT r;
    wnd::GetWindowRect(Text(second)->edit->Handle(), &r);
    wnd::MouseDown(r.left + 5, r.top + 5);
    wnd::MouseUp(r.left + 5, r.top + 5);
    wnd::PumpMessages();
    EXPECT_EQ(manager.log, std::vector<std::string>{"activate 12 second"});
    EXPECT_EQ(page->activeControl, second);
    manager.log.clear();
    // The same control is tapped again, but it is active by now, so the manager is asked for a
    // menu instead of an activation.
    wnd::TapAt(r.left + 30, r.top + 5);
    EXPECT_EQ(manager.log, std::vector<std::string>{"menu 12 second"});
    // A tap whose turn comes after its control is gone does nothing.
    manager.log.clear();
    wnd::MouseDown(r.left + 5, r.top + 5);
    wnd::MouseUp(r.left + 5, r.top + 5);
    wnd::PumpMessages();
    page->RemoveControl(u"second", nullptr, kRemoveDestroy);
    wnd::PumpMessages();
    // The pump before the removal may already have delivered this tap, which accounts for one
    // entry. Nothing may be added by the pump after it.
    EXPECT_LE(manager.log.size(), 1u);
}

TEST_F(TextControlTest, TransferControlShowsDirectionFileAndStatus) {
    TCreationParameters p;
    p.model = TextModel(u"ft", u"", false, 0, 0, 200, 40);
    p.host = page;
    p.channel = 0;
    auto* control = new CMediaFTransferTextControl(p, true);
    ApplyControlLayout(control);
    control->transferId = 5;
    // The new-transfer record is built with numbers only. Direction and file name come from this
    // callback, so it must be set before the first OnData.
    control->lookUpTransfer = [](uint32_t id, int* direction, WString* name) {
        if (id != 5) return false;
        *direction = 0;
        *name = u"a.jpg";
        return true;
    };
    AttachToHost(control);
    control->OnData(addons::BaseFileTransferData(addons::BaseFileTransferData::kNewTransfer, 5, 0));
    control->OnData(addons::FileTransferDataProgress(5, 45));
    EXPECT_EQ(control->GetText(), u"Receiving file a.jpg\r\n45% Done");
    control->OnData(addons::FileTransferDataStatus(5, 3));
    // A status replaces the second line, percentage included, and leaves the first line alone.
    EXPECT_EQ(control->GetText(), u"Receiving file a.jpg\r\nCancelled");
    control->OnData(addons::FileTransferDataStatus(5, 9));  // unknown status: unchanged
    EXPECT_EQ(control->GetText(), u"Receiving file a.jpg\r\nCancelled");
    // The callback returns false for 6 and writes nothing. With both strings emptied beforehand,
    // only the fixed parts of the line remain, and the new transfer puts the progress back to 0 %.
    control->transferId = 6;
    control->direction.clear();
    control->fileName.clear();
    control->OnData(addons::BaseFileTransferData(addons::BaseFileTransferData::kNewTransfer, 6, 0));
    EXPECT_EQ(control->GetText(), u" file \r\n0% Done");
}

// Subscribed to the provider, the line hears only its own transfer (also one numbered 0, whose
// filter would take every record) and leaves the provider when it goes.
TEST_F(TextControlTest, TransferControlHearsOnlyItsTransferUntilItGoes) {
    addons::CProviderRegistry registry;
    // The provider belongs to the registry, a local of this test, so the control has to be removed
    // before the test returns.
    addons::CMCFileTransferProvider& provider = *registry.FileTransfers();
    TCreationParameters p;
    p.model = TextModel(u"ft0", u"", false, 0, 0, 200, 40);
    p.host = page;
    auto* control = new CMediaFTransferTextControl(p, true);
    control->lookUpTransfer = [&provider](uint32_t id, int* direction, WString* name) {
        const addons::TransferItem* item = provider.FindById(uint8_t(id));
        if (!item) return false;
        *direction = int(item->direction);
        *name = item->fileName;
        return true;
    };
    // Subscribed before any record is sent, because the new-transfer record is what fills in the
    // first line.
    control->Subscribe(provider, 0);
    ApplyControlLayout(control);
    AttachToHost(control);
    FileTransferInfo mine, other;
    mine.transferId = 0;
    mine.fileName = u"a.txt";
    other.transferId = 1;
    other.fileName = u"b.txt";
    other.direction = 1;
    provider.Notify(addons::FileTransferDataNewTransfer(mine), 0);
    // The second transfer and its 70 % go through the same provider. The text checked below must
    // still show a.txt at 0 %.
    provider.Notify(addons::FileTransferDataNewTransfer(other), 0);
    provider.Notify(addons::FileTransferDataProgress(1, 70), 0);
    EXPECT_EQ(control->GetText(), u"Receiving file a.txt\r\n0% Done");
    provider.Notify(addons::FileTransferDataProgress(0, 30), 0);
    EXPECT_EQ(control->GetText(), u"Receiving file a.txt\r\n30% Done");
    page->RemoveControl(u"ft0", nullptr, kRemoveDestroy);
    provider.Notify(addons::FileTransferDataProgress(0, 40), 0);  // reaches nothing that is gone
}

// Parameter 0 is the title and parameter 1 the question. The order of the commands sets the order
// of the buttons, and so which command an answer index runs.
MediaChannelControlDialog* DialogModel() {
    auto* m = new MediaChannelControlDialog;
    m->name = u"ask";
    auto* title = new MediaChannelParameterText;
    title->text = u"Question";
    auto* text = new MediaChannelParameterText;
    text->text = u"Really?";
    m->parameters[0] = title;
    m->parameters[1] = text;
    m->commands = {Command(u"Yes"), Command(u"No")};
    return m;
}

TEST_F(TextControlTest, DialogRunsTheChosenCommandOnce) {
    const std::map<int, std::vector<std::string>> runs = {{0, {"run 12 Yes"}}, {1, {"run 12 No"}}, {-1, {}}};
    for (const auto& [answer, expected] : runs) {
        SCOPED_TRACE(answer);
        std::vector<ui::AddOnBoxRequest> asked;
        // Stands in for the message box: the returned number is the index of the chosen command, 0
        // for Yes and 1 for No.
        Core().addOnMessageBox = [&](const ui::AddOnBoxRequest& r) {
            asked.push_back(r);
            return answer;
        };
        manager.log.clear();
        CMediaBaseControl* c = Place(page, DialogModel());
        // The question is asked and answered inside Place, so the request is already here. The
        // check must stop the test on failure, since asked[0] is read next.
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].title, u"Question");
        EXPECT_EQ(asked[0].text, u"Really?");
        EXPECT_EQ(asked[0].buttons, u"Yes\nNo");
        EXPECT_EQ(manager.log, expected);  // Back (-1) runs nothing
        page->RemoveControl(c->Name(), nullptr, kRemoveDestroy);
    }
}

// The dialog control is destroyed while its question is open: the question closes and the
// answer touches nothing (the sanitizer watches).
TEST_F(TextControlTest, DialogDestroyedWhileItsQuestionIsOpen) {
    Core().addOnMessageBox = [&](const ui::AddOnBoxRequest& r) {
        const int answer = wnd::MessageBox(r.owner, r.text, r.title, wnd::MB_YESNO);
        // A box closed without Yes gives 1, the index of No. The empty log at the end therefore
        // shows that the answer was dropped, not that there was none.
        return answer == wnd::IDYES ? 0 : 1;
    };
    TCreationParameters p;
    p.model = DialogModel();
    p.host = page;
    p.channel = 12;
    // Made by hand instead of with Place, because the hook needs the pointer while Create is still
    // running.
    CMediaBaseControl* control = CreateMediaControl(p);
    bool destroyed = false;
    wnd::SetModalHook([&](wnd::ModalKind kind, wnd::HWND) {
        if (kind != wnd::ModalKind::MessageBox || destroyed) return;
        // Set before Destroy, so that a further call of the hook returns at once and the control
        // is destroyed a single time.
        destroyed = true;
        control->Destroy();  // closes the question by its title
    });
    // Create returns only after the box has closed, when the control has already been destroyed,
    // so the pointer must not be used below.
    control->Create();
    EXPECT_TRUE(destroyed);
    EXPECT_TRUE(manager.log.empty());
}

}  // namespace
}  // namespace addon_test
