// The connection priority screen driven by taps, arrows and soft keys: what is checked for a
// stored value, what OK stores and hands to the manager, in both modes and both editions.
#include <string>

#include "connection/views/connection_priority_view.h"
#include "platform/ui/controls.h"
#include "connection/views/tests/editions.h"

namespace connviews {
namespace {

struct FakePriority : IConnectionPriorityStore {
    int stored = 0;
    bool writable = true;
    std::vector<int> strategies;
    int ConnectionPriority() override { return stored; }
    bool WriteConnectionPriority(int value) override {
        if (writable) stored = value;
        return writable;
    }
    void SetStrategy(int value) override { strategies.push_back(value); }
};

class PriorityViewTest : public EditionTest {
protected:
    void SetUp() override { EditionTest::SetUp(); }
    CConnectionPriorityView* Open(bool simple, int stored) {
        store.stored = stored;
        auto* view = new CConnectionPriorityView(store, simple, [this] { ++menuShown; });
        EXPECT_TRUE(view->Create());
        Core().SetActiveView(view);
        wnd::PaintNow();
        return view;
    }
    void Tap(CConnectionPriorityView* view, int index) {
        wnd::RECT r;
        wnd::GetWindowRect(view->Button(index), &r);
        wnd::TapAt((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        wnd::PaintNow();
    }
    FakePriority store;
    int menuShown = 0;
};

TEST_P(PriorityViewTest, StoredValueDecidesTheCheckedButton) {
    struct Case {
        bool simple;
        int stored, buttons, checked;
    } cases[] = {
        {false, 2, 5, 2}, {false, 5, 5, -1}, {false, 6, 5, -1}, {true, 5, 2, 0}, {true, 6, 2, 1}, {true, 0, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.simple << " " << c.stored);
        auto* view = Open(c.simple, c.stored);
        ASSERT_EQ(view->ButtonCount(), c.buttons);
        EXPECT_EQ(view->Checked(), c.checked);
        // The checked button has the focus; each is a radio button of its own id.
        EXPECT_EQ(view->Focused(), c.checked);
        for (int i = 0; i < c.buttons; ++i) {
            EXPECT_EQ(wnd::GetDlgItem(view->Handle(), 547 + i), view->Button(i));
            EXPECT_EQ(wnd::GetWindowLong(view->Button(i), wnd::GWL_STYLE) & wnd::BS_TYPEMASK, wnd::BS_AUTORADIOBUTTON);
        }
        wnd::DestroyWindow(view->Handle());
    }
}

TEST_P(PriorityViewTest, TapsKeysAndOkStoreTheStrategy) {
    const std::string edition = GetParam().pocketPC ? "ppc" : "sp";
    auto* view = Open(false, 0);
    wnd::Screenshot("connection_priority_" + edition + ".png");
    Tap(view, 2);  // Cell first
    wnd::Key(wnd::VK_F1);
    EXPECT_EQ(store.stored, 2);
    EXPECT_EQ(store.strategies, std::vector<int>{2});
    EXPECT_EQ(menuShown, 1);

    view->OnShow(true, true);
    wnd::Key(wnd::VK_UP);  // from Cell first: WiFi only, WiFi first, then wraps to Always ask
    wnd::Key(wnd::VK_UP);
    wnd::Key(wnd::VK_UP);
    wnd::Key(wnd::VK_F1);  // OK clicks the focused button
    EXPECT_EQ(store.stored, 4);

    wnd::Key(wnd::VK_DOWN);
    wnd::Key(wnd::VK_F2);  // Cancel stores nothing
    EXPECT_EQ(store.stored, 4);
    EXPECT_EQ(store.strategies, (std::vector<int>{2, 4}));
    EXPECT_EQ(menuShown, 3);
    wnd::Key(wnd::VK_DOWN);
    wnd::Key(wnd::VK_TBACK);  // the overridden Back key cancels too
    EXPECT_EQ(store.stored, 4);
    EXPECT_EQ(store.strategies, (std::vector<int>{2, 4}));
    EXPECT_EQ(menuShown, 4);

    // Nothing checked (stored 6) stores always ask.
    store.stored = 6;
    view->OnShow(true, true);
    wnd::Key(wnd::VK_F1);
    EXPECT_EQ(store.stored, 4);

    // A failed write keeps the stored value; the manager still takes the new strategy.
    store.writable = false;
    view->OnShow(true, true);
    Tap(view, 0);
    wnd::Key(wnd::VK_F1);
    EXPECT_EQ(store.stored, 4);
    EXPECT_EQ(store.strategies.back(), 0);
}

TEST_P(PriorityViewTest, SimpleModeAutomaticStoresFive) {
    auto* view = Open(true, 4);
    wnd::Screenshot(std::string("connection_priority_simple_") + (GetParam().pocketPC ? "ppc" : "sp") + ".png");
    Tap(view, 0);
    wnd::Key(wnd::VK_F1);
    EXPECT_EQ(store.stored, 5);
    EXPECT_EQ(store.strategies, std::vector<int>{5});
}

INSTANTIATE_TEST_SUITE_P(Editions, PriorityViewTest, kEditions, EditionName);

}  // namespace
}  // namespace connviews
