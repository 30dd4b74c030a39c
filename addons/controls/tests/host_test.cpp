// The control host: focus order, focus moved by keys, the selection frame, names, menu ids and
// the control menu.
#include "controls_fixture.h"
#include "addons/id_mapper.h"

namespace addon_test {
namespace {

std::vector<std::string> Names(const CBaseViewPlaceHolder& host) {
    std::vector<std::string> out;
    for (const CMediaBaseControl* c : host.controls) out.push_back(plat::Utf16ToUtf8(c->Name()));
    return out;
}

using HostTest = ControlsTest;

TEST_F(HostTest, FocusOrderAndKeysWalkItWithTheFrameFollowing) {
    Place(page, TextModel(u"b", u"x", true, 50, 10, 40, 20));
    Place(page, TextModel(u"a", u"x", true, 0, 10, 40, 20));
    Place(page, TextModel(u"plain", u"x", false, 0, 50, 100, 40));  // read-only, fits, no commands
    Place(page, TextModel(u"c", u"x", true, 0, 100, 120, 20));
    EXPECT_EQ(Names(*page), (std::vector<std::string>{"a", "b", "c", "plain"}));
    EXPECT_EQ(page->activeControl->Name(), u"b");  // the first one added
    page->SetActiveControl(page->controls[0]);
    wnd::PaintNow();

    auto frameRect = [&] {
        wnd::RECT r;
        wnd::GetWindowRect(page->selectionFrame->Handle(), &r);
        wnd::MapWindowPoints(nullptr, page->Handle(), &r);
        return r;
    };
    std::vector<std::string> visited;
    for (int i = 0; i < 3; ++i) {
        CMediaBaseControl* active = page->activeControl;
        visited.push_back(plat::Utf16ToUtf8(active->Name()));
        ASSERT_TRUE(wnd::IsWindowVisible(page->selectionFrame->Handle()));
        EXPECT_EQ(frameRect(), (wnd::RECT{active->x - 2, active->y - 2, active->x + active->width + 2,
                                          active->y + active->height + 2}));
        // A one-pixel black ring: the edge is black, just inside it is the control.
        wnd::POINT edge{active->x + 5, active->y - 2}, inside{active->x + 5, active->y - 1};
        wnd::ClientToScreen(page->Handle(), &edge);
        wnd::ClientToScreen(page->Handle(), &inside);
        wnd::PaintNow();
        EXPECT_EQ(wnd::ScreenPixel(edge.x, edge.y), 0x000000u);
        EXPECT_NE(wnd::ScreenPixel(inside.x, inside.y), 0x000000u);
        wnd::Key(wnd::VK_DOWN);
        wnd::PumpMessages();
    }
    EXPECT_EQ(visited, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(page->activeControl->Name(), u"c");  // no wrap past the last
    EXPECT_FALSE(page->MoveFocus(true));
    wnd::Key(wnd::VK_UP);
    wnd::PumpMessages();
    EXPECT_EQ(page->activeControl->Name(), u"b");
    page->SetActiveControl(page->controls[0]);
    EXPECT_FALSE(page->MoveFocus(false));

    // With one selectable control left there is no frame.
    page->RemoveControl(u"b", nullptr, kRemoveDestroy);
    page->RemoveControl(u"c", nullptr, kRemoveDestroy);
    EXPECT_EQ(page->activeControl->Name(), u"a");
    EXPECT_FALSE(wnd::IsWindowVisible(page->selectionFrame->Handle()));
    // Removing the active one: nothing that can be active is left.
    page->RemoveControl(u"a", nullptr, kRemoveDestroy);
    EXPECT_EQ(page->activeControl, nullptr);
}

TEST_F(HostTest, ANewerControlOfTheSameNameRenamesTheOlderOnSameChannelOnly) {
    CMediaBaseControl* first = Place(page, TextModel(u"x", u"1", true, 0, 0, 40, 20), 12);
    CMediaBaseControl* second = Place(page, TextModel(u"x", u"2", true, 0, 30, 40, 20), 12);
    EXPECT_EQ(first->Name().rfind(u"_ID_MAPPER_", 0), 0u);
    const uint32_t twelve = 12, seven = 7;
    EXPECT_EQ(page->FindControl(&twelve, u"x"), second);
    CMediaBaseControl* other = Place(page, TextModel(u"x", u"3", true, 0, 60, 40, 20), 7);
    EXPECT_EQ(second->Name(), u"x");
    EXPECT_EQ(page->FindControl(&seven, u"x"), other);

    // The process-wide mapper made the new names, so they translate back (what the add-on's
    // server hears), and each renaming of "x" gets a name of its own.
    Place(page, TextModel(u"x", u"4", true, 0, 90, 40, 20), 12);
    EXPECT_NE(second->Name(), first->Name());
    CIdMapper* mapper = CIdMapper::GetInstance();
    for (const CMediaBaseControl* renamed : {first, second}) {
        WString original;
        EXPECT_TRUE(mapper->GetOriginal(renamed->Name(), original));
        EXPECT_EQ(original, u"x");
    }
    mapper->Release();
}

TEST_F(HostTest, MenuCommandIdsAreBoundedAndReused) {
    CMediaBaseControl* a = Place(page, TextModel(u"a", u"", true, 0, 0, 40, 20));
    CMediaBaseControl* b = Place(page, TextModel(u"b", u"", true, 0, 30, 40, 20));
    page->commandIds.clear();
    std::vector<uint32_t> ids;
    for (int i = 0; i < 1001; ++i) ids.push_back(page->AllocateCommandId(i < 500 ? a : b));
    EXPECT_EQ(ids.front(), 1000u);
    EXPECT_EQ(ids[999], 1999u);
    EXPECT_EQ(ids[1000], 1000u);  // full: answered 1000, recorded nowhere
    EXPECT_EQ(page->commandIds.size(), 1000u);
    page->ReleaseCommandIds(a);
    EXPECT_EQ(page->AllocateCommandId(b), 1000u);
    EXPECT_EQ(page->AllocateCommandId(b), 1001u);
    page->commandIds.clear();
}

TEST_F(HostTest, EnterRunsTheOnlyCommandOrOpensThePopup) {
    Place(page, TextModel(u"one", u"", true, 0, 0, 60, 20, {u"Open"}));
    Place(page, TextModel(u"two", u"", true, 0, 40, 60, 20, {u"Call", u"Chat"}));
    page->SetActiveControl(page->FindControl(nullptr, u"one"));
    wnd::Key(wnd::VK_RETURN);
    wnd::PumpMessages();
    EXPECT_EQ(manager.log, std::vector<std::string>{"run 12 Open"});
    // Two commands: the popup opens at the control's centre.
    page->popupMenu = wnd::CreatePopupMenu();
    wnd::AppendMenu(page->popupMenu, wnd::MF_STRING, 1000, u"Call");
    wnd::AppendMenu(page->popupMenu, wnd::MF_STRING, 1001, u"Chat");
    page->SetActiveControl(page->FindControl(nullptr, u"two"));
    wnd::HWND menuWindow = nullptr;
    wnd::SetModalHook([&](wnd::ModalKind kind, wnd::HWND window) {
        if (kind == wnd::ModalKind::Menu) {
            menuWindow = window;
            wnd::PostMessage(window, wnd::WM_CANCELMODE);
        }
    });
    manager.log.clear();
    page->ShowControlMenu();
    ASSERT_NE(menuWindow, nullptr);
    EXPECT_TRUE(manager.log.empty());
    wnd::DestroyMenu(page->popupMenu);
    page->popupMenu = nullptr;
}

}  // namespace
}  // namespace addon_test
