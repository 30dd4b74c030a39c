// The call screen alone, against a fake host (no engine, no service): its keys, its close and the
// end of the "Call ended" display reach the host with the right arguments.
#include <memory>
#include <vector>

#include "app/common_storage.h"
#include "app/module/call_view.h"
#include "platform/ui/screen.h"
#include "testing/support/temp_root.h"
#include "ui/tests/view_fixture.h"

namespace {

// Drives the call screen through its window and checks what it asks of its host. The fake host
// turns each request into a short text in one list, so a test compares order, arguments and
// surplus calls in a single equality. The fixture builds the host first, then the view on top of
// it, and empties the list once the view is shown. Tests then send keys, messages or time and read
// the list back.
class FakeCallHost : public ICallViewHost {
public:
    // Both objects are borrowed from the fixture's base, so the host must not outlive them.
    FakeCallHost(ui::CResourceManager& skin, ui::CViewCore& core) : skin_(skin), core_(core) {}
    ui::CResourceManager* Skin() const override { return &skin_; }
    ui::CViewCore* ViewCore() const override { return &core_; }
    IMessagingEngine* Engine() const override { return nullptr; }
    CCommonStorage* Storage() const override { return storage.get(); }
    CSettings* Settings() const override { return nullptr; }
    CDevicePowerManager* PowerManager() const override { return nullptr; }
    IGSMManager* Cellular() const override { return nullptr; }
    void PlayCallSound(const WString& path, bool loop) override {
        // The suffix makes the loop flag visible: the end sound with loop false reads "play
        // /sounds/end.wav", with true it gains " looped".
        calls.push_back(u"play " + path + (loop ? u" looped" : u""));
    }
    void StopCallSound() override { calls.push_back(u"stop"); }
    void OnCallEndShown() override { calls.push_back(u"end shown"); }
    void MarkCurrentCallHandled() override { calls.push_back(u"handled"); }
    void BringCurrentViewForwardLater() override { calls.push_back(u"forward later"); }
    void SelectNeighbourTab(bool next) override { calls.push_back(next ? u"next tab" : u"previous tab"); }
    void SeeMissedCalls() override { calls.push_back(u"missed seen"); }
    void Exit(bool confirm) override { calls.push_back(confirm ? u"exit, asking" : u"exit"); }

    // Owned here while the view gets a raw pointer, so the host must stay alive until the view is
    // closed.
    std::unique_ptr<CCommonStorage> storage = std::make_unique<CCommonStorage>();
    std::vector<WString> calls;

private:
    ui::CResourceManager& skin_;
    ui::CViewCore& core_;
};

class CallViewHostTest : public velmo::test::ViewTest {
protected:
    void SetUp() override {
        ViewTest::SetUp();
        host_ = std::make_unique<FakeCallHost>(Skin(), Core());
        host_->storage->ringSoundPath = u"/sounds/ring.wav";
        host_->storage->callEndSoundPath = u"/sounds/end.wav";
        view_ = new CCallProgresView(*host_);
        ASSERT_TRUE(view_->CreateView());
        ShowView(view_);
        // Drops whatever creating and showing the view recorded, so each test starts from an empty
        // list.
        host_->calls.clear();
    }
    void TearDown() override {
        CloseView(view_);  // frees the view
        ViewTest::TearDown();
    }

    velmo::test::TempRoot root_;  // the device's settings the screen reads (sound profile, keypad)
    std::unique_ptr<FakeCallHost> host_;
    // Freed by CloseView in TearDown, so it must not be used after that.
    CCallProgresView* view_ = nullptr;
};

TEST_F(CallViewHostTest, KeysMoveAlongTheTabsAndBringTheCallForward) {
    struct Case {
        wnd::UINT key;
        std::vector<WString> calls;
    } cases[] = {
        {wnd::VK_RIGHT, {u"next tab", u"missed seen"}},
        {wnd::VK_LEFT, {u"previous tab"}},
        // End: nothing to hang up without an engine's call, and the current view comes forward on
        // the release.
        {wnd::VK_F4, {u"forward later"}},
        // Talk answers only a call that rings.
        {wnd::VK_F3, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        host_->calls.clear();
        wnd::KeyDown(c.key);
        // Handles what the press posted before the release is sent, keeping the two steps apart.
        wnd::PumpMessages();
        wnd::KeyUp(c.key);
        wnd::PumpMessages();
        EXPECT_EQ(host_->calls, c.calls);
    }
    host_->calls.clear();
    // SendMessage returns after the window has handled the message, so no pumping is needed. The
    // fake's Exit only records, which leaves the view for TearDown to close.
    wnd::SendMessage(view_->Handle(), wnd::WM_CLOSE);
    EXPECT_EQ(host_->calls, std::vector<WString>{u"exit, asking"});
}

TEST_F(CallViewHostTest, EndedDisplayPlaysTheEndSoundAndTellsTheHostOnceItsTimeIsUp) {
    view_->ShowCallEnded();
    EXPECT_EQ(host_->calls, std::vector<WString>{u"play /sounds/end.wav"});
    EXPECT_TRUE(view_->ShowingEnded());
    // Stops one millisecond short of the period; the next step of 1 reaches it exactly.
    wnd::AdvanceTime(CCallProgresView::kEndedDisplayMs - 1);
    EXPECT_EQ(host_->calls.size(), 1u) << "the ended display still shows";
    wnd::AdvanceTime(1);
    EXPECT_EQ(host_->calls, (std::vector<WString>{u"play /sounds/end.wav", u"end shown"}));
    EXPECT_FALSE(view_->ShowingEnded());
    // A second full period would expose a timer that repeats, as the list would grow past 2.
    wnd::AdvanceTime(CCallProgresView::kEndedDisplayMs);
    EXPECT_EQ(host_->calls.size(), 2u) << "the end is told once";
}

}  // namespace
