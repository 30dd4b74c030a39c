// Modal loops: message boxes and dialogs serve other threads' sends, keep the owner disabled, end
// on their keys; the test hooks answer boxes.
#include <atomic>
#include <thread>

#include "ui_fixture.h"

using namespace wnd;

namespace {

// Opens message boxes, dialogs and a menu on the test's own thread and checks how they end and
// what they return. A modal call blocks its caller, so whatever ends it is set up beforehand in a
// hook, which gets the window and presses a key or starts a worker thread. Most dialogs share one
// small template and a procedure with its own result codes. The frame is their owner, and its
// window procedure answers one private message with a sum, which shows that a send from another
// thread was really served.
LRESULT AnswerProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_USER + 5) return LRESULT(w + WPARAM(l));
    return DefWindowProc(h, m, w, l);
}

class ModalTest : public velmo::test::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        WNDCLASS wc;
        wc.lpfnWndProc = AnswerProc;
        wc.lpszClassName = u"Answer";
        RegisterClass(wc);
        frame_ = CreateWindowEx(0, u"Answer", u"", WS_VISIBLE, CW_USEDEFAULT, 0, CW_USEDEFAULT, 0, nullptr, nullptr,
                                nullptr, nullptr);
    }
    void TearDown() override {
        // The hooks hold references to locals of the test that set them, so they must not outlive
        // it.
        SetModalHook(nullptr);
        SetMessageBoxHook(nullptr);
        UiTest::TearDown();
    }
    HWND frame_ = nullptr;
};

// The results 11 and 22 differ from the button ids, so a test can tell that this procedure ended
// the dialog. Returning TRUE for WM_INITDIALOG leaves the first focus to the dialog.
INT_PTR OkDialogProc(HWND h, UINT m, WPARAM w, LPARAM) {
    if (m == WM_COMMAND && (LOWORD(w) == IDOK || LOWORD(w) == IDCANCEL)) {
        EndDialog(h, LOWORD(w) == IDOK ? 11 : 22);
        return TRUE;
    }
    return m == WM_INITDIALOG;
}

DialogTemplate SmallDialog() {
    DialogTemplate t;
    t.caption = u"Enter number";
    t.cx = 105;
    t.cy = 42;
    // The edit is the only item. With no buttons, Enter and Escape can only end the dialog through
    // its own key handling.
    t.items.push_back(DialogItemTemplate{u"EDIT", u"", 535, WS_VISIBLE | WS_BORDER | WS_TABSTOP, 0, 4, 4, 97, 12});
    return t;
}

// The worker's send is answered while the GUI thread sits in a modal loop of each kind.
TEST_F(ModalTest, WorkerSendIsServedInsideEveryModalLoop) {
    DialogTemplate t = SmallDialog();
    for (ModalKind kind : {ModalKind::MessageBox, ModalKind::Dialog, ModalKind::Menu}) {
        std::atomic<LRESULT> result{0};
        std::thread worker;
        HMENU menu = CreatePopupMenu();
        AppendMenu(menu, MF_STRING, 300, u"Item");
        SetModalHook([&](ModalKind k, HWND window) {
            EXPECT_EQ(k, kind);
            // The hook only starts the worker: joining here would block the very thread that has
            // to serve the send. window and k are copied because they end with the hook, while the
            // other captures last until the join below.
            worker = std::thread([&, window, k] {
                // This blocks until the GUI thread has run AnswerProc, 40 + 2 = 42. The closing
                // message is posted only afterwards, so the loop cannot end before it has served
                // the send.
                result = SendMessage(frame_, WM_USER + 5, 40, 2);
                if (k == ModalKind::Menu) {
                    PostMessage(window, WM_CANCELMODE);
                } else {
                    PostMessage(window, WM_COMMAND, IDOK, 0);
                }
            });
        });
        if (kind == ModalKind::MessageBox) {
            EXPECT_EQ(MessageBox(frame_, u"Waiting", u"Information", MB_ICONASTERISK), IDOK);
        } else if (kind == ModalKind::Dialog) {
            EXPECT_EQ(DialogBoxIndirectParam(nullptr, &t, frame_, OkDialogProc, 0), 11);
        } else {
            // With TPM_RETURNCMD the result is the chosen item's id, which would be 300 here; 0
            // means cancelled.
            EXPECT_EQ(TrackPopupMenuEx(menu, TPM_RETURNCMD, 10, 50, frame_), 0);
        }
        worker.join();
        EXPECT_EQ(result.load(), 42);
        EXPECT_TRUE(IsWindowEnabled(frame_));
        DestroyMenu(menu);
    }
}

TEST_F(ModalTest, DialogKeysEndItAndTheOwnerIsDisabledMeanwhile) {
    DialogTemplate t = SmallDialog();
    struct Case {
        UINT key;
        INT_PTR result;
    } cases[] = {{VK_RETURN, 11}, {VK_ESCAPE, 22}};
    for (const Case& c : cases) {
        bool ownerDisabled = false;
        HWND edit = nullptr;
        SetModalHook([&](ModalKind, HWND dlg) {
            // Both values are taken inside the hook, since the owner is enabled again and the edit
            // destroyed by the time the call returns.
            ownerDisabled = !IsWindowEnabled(frame_);
            edit = GetDlgItem(dlg, 535);
            KeyDown(c.key);
        });
        EXPECT_EQ(DialogBoxIndirectParam(nullptr, &t, frame_, OkDialogProc, 0), c.result);
        EXPECT_TRUE(ownerDisabled);
        EXPECT_TRUE(edit != nullptr);
        EXPECT_FALSE(IsWindow(edit));
        EXPECT_TRUE(IsWindowEnabled(frame_));
    }
}

// An edit that wants Enter itself (and ends the dialog its own way).
class EnterEdit : public WindowObject {
protected:
    LRESULT HandleMessage(UINT msg, WPARAM w, LPARAM l) override {
        // Without this answer the dialog would take Enter for itself as IDOK and end with 11
        // instead of 33.
        if (msg == WM_GETDLGCODE) return DLGC_WANTALLKEYS;
        if (msg == WM_KEYDOWN && w == VK_RETURN) {
            EndDialog(GetParent(hwnd_), 33);
            return 0;
        }
        return DefaultHandle(msg, w, l);
    }
};

TEST_F(ModalTest, ControlThatWantsEnterGetsItBeforeTheDialog) {
    DialogTemplate t = SmallDialog();
    t.items.clear();
    // Declared outside the hook, so the object outlives its window, which goes with the dialog.
    EnterEdit edit;
    SetModalHook([&](ModalKind, HWND dlg) {
        edit.CreateOver(u"EDIT", dlg, RECT{2, 2, 100, 20}, u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 535);
        // Keys go to the focused window, so the focus has to be set before Enter is pressed.
        SetFocus(edit);
        KeyDown(VK_RETURN);
    });
    EXPECT_EQ(DialogBoxIndirectParam(nullptr, &t, frame_, OkDialogProc, 0), 33);
}

TEST_F(ModalTest, MessageBoxAnswersByKeyAndByHook) {
    struct Case {
        UINT type;
        UINT key;
        int answer;
    } cases[] = {{MB_YESNO | MB_ICONQUESTION, VK_TSOFT1, IDYES},
                 {MB_YESNO | MB_ICONQUESTION, VK_TSOFT2, IDNO},
                 {MB_YESNO, VK_ESCAPE, IDNO},
                 {MB_OK | MB_ICONHAND, VK_RETURN, IDOK},
                 {MB_OK, VK_TSOFT1, IDOK}};
    for (const Case& c : cases) {
        SetModalHook([&](ModalKind, HWND) { Key(c.key); });
        EXPECT_EQ(MessageBox(frame_, u"Delete?", u"Confirmation", c.type), c.answer) << c.key;
    }
    SetModalHook(nullptr);
    std::vector<MessageBoxRecord> seen;
    SetMessageBoxHook([&](const MessageBoxRecord& r) {
        // The record is copied, so its texts can be checked after the hook has returned.
        seen.push_back(r);
        return IDNO;
    });
    // No modal hook is left to press a key, so the answer can only come from the message box hook.
    EXPECT_EQ(MessageBox(nullptr, u"Text", u"Title", MB_YESNO), IDNO);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, u"Text");
    EXPECT_EQ(seen[0].caption, u"Title");
    EXPECT_EQ(seen[0].type, MB_YESNO);
}

TEST_F(ModalTest, ModelessDialogEndsByDestroyingItself) {
    DialogTemplate t = SmallDialog();
    HWND dlg = CreateDialogIndirectParam(nullptr, &t, frame_, OkDialogProc, 0);
    ASSERT_TRUE(dlg);
    SHINITDLGINFO init;
    init.dwMask = SHIDIM_FLAGS;
    init.hDlg = dlg;
    init.dwFlags = SHIDIF_SIZEDLGFULLSCREEN;
    SHInitDialog(&init);
    RECT r;
    GetWindowRect(dlg, &r);
    EXPECT_EQ(r, DefaultFrameRect());
    // A send on the window's own thread runs the procedure directly, so EndDialog has already
    // destroyed the window when this returns and no pumping is needed. No caller waits for the 22.
    SendMessage(dlg, WM_COMMAND, IDCANCEL, 0);
    EXPECT_FALSE(IsWindow(dlg));
}

}  // namespace
