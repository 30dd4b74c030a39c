/*
 * Tests the helpers for menu bars, menus, window texts and edit controls against real windows of
 * the test UI. The fixture gives each test a visible frame as the parent for the bars and edits it
 * makes, and Buttons turns a bar into plain values that can be compared. Most cases are table
 * driven: each row builds a fresh control, calls the helper and reads the result back through
 * window messages. Tab navigation is checked with FakeTabs, which records the calls instead of
 * switching tabs.
 */
#include "app/ui_utils.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/tests/ui_fixture.h"
#include "platform/ui/ui.h"
#include "resources/language.h"
#include "ui/client_resources.h"
#include "ui/resource_manager.h"

namespace {

using namespace wnd;

class UiUtilsTest : public velmo::test::UiTest {
protected:
    // The base fixture is set up first and torn down last, so the frame lives entirely within its
    // lifetime. A failed assertion here makes the test framework skip the test's body.
    void SetUp() override {
        UiTest::SetUp();
        ui::InstallClientResources();
        WNDCLASS wc;
        wc.lpfnWndProc = DefWindowProc;
        wc.lpszClassName = u"UiUtilsFrame";
        RegisterClass(wc);
        frame_ = CreateWindowEx(0, u"UiUtilsFrame", u"frame", WS_VISIBLE, CW_USEDEFAULT, 0, CW_USEDEFAULT, 0, nullptr,
                                nullptr, nullptr, nullptr);
        ASSERT_NE(frame_, nullptr);
    }
    void TearDown() override {
        DestroyWindow(frame_);
        UiTest::TearDown();
    }
    // Returns null when the bar cannot be created. Without resources the bar's record is looked up
    // with a null instance; a test that passes its own has to keep them alive while the bar is
    // made. The caller destroys the bar.
    HWND MakeBar(UINT id, HINSTANCE resources = nullptr) {
        SHMENUBARINFO info;
        info.hwndParent = frame_;
        info.nToolBarId = id;
        info.hInstRes = resources;
        return SHCreateMenuBar(&info) ? info.hwndMB : nullptr;
    }
    HWND MakeEdit(WStringView text) {
        // For a child window the menu argument carries the control's id, here 7.
        HWND edit = CreateWindowEx(0, u"EDIT", text, WS_CHILD | WS_VISIBLE, 0, 0, 100, 20, frame_,
                                   reinterpret_cast<HMENU>(uintptr_t(7)), nullptr, nullptr);
        EXPECT_NE(edit, nullptr);
        return edit;
    }
    HWND frame_ = nullptr;
};

// What a test expects of one button; the defaulted comparison lets whole vectors be compared in
// one check.
struct ButtonState {
    int command;
    WString text;
    bool enabled;
    bool operator==(const ButtonState&) const = default;
};

std::vector<ButtonState> Buttons(HWND bar) {
    std::vector<ButtonState> buttons;
    const auto count = SendMessage(bar, TB_BUTTONCOUNT);
    for (LRESULT i = 0; i < count; ++i) {
        TBBUTTONINFO info;
        // By index, because a command does not identify a button here: both keys of bar 517 have
        // command 0, and a lookup by command could not tell them apart.
        info.dwMask = TBIF_BYINDEX | TBIF_TEXT | TBIF_STATE | TBIF_COMMAND;
        SendMessage(bar, TB_GETBUTTONINFO, WPARAM(i), reinterpret_cast<LPARAM>(&info));
        buttons.push_back({info.idCommand, info.text, (info.fsState & TBSTATE_ENABLED) != 0});
    }
    return buttons;
}

// The client's bars of each language block carry that language's texts; blank keys end up disabled.
TEST_F(UiUtilsTest, MenuBarsTakeTheTextsOfTheirLanguageBlock) {
    const struct {
        int language;
        UINT bar;
        std::vector<ButtonState> expected;
    } cases[] = {
        {0, 505, {{0, u" ", false}, {106, u"Cancel", true}}}, {3, 505, {{0, u" ", false}, {106, u"Abbrechen", true}}},
        {0, 500, {{96, u"Call", true}, {97, u"Menu", true}}}, {3, 500, {{96, u"Anrufen", true}, {97, u"Menü", true}}},
        {3, 517, {{0, u" ", false}, {0, u" ", false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "language " << c.language << " bar " << c.bar);
        ui::CResourceManager resources(c.language, 1.0);
        // The bar's id is the base id plus one step per language, so language 0 uses 505 itself
        // and language 3 uses 505 + 3 * kLanguageStep.
        HWND bar = MakeBar(c.bar + res::kLanguageStep * UINT(c.language));
        ASSERT_NE(bar, nullptr);
        TrimMenuBarButtons(bar);
        LocalizeMenuBar(bar, resources);
        EXPECT_EQ(Buttons(bar), c.expected);
        DestroyWindow(bar);
    }
}

// A bar record of its own: (command, style, string id) per button, string n is "Bn".
MemoryResources BarResources(const std::vector<std::vector<int>>& buttons) {
    MemoryResources r;
    std::vector<uint8_t> data;
    // Appends the low 16 bits, low byte first: 0xFFFE becomes the bytes FE FF.
    auto word = [&](int v) {
        data.push_back(uint8_t(v & 0xFF));
        data.push_back(uint8_t((v >> 8) & 0xFF));
    };
    // The record starts with two words, the second being the number of buttons. Seven words follow
    // per button, so three buttons make 2 + 3 * 7 = 23 words, or 46 bytes.
    word(0xFFFF);
    word(int(buttons.size()));
    for (const auto& b : buttons) {
        // For {16, kPlain, 3} this writes 0xFFFE, 16, the enabled state, kPlain, 3, 0 and 0xFFFF.
        // Note that the style comes after the state here, while the rows give it second.
        for (int v : {0xFFFE, b[0], int(TBSTATE_ENABLED), b[1], b[2], 0, 0xFFFF}) word(v);
        // The digit is the id's last one, so ids have to stay below 10 for distinct texts.
        r.AddString(UINT(b[2]), u"B" + WString(1, WChar(u'0' + b[2] % 10)));
    }
    // Stored under id 1, the id that the trimming test passes to MakeBar.
    r.AddRcData(1, data);
    return r;
}

// Both conditions have to hold at the very end of the bar: command 16 last and a separator just
// before it. In the first row buttons 2 and 1 go and command 1 stays; in the second row the bar
// ends up empty. The other rows each break one condition and have to come back unchanged.
TEST_F(UiUtilsTest, TrimmingRemovesOnlyATrailingSeparatorAndButton16) {
    constexpr int kPlain = TBSTYLE_AUTOSIZE, kSep = TBSTYLE_SEP;
    const struct {
        std::vector<std::vector<int>> buttons;
        std::vector<int> commandsAfter;
    } cases[] = {
        {{{1, kPlain, 1}, {0, kSep, 2}, {16, kPlain, 3}}, {1}},
        {{{0, kSep, 2}, {16, kPlain, 3}}, {}},
        {{{1, kPlain, 1}, {16, kPlain, 3}}, {1, 16}},                   // no separator before it
        {{{1, kPlain, 1}, {0, kSep, 2}, {17, kPlain, 3}}, {1, 0, 17}},  // another command last
        {{{16, kPlain, 3}}, {16}},                                      // a single button
        {{{0, kSep, 2}, {16, kPlain, 3}, {2, kPlain, 4}}, {0, 16, 2}},  // not at the end
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        MemoryResources resources = BarResources(cases[i].buttons);
        HWND bar = MakeBar(1, &resources);
        ASSERT_NE(bar, nullptr);
        TrimMenuBarButtons(bar);
        std::vector<int> commands;
        // Separators are listed too, with command 0, which is how the rows show that one was kept.
        for (const auto& b : Buttons(bar)) commands.push_back(b.command);
        EXPECT_EQ(commands, cases[i].commandsAfter);
        DestroyWindow(bar);
    }
}

TEST_F(UiUtilsTest, ButtonTextsEnableOrDisableTheKey) {
    HWND bar = MakeBar(500);
    ASSERT_NE(bar, nullptr);
    const struct {
        WStringView text;
        bool enabled;
    } cases[] = {{u" ", false}, {u"Send", true}, {u"", false}, {u"  ", true}, {u"x", true}};
    for (const auto& c : cases) {
        SetMenuBarButtonText(bar, 96, c.text);
        EXPECT_EQ(Buttons(bar)[0], (ButtonState{96, WString(c.text), c.enabled}));
    }
    // A command the bar does not have changes nothing.
    SetMenuBarButtonText(bar, 55, u" ");
    EXPECT_EQ(Buttons(bar)[1], (ButtonState{97, u"Menu", true}));
}

TEST_F(UiUtilsTest, CallTypeMenuInTheUiLanguage) {
    const struct {
        int language;
        std::vector<WString> texts;
    } cases[] = {
        {0, {u"Cellular call", u"SkypeOut call", u"SIP call"}},
        {3, {u"Mobilfunkanruf", u"SkypeOut-Anruf", u"SIP-Anruf"}},
    };
    for (const auto& c : cases) {
        ui::CResourceManager resources(c.language, 1.0);
        HMENU menu = CreateCallTypeMenu(resources);
        ASSERT_NE(menu, nullptr);
        ASSERT_EQ(GetMenuItemCount(menu), 3);
        // The commands are the same in each language and are checked by position, as their order
        // in the menu is not numeric.
        const UINT commands[] = {128, 114, 129};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(GetMenuItemID(menu, i), commands[i]);
            EXPECT_EQ(GetMenuString(menu, UINT(i), MF_BYPOSITION), c.texts[size_t(i)]);
        }
        DestroyMenu(menu);
    }
}

// Items are found by command, also inside a submenu: 20 sits in sub, yet it is addressed through
// menu throughout.
TEST_F(UiUtilsTest, MenuItemTextsKeepTheStateAndDataIsReadByCommand) {
    HMENU menu = CreatePopupMenu();
    HMENU sub = CreatePopupMenu();
    AppendMenu(menu, MF_STRING | MF_GRAYED, 10, u"Ten");
    AppendMenu(menu, MF_STRING | MF_CHECKED, 11, u"Eleven");
    AppendMenu(sub, MF_STRING, 20, u"Twenty");
    AppendMenu(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), u"More");
    MENUITEMINFO data;
    // With this mask alone the call sets the item's data and leaves its text as it is. The later
    // text change must in turn leave the data, which is checked below.
    data.fMask = MIIM_DATA;
    data.dwItemData = 0xBEEF;
    ASSERT_TRUE(SetMenuItemInfo(menu, 20, false, &data));

    EXPECT_TRUE(SetMenuItemString(menu, 10, u"Zehn"));
    WString temporary = u"Elf";
    EXPECT_TRUE(SetMenuItemText(menu, 11, temporary));
    // The menu has to hold a text of its own, so changing the source afterwards must not show in
    // item 11.
    temporary = u"changed later";
    EXPECT_TRUE(SetMenuItemText(menu, 20, u"Zwanzig"));
    EXPECT_FALSE(SetMenuItemString(menu, 99, u"none"));

    EXPECT_EQ(GetMenuString(menu, 10, MF_BYCOMMAND), u"Zehn");
    EXPECT_EQ(GetMenuString(menu, 11, MF_BYCOMMAND), u"Elf");
    EXPECT_EQ(GetMenuString(menu, 20, MF_BYCOMMAND), u"Zwanzig");
    EXPECT_TRUE(GetMenuState(menu, 10, MF_BYCOMMAND) & MF_GRAYED);
    EXPECT_TRUE(GetMenuState(menu, 11, MF_BYCOMMAND) & MF_CHECKED);
    EXPECT_EQ(GetMenuItemData(menu, 20), 0xBEEFu);
    // Item 10 exists but has no data, and 99 does not exist; both give 0, so the result does not
    // tell the two apart.
    EXPECT_EQ(GetMenuItemData(menu, 10), 0u);
    EXPECT_EQ(GetMenuItemData(menu, 99), 0u);
    DestroyMenu(menu);
    DestroyMenu(sub);
}

TEST_F(UiUtilsTest, WindowTexts) {
    EXPECT_EQ(GetWindowTextByHandle(frame_), u"frame");
    EXPECT_EQ(GetWindowTextByHandle(nullptr), u"");
    // A handle that is not null but whose window is gone has to give an empty text as well.
    HWND gone = MakeEdit(u"gone");
    DestroyWindow(gone);
    EXPECT_EQ(GetWindowTextByHandle(gone), u"");

    WindowObject label;
    ASSERT_NE(label.CreateOver(u"STATIC", frame_, RECT{0, 0, 50, 20}, u"label", WS_CHILD), nullptr);
    EXPECT_EQ(GetWindowTextString(&label), u"label");
    EXPECT_EQ(GetWindowTextString(nullptr), u"");
    DestroyWindow(label.Handle());
}

// In the first row characters 1 and 2 of "abcd" are replaced, which gives "aXd" with the caret at
// 1 + 1 = 2. An empty selection just inserts, and a full one leaves the new character alone.
TEST_F(UiUtilsTest, InsertedCharacterReplacesTheSelection) {
    const struct {
        WStringView text;
        int selStart, selEnd;
        WStringView after;
        DWORD caret;
    } cases[] = {
        {u"abcd", 1, 3, u"aXd", 2}, {u"abcd", 2, 2, u"abXcd", 3}, {u"abcd", 4, 4, u"abcdX", 5},
        {u"abcd", 0, 4, u"X", 1},   {u"", 0, 0, u"X", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "selection " << c.selStart << "-" << c.selEnd);
        HWND edit = MakeEdit(c.text);
        // The focus starts elsewhere, so the check at the end shows that the insertion itself
        // moved it to the edit.
        SetFocus(frame_);
        SendMessage(edit, EM_SETSEL, WPARAM(c.selStart), c.selEnd);
        InsertCharInEdit(edit, u'X');
        EXPECT_EQ(GetWindowText(edit), c.after);
        DWORD start = 0, end = 0;
        SendMessage(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
        // Equal start and end mean a bare caret, with nothing left selected.
        EXPECT_EQ(start, c.caret);
        EXPECT_EQ(end, c.caret);
        EXPECT_EQ(GetFocus(), edit);
        DestroyWindow(edit);
    }
}

// Selecting a tab is recorded but does not change current, so each row sees exactly which calls
// one key press made.
struct FakeTabs : ITabNavigation {
    int CurrentTabIndex() const override { return current; }
    int FirstVisibleTabIndex() const override { return firstVisible; }
    void SetFirstVisibleTabIndex(int index) override { firstVisible = index; }
    void SelectTab(int index) override { selected.push_back(index); }
    void SelectNextTab() override { selected.push_back(current + 1); }
    int current = 2;
    int firstVisible = 0;
    std::vector<int> selected;
};

// The text is "abc", so caret 0 is its start and 3 its end. A row with an empty selected list
// expects no tab call; handled then tells whether the key was left to the edit (false) or used up
// at the first tab (true).
TEST_F(UiUtilsTest, LeftAndRightKeysLeaveTheEditForTheTabBar) {
    enum Side { kLeft, kRight };
    const struct {
        Side side;
        bool focused;
        int caret;
        int current, firstVisible;
        bool handled;
        std::vector<int> selected;
        int firstVisibleAfter;
    } cases[] = {
        {kLeft, true, 2, 2, 0, false, {}, 0},   // the caret moves inside the text
        {kLeft, true, 0, 2, 0, true, {1}, 0},   // at the start: the previous tab
        {kLeft, false, 2, 2, 0, true, {1}, 0},  // without the focus the tab bar takes it
        {kLeft, true, 0, 0, 0, true, {}, 0},    // the first tab: nothing more
        {kLeft, true, 0, 3, 3, true, {2}, 2},   // the previous tab was scrolled out
        {kRight, true, 3, 2, 0, true, {3}, 0},  // at the end: the next tab
        {kRight, true, 1, 2, 0, false, {}, 0}, {kRight, false, 1, 2, 0, true, {3}, 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(i);
        HWND edit = MakeEdit(u"abc");
        SetFocus(c.focused ? edit : frame_);
        SendMessage(edit, EM_SETSEL, WPARAM(c.caret), c.caret);
        FakeTabs tabs;
        tabs.current = c.current;
        tabs.firstVisible = c.firstVisible;
        // Starts as the opposite of what is expected, so a helper that forgets to set it fails the
        // row.
        bool handled = !c.handled;
        if (c.side == kLeft)
            EditLeftKeyToTab(edit, tabs, handled);
        else
            EditRightKeyToTab(edit, tabs, handled);
        EXPECT_EQ(handled, c.handled);
        EXPECT_EQ(tabs.selected, c.selected);
        EXPECT_EQ(tabs.firstVisible, c.firstVisibleAfter);
        DestroyWindow(edit);
    }
}

}  // namespace
