// The connection group screen driven by soft keys and arrows: ordering, removal, the pinned
// ActiveSync entry, and that only Back writes the group. Screenshots in both editions.
#include <string>

#include "connection/views/connection_group_view.h"
#include "connection/views/tests/editions.h"

namespace connviews {
namespace {

// The saved connections as the settings keep them, with the group as last written.
struct FakeStore : IConnectionStore {
    std::vector<TGroupRow> rows, saved;
    bool activeSync = true;
    std::vector<TGroupRow> Connections() override { return rows; }
    void MoveConnectionUp(size_t i) override { std::swap(rows[i], rows[i - 1]); }
    void MoveConnectionDown(size_t i) override { std::swap(rows[i], rows[i + 1]); }
    void RemoveConnection(size_t i) override { rows.erase(rows.begin() + std::ptrdiff_t(i)); }
    void SetActiveSyncAllowed(bool allowed) override {
        activeSync = allowed;
        std::erase_if(rows, [](const TGroupRow& r) { return r.kind == kActiveSyncKind; });
    }
    void SaveConnectionGroups() override { saved = rows; }
    void ShowWait(uint32_t id) override { log.push_back("wait " + std::to_string(id)); }
    void EndWait() override { log.push_back("end wait"); }
    std::vector<std::string> log;
};

std::vector<std::u16string> Names(const std::vector<TGroupRow>& rows) {
    std::vector<std::u16string> names;
    for (const auto& r : rows) names.push_back(r.name);
    return names;
}

class GroupViewTest : public EditionTest {
protected:
    void SetUp() override {
        EditionTest::SetUp();
        store.rows = {{u"ActiveSync", 1}, {u"Office WLAN", 3}, {u"Operator GPRS", 4}, {u"HotNet", 6}};
        for (TGroupRow& row : store.rows) {
            row.icon = row.kind == 4 ? &cellularIcon.image : &otherIcon.image;
            row.iconColour = kKey;
        }
        view = new CConnectionGroupView(store, [this] { ++menuShown; });
        ASSERT_TRUE(view->Create());
        Core().SetActiveView(view);
        wnd::PaintNow();
    }
    Swatch cellularIcon{0x000000C0}, otherIcon{0x00C08000};
    FakeStore store;
    CConnectionGroupView* view = nullptr;
    int menuShown = 0;
};

TEST_P(GroupViewTest, ReordersAndRemovesButWritesOnlyOnBack) {
    wnd::Screenshot(std::string("connection_group_") + (GetParam().pocketPC ? "ppc" : "sp") + ".png");
    EXPECT_EQ(store.log, (std::vector<std::string>{"wait 831", "end wait"}));
    const int h = Core().metrics.connectionRowHeight;
    EXPECT_EQ(IconPixel(view->list->Handle(), 1, h), wnd::COLORREF(0x00C08000));
    EXPECT_EQ(IconPixel(view->list->Handle(), 2, h), wnd::COLORREF(0x000000C0));
    // ActiveSync selected: it can neither move nor be passed.
    EXPECT_FALSE(view->UpEnabled());
    EXPECT_FALSE(view->DownEnabled());
    wnd::Key(wnd::VK_DOWN);  // Office WLAN: Up would pass ActiveSync
    EXPECT_FALSE(view->UpEnabled());
    EXPECT_TRUE(view->DownEnabled());
    wnd::Key(wnd::VK_DOWN);  // Operator GPRS
    view->Command(kCmdUp);
    EXPECT_EQ(Names(store.rows),
              (std::vector<std::u16string>{u"ActiveSync", u"Operator GPRS", u"Office WLAN", u"HotNet"}));
    view->Command(kCmdUp);  // would pass ActiveSync: nothing
    EXPECT_EQ(store.rows[1].name, u"Operator GPRS");
    wnd::Key(wnd::VK_DOWN);
    wnd::Key(wnd::VK_DOWN);  // HotNet, last: Down does nothing
    view->Command(kCmdDown);
    EXPECT_EQ(store.rows.back().name, u"HotNet");
    wnd::Key(wnd::VK_F1);  // Remove
    EXPECT_EQ(Names(store.rows), (std::vector<std::u16string>{u"ActiveSync", u"Operator GPRS", u"Office WLAN"}));
    EXPECT_TRUE(store.saved.empty());
    view->list->SetSelection(0);
    wnd::Key(wnd::VK_F1);  // Remove on ActiveSync switches its use off
    EXPECT_FALSE(store.activeSync);
    EXPECT_EQ(Names(store.rows), (std::vector<std::u16string>{u"Operator GPRS", u"Office WLAN"}));
    EXPECT_TRUE(view->UpEnabled() || view->list->GetSelection() == 0);
    EXPECT_TRUE(store.saved.empty());
    wnd::Key(wnd::VK_TBACK);  // the overridden Back key is the popup's Back
    EXPECT_EQ(Names(store.saved), (std::vector<std::u16string>{u"Operator GPRS", u"Office WLAN"}));
    EXPECT_EQ(menuShown, 1);
}

TEST_P(GroupViewTest, EmptyGroupIgnoresCommands) {
    store.rows.clear();
    view->OnShow(true, true);
    wnd::PaintNow();
    EXPECT_FALSE(view->UpEnabled());
    wnd::Key(wnd::VK_F1);
    view->Command(kCmdUp);
    view->Command(kCmdDown);
    EXPECT_TRUE(store.rows.empty());
    EXPECT_TRUE(store.activeSync);
}

INSTANTIATE_TEST_SUITE_P(Editions, GroupViewTest, kEditions, EditionName);

}  // namespace
}  // namespace connviews
