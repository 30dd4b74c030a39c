// The conversation screen alone, against a fake host (no engine, no service): its commands, keys
// and reading reach the host with the session's kind and peer, or with none once the session is gone.
#include <memory>
#include <string>
#include <vector>

#include "app/common_storage.h"
#include "app/module/chat_view.h"
#include "app/ui_utils.h"
#include "platform/text/utf.h"
#include "platform/ui/screen.h"
#include "testing/support/temp_root.h"
#include "ui/tests/view_fixture.h"

namespace {

// Drives a real CChatView with window messages and direct calls, and checks the strings that a
// recording host collects in place of acting. The fake also stands in for the tab bar:
// TabNavigation hands back the same object, so tab moves land in the same list, in order. The
// fixture builds the host, then the view, then a session of kind 9 that points at the view. Each
// test triggers something and compares the whole list, so an extra or missing call fails as well
// as a wrong one.
class FakeChatHost : public IChatViewHost, public ITabNavigation {
public:
    FakeChatHost(ui::CResourceManager& skin, ui::CViewCore& core) : skin_(skin), core_(core) {}
    ui::CResourceManager* Skin() const override { return &skin_; }
    ui::CViewCore* ViewCore() const override { return &core_; }
    IMessagingEngine* Engine() const override { return nullptr; }
    CCommonStorage* Storage() const override { return storage.get(); }
    ui::CTabControl* TabBar() const override { return nullptr; }
    addons::CMCFileTransferProvider* Transfers() const override { return nullptr; }
    CMediaChannelViewManager* AddOnViewManager() const override { return nullptr; }
    ITabNavigation& TabNavigation() override { return *this; }
    bool IsOnline() const override { return true; }
    ui::CBaseView* CurrentView() const override { return core_.CurrentView(); }
    bool IsFullyVisible(wnd::HWND) const override { return false; }

    void OnChatSeen(int kind, const WString& peer) override { Note("seen", kind, peer); }
    // Records the request without closing anything, so the view outlives kCmdClose and serves the
    // remaining cases and TearDown.
    void CloseChatView(CChatView*) override { calls.push_back("close"); }
    bool ShowNextChat() override {
        calls.push_back("next chat");
        return false;
    }
    bool PlaceCall(int kind, const WString& id, bool quiet) override {
        // The label keeps the two sorts of call apart, so expecting "call 9 +15550100" also checks
        // that quiet was false.
        Note(quiet ? "quiet call" : "call", kind, id);
        return true;
    }
    void CallCellular(int kind, const WString& id) override { Note("cellular", kind, id); }
    void CallThroughGateway(int gatewayKind, int kind, const WString& id) override {
        // The gateway's number joins the label and so comes before the session's kind: gateway 2
        // for kind 9 reads "gateway 2 9 +15550100".
        Note("gateway " + std::to_string(gatewayKind), kind, id);
    }
    void OnListTalkKey(wnd::LPARAM, const std::function<void()>&) override { calls.push_back("talk key"); }
    void OnEndKeyReleased() override { calls.push_back("end key"); }
    bool SendFile(const WString& peer, int kind, int fileKind) override {
        Note("send file " + std::to_string(fileKind), kind, peer);
        return true;
    }
    void ShowContactsView() override { calls.push_back("buddies"); }
    void Exit(bool confirm) override { calls.push_back(confirm ? "exit, asking" : "exit"); }

    // The tab bar, as the edit keys move it.
    int CurrentTabIndex() const override { return 1; }
    int FirstVisibleTabIndex() const override { return 0; }
    void SetFirstVisibleTabIndex(int) override {}
    void SelectTab(int index) override { calls.push_back("tab " + std::to_string(index)); }
    void SelectNextTab() override { calls.push_back("next tab"); }

    std::unique_ptr<CCommonStorage> storage = std::make_unique<CCommonStorage>();
    std::vector<std::string> calls;

private:
    // Writes label, kind and peer with single spaces between them. An empty peer leaves the last
    // space in place, which is why the expected text without a session is "cellular -1 " with a
    // trailing blank.
    void Note(const std::string& what, int kind, const WString& peer) {
        calls.push_back(what + " " + std::to_string(kind) + " " + plat::Utf16ToUtf8(peer));
    }
    ui::CResourceManager& skin_;
    ui::CViewCore& core_;
};

class ChatViewHostTest : public velmo::test::ViewTest {
protected:
    // The base set-up runs first because Skin() and Core() are passed to the host, which keeps
    // references to them. The host must exist before the view and outlast it.
    void SetUp() override {
        ViewTest::SetUp();
        host_ = std::make_unique<FakeChatHost>(Skin(), Core());
        view_ = new CChatView(*host_, u"Alice", nullptr);
        ASSERT_TRUE(view_->CreateView());
        // A chat with a phone-book buddy (the store opens sessions with buddies only).
        BuddyChangeRange range;
        host_->storage->AddPhoneBookBuddy({u"Alice", u"+15550100", 1, 0}, range);
        {
            // The lock covers both creating the session and linking it to the view, and the block
            // releases it before the view is shown.
            CScopedLock lock(host_->storage->chatLock);
            session_ = host_->storage->CreateChatSession(9, u"+15550100");
            ASSERT_NE(session_, nullptr);
            session_->chatView = view_;
        }
        ShowView(view_);
        // Drops whatever showing the view recorded. KeysReachTheHost relies on this, as it expects
        // an empty list without clearing it first.
        host_->calls.clear();
    }
    void TearDown() override {
        CloseView(view_);  // frees the view and its session
        ViewTest::TearDown();
    }
    // SendMessage returns only after the window has handled the command, so callers can compare
    // the calls without pumping messages.
    void Command(wnd::UINT id) { wnd::SendMessage(view_->Handle(), wnd::WM_COMMAND, id, 0); }
    // Takes the session away while the view stays open. The pointer is cleared because the record
    // must not be used after its removal.
    void EndSession() {
        CScopedLock lock(host_->storage->chatLock);
        host_->storage->RemoveChatSession(session_);
        session_ = nullptr;
    }

    velmo::test::TempRoot root_;  // the device's settings the screen reads
    std::unique_ptr<FakeChatHost> host_;
    // Not an owning pointer: CloseView in TearDown frees the view, while host_ is still alive.
    CChatView* view_ = nullptr;
    ChatSessionRecord* session_ = nullptr;
};

TEST_F(ChatViewHostTest, CommandsCallAndSendToTheSessionsPeer) {
    struct Case {
        wnd::UINT command;
        // An empty list means that the command must not reach the host at all.
        std::vector<std::string> withSession;
        std::vector<std::string> withoutSession;
    } cases[] = {
        {CChatView::kCmdVelmoCall, {"call 9 +15550100"}, {}},
        {CChatView::kCmdCellularCall, {"cellular 9 +15550100"}, {"cellular -1 "}},
        {CChatView::kCmdSkypeOut, {"gateway 2 9 +15550100"}, {"gateway 2 -1 "}},
        {CChatView::kCmdSipCall, {"gateway 7 9 +15550100"}, {"gateway 7 -1 "}},
        {CChatView::kCmdSendImages, {"send file 1 9 +15550100"}, {}},
        {CChatView::kCmdSendBrowse, {"send file 4 9 +15550100"}, {}},
        {CChatView::kCmdClose, {"close"}, {"close"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        host_->calls.clear();
        Command(c.command);
        EXPECT_EQ(host_->calls, c.withSession);
    }
    // The session cannot be brought back for the next case, so all cases run with it first and
    // then all again without it.
    EndSession();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        host_->calls.clear();
        Command(c.command);
        EXPECT_EQ(host_->calls, c.withoutSession) << "after the session ended";
    }
}

TEST_F(ChatViewHostTest, KeysReachTheHost) {
    // End counts on its release; Back with an empty input goes to the buddy list; Talk goes to the
    // module's call handling; closing the window asks to exit.
    wnd::KeyDown(wnd::VK_TEND);
    // Delivers the key press before the check; otherwise an empty list would prove nothing about
    // how the press is handled.
    wnd::PumpMessages();
    EXPECT_TRUE(host_->calls.empty());
    wnd::KeyUp(wnd::VK_TEND);
    wnd::PumpMessages();
    EXPECT_EQ(host_->calls, std::vector<std::string>{"end key"});

    // For WM_HOTKEY the low word of lParam holds the modifiers and the high word the key, so the
    // Back row is a key release and the Talk row a press.
    struct Case {
        wnd::UINT msg;
        wnd::WPARAM wParam;
        wnd::LPARAM lParam;
        std::string call;
    } cases[] = {
        {wnd::WM_HOTKEY, 0, wnd::LPARAM(wnd::MAKELPARAM(wnd::MOD_KEYUP, wnd::VK_TBACK)), "buddies"},
        {wnd::WM_HOTKEY, 0, wnd::LPARAM(wnd::MAKELPARAM(0, wnd::VK_TTALK)), "talk key"},
        {wnd::WM_CLOSE, 0, 0, "exit, asking"},
    };
    for (const Case& c : cases) {
        host_->calls.clear();
        wnd::SendMessage(view_->Handle(), c.msg, c.wParam, c.lParam);
        EXPECT_EQ(host_->calls, std::vector<std::string>{c.call});
    }
}

TEST_F(ChatViewHostTest, ReadingTheChatMarksItReadAndTellsTheHost) {
    // Starts from unread, so that the flag found set below can only come from NoteSeen.
    session_->read = false;
    view_->NoteSeen(false);
    EXPECT_TRUE(session_->read);
    EXPECT_EQ(host_->calls, std::vector<std::string>{"seen 9 +15550100"});
    EndSession();
    // Removes the earlier "seen" entry, so that an empty list shows the second NoteSeen told the
    // host nothing.
    host_->calls.clear();
    view_->NoteSeen(false);
    EXPECT_TRUE(host_->calls.empty()) << "no session, nothing to mark";
}

}  // namespace
