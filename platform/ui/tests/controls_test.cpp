// The controls: soft-key bar, menus, scroll bar, edit, list view, rich edit, input panel, rotation.
#include <algorithm>
#include <array>
#include <vector>

#include "ui_fixture.h"

using namespace wnd;

namespace {

// Exercises the controls through window messages and simulated taps and keys, then checks their
// answers, the screen and what the parent was told. Most tests create controls under a frame whose
// ParentProc logs messages in g_heard and notification codes in g_notify. Both logs are global, so
// SetUp empties them, and tests clear them again just before the action they measure. The work
// area test starts and stops its own screen, and the reflection test uses a parent that hands
// owner-draw messages back to an object.
struct Heard {
    UINT msg;
    WPARAM w;
    LPARAM l;
};
std::vector<Heard> g_heard;
std::vector<UINT> g_notify;  // WM_NOTIFY codes and EN_* codes in arrival order

LRESULT ParentProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    switch (m) {
    case WM_COMMAND:
        g_heard.push_back({m, w, l});
        // A control's WM_COMMAND carries its window handle in l and its code in the high word of
        // w. Menu and soft-key commands have l zero and stay out of g_notify.
        if (l) g_notify.push_back(HIWORD(w));
        return 0;
    case WM_HOTKEY:
    case WM_SETTINGCHANGE:
    case WM_VSCROLL: g_heard.push_back({m, w, l}); return 0;
    case WM_NOTIFY: {
        auto* hdr = reinterpret_cast<NMHDR*>(l);
        g_notify.push_back(hdr->code);
        // The pointer is good only while the message is being handled, so the requested height is
        // copied in place of it.
        if (hdr->code == EN_REQUESTRESIZE) g_heard.push_back({m, w, reinterpret_cast<REQRESIZE*>(l)->rc.bottom});
        return 0;
    }
    // Every owner-drawn row under this parent is 20 pixels high; the row arithmetic in the list
    // test depends on it.
    case WM_MEASUREITEM: reinterpret_cast<MEASUREITEMSTRUCT*>(l)->itemHeight = 20; return TRUE;
    case WM_DRAWITEM: g_heard.push_back({m, reinterpret_cast<DRAWITEMSTRUCT*>(l)->itemID, 0}); return TRUE;
    default: return DefWindowProc(h, m, w, l);
    }
}

// Builds a soft-key bar resource from 16-bit words, low byte first: 2611 is stored as 0x33, 0x0A.
// Two header words come first, then seven words per button, so two buttons take 16 words or 32
// bytes. The five values given for a button are its command, state, style, string id and popup
// index, where 0xFFFF marks a button without a menu.
std::vector<uint8_t> BarBlob(int menu, std::vector<std::array<int, 5>> buttons) {
    std::vector<uint8_t> out;
    auto word = [&](int v) {
        out.push_back(uint8_t(v & 0xFF));
        out.push_back(uint8_t((v >> 8) & 0xFF));
    };
    word(menu);
    word(int(buttons.size()));
    for (auto& b : buttons) {
        word(0xFFFE);
        for (int i = 0; i < 4; ++i) word(b[size_t(i)]);
        word(0);
        word(b[4]);
    }
    return out;
}

class ControlsTest : public velmo::test::UiTest {
protected:
    void SetUp() override {
        // The base fixture goes first, since the class and the frame below are made on the screen
        // it prepares.
        UiTest::SetUp();
        g_heard.clear();
        g_notify.clear();
        WNDCLASS wc;
        wc.lpfnWndProc = ParentProc;
        wc.lpszClassName = u"Parent";
        wc.hbrBackground = HBRUSH(GetStockObject(WHITE_BRUSH));
        RegisterClass(wc);
        frame_ = CreateWindowEx(0, u"Parent", u"", WS_VISIBLE | WS_CLIPCHILDREN, CW_USEDEFAULT, 0, CW_USEDEFAULT, 0,
                                nullptr, nullptr, nullptr, nullptr);
        // English block and the block of language 3 (ids + 2100).
        for (int block : {0, 2100}) {
            // The two blocks carry different words, so a test that reads "Optionen" proves the
            // label came from the shifted ids.
            res_.AddString(UINT(650 + block), block ? u"Senden" : u"Send");
            res_.AddString(UINT(603 + block), block ? u"Optionen" : u"Options");
            res_.AddString(UINT(610 + block), u" ");
            res_.AddString(UINT(637 + block), u"Ok");
        }
        res_.AddRcData(511 + 2100,
                       BarBlob(511 + 2100, {{111, 4, 0x10, 650 + 2100, 0xFFFF}, {97, 4, 0x18, 603 + 2100, 0}}));
        // Both labels use string 610, a single space, which is what makes these buttons blank and
        // therefore disabled. Bar 508 below mixes one such button with a working one.
        res_.AddRcData(308, BarBlob(308, {{0, 4, 0x10, 610, 0xFFFF}, {1, 4, 0x10, 610, 0xFFFF}}));
        res_.AddRcData(508, BarBlob(508, {{116, 4, 0x10, 637, 0xFFFF}, {0, 4, 0x10, 610, 0xFFFF}}));
        MenuTemplate menu;
        // One popup at index 0, the index that button 97 of the bar names. The grey item sits
        // between two usable ones so that keyboard movement has something to skip.
        menu.items.push_back(
            {MF_POPUP, 0, u"Options", {{0, 127, u"Call", {}}, {MF_GRAYED, 128, u"Grey", {}}, {0, 110, u"Close", {}}}});
        res_.AddMenu(511 + 2100, menu);
    }
    HWND Bar(UINT id) {
        SHMENUBARINFO mb;
        mb.hwndParent = frame_;
        mb.nToolBarId = id;
        // The bar is given a pointer to the fixture's own resources, so res_ has to stay in place
        // while a bar may read it.
        mb.hInstRes = &res_;
        return SHCreateMenuBar(&mb) ? mb.hwndMB : nullptr;
    }
    // Keeps only commands from menus and soft keys, in order of arrival. Notices from child
    // controls have a handle in l and are left out.
    std::vector<WPARAM> Commands() {
        std::vector<WPARAM> out;
        for (auto& h : g_heard)
            if (h.msg == WM_COMMAND && !h.l) out.push_back(h.w);
        return out;
    }
    HWND frame_ = nullptr;
    MemoryResources res_;
};

TEST_F(ControlsTest, SoftKeyBarFromResourceSendsCommandsAndOpensItsMenu) {
    HWND bar = Bar(511 + 2100);
    ASSERT_TRUE(bar);
    EXPECT_EQ(SendMessage(bar, TB_BUTTONCOUNT), 2);
    TBBUTTON b;
    ASSERT_TRUE(SendMessage(bar, TB_GETBUTTON, 0, reinterpret_cast<LPARAM>(&b)));
    EXPECT_EQ(b.idCommand, 111);
    EXPECT_EQ(b.fsState, TBSTATE_ENABLED);
    EXPECT_EQ(b.fsStyle, 0x10);
    TBBUTTONINFO info;
    // TBIF_BYINDEX makes the 1 in the next call a position; without it, 1 would be looked up as a
    // command id.
    info.dwMask = TBIF_TEXT | TBIF_BYINDEX;
    SendMessage(bar, TB_GETBUTTONINFO, 1, reinterpret_cast<LPARAM>(&info));
    EXPECT_EQ(info.text, u"Optionen");
    Key(VK_TSOFT1);
    EXPECT_EQ(Commands(), std::vector<WPARAM>{111});
    // The right key drops its menu down: Down skips nothing (first item is hot after one Down),
    // a grey item is skipped, Enter chooses.
    SetModalHook([](ModalKind, HWND) {
        KeyDown(VK_DOWN);
        KeyDown(VK_DOWN);
        KeyDown(VK_RETURN);
    });
    // The hook must already be set, because the menu takes its keys while it is open. The two
    // Downs go from Call past Grey to Close, so Enter yields 110.
    Key(VK_TSOFT2);
    SetModalHook(nullptr);
    // Delivers anything still queued before the commands are compared.
    PumpMessages();
    EXPECT_EQ(Commands(), (std::vector<WPARAM>{111, 110}));
    // The popup is found by its button's command, 97. Inside it, positions count the grey item
    // too, so Close is at 2.
    HMENU sub = reinterpret_cast<HMENU>(SendMessage(bar, SHCMBM_GETSUBMENU, 0, 97));
    ASSERT_TRUE(sub);
    EXPECT_EQ(GetMenuItemID(sub, 2), 110u);
    // The bar goes with its owner.
    DestroyWindow(frame_);
    EXPECT_FALSE(IsWindow(bar));
}

TEST_F(ControlsTest, BlankButtonsAreDisabledAndMissingMenusAreAllowed) {
    HWND bar = Bar(308);  // names menu 308, which does not exist
    ASSERT_TRUE(bar);
    Key(VK_TSOFT1);
    Key(VK_TSOFT2);
    EXPECT_TRUE(Commands().empty());
    // The first bar goes away before the second is made, so the soft keys below have only one bar
    // to act on.
    DestroyWindow(bar);
    bar = Bar(508);
    Key(VK_TSOFT1);
    EXPECT_EQ(Commands(), std::vector<WPARAM>{116});
    // Deleting the blank button leaves one.
    EXPECT_TRUE(SendMessage(bar, TB_DELETEBUTTON, 1));
    EXPECT_EQ(SendMessage(bar, TB_BUTTONCOUNT), 1);
    // The third argument makes 0 an index and the last one disables the button. The count of
    // commands therefore stays at one after the next key press.
    SHEnableSoftkey(bar, 0, true, false);
    Key(VK_TSOFT1);
    EXPECT_EQ(Commands().size(), 1u);
    EXPECT_FALSE(Bar(999));  // no such RCDATA
}

TEST_F(ControlsTest, OverriddenBackKeyArrivesAsHotKeyOnBothEdges) {
    HWND bar = Bar(508);
    SendMessage(bar, SHCMBM_OVERRIDEKEY, VK_TBACK,
                MAKELPARAM(SHMBOF_NODEFAULT | SHMBOF_NOTIFY, SHMBOF_NODEFAULT | SHMBOF_NOTIFY));
    Key(VK_TBACK);
    std::vector<LPARAM> hot;
    for (auto& h : g_heard)
        if (h.msg == WM_HOTKEY) hot.push_back(h.l);
    // The low word tells the edge and the high word the key: 0 for the press, MOD_KEYUP for the
    // release.
    EXPECT_EQ(hot, (std::vector<LPARAM>{MAKELPARAM(0, VK_TBACK), MAKELPARAM(MOD_KEYUP, VK_TBACK)}));
}

TEST_F(ControlsTest, SharedSubmenuOutlivesItsParents) {
    HMENU goTo = CreatePopupMenu();
    AppendMenu(goTo, MF_STRING, 2000, u"Buddies");
    HMENU a = CreatePopupMenu(), b = CreatePopupMenu();
    AppendMenu(a, MF_STRING, 98, u"Chat");
    InsertMenu(a, 1, MF_BYPOSITION | MF_POPUP, reinterpret_cast<UINT_PTR>(goTo), u"Go To");
    InsertMenu(b, 0, MF_BYPOSITION | MF_POPUP, reinterpret_cast<UINT_PTR>(goTo), u"Go To");
    EXPECT_EQ(GetSubMenu(a, 1), goTo);
    // The item is found by id through the submenu, and the call returns its state before the
    // change. Both parents share one menu, so the grey state shows up through b as well.
    EXPECT_EQ(EnableMenuItem(a, 2000, MF_GRAYED), MF_ENABLED);
    EXPECT_EQ(GetMenuState(b, 2000, MF_BYCOMMAND) & MF_GRAYED, MF_GRAYED);
    // RemoveMenu only detaches the submenu, whereas DeleteMenu further down may also end it. With
    // the other parent destroyed next, goTo lives on through the hold its creator still has.
    EXPECT_TRUE(RemoveMenu(a, 1, MF_BYPOSITION));
    DestroyMenu(b);
    EXPECT_TRUE(IsMenu(goTo));
    EXPECT_EQ(GetMenuItemID(goTo, 0), 2000u);
    // A submenu held only by its parent goes with DeleteMenu.
    HMENU only = CreatePopupMenu();
    AppendMenu(a, MF_POPUP, reinterpret_cast<UINT_PTR>(only), u"Only");
    // This gives up the creator's hold, but the menu stays valid while a contains it. Deleting the
    // item drops the last hold. Its position is 1 because "Go To" was removed from there earlier.
    DestroyMenu(only);
    EXPECT_TRUE(IsMenu(only));
    DeleteMenu(a, 1, MF_BYPOSITION);
    EXPECT_FALSE(IsMenu(only));
    MENUITEMINFO mii;
    mii.fMask = MIIM_ID | MIIM_DATA | MIIM_STRING;
    mii.wID = 2254;
    mii.dwItemData = 77;
    mii.text = u"Transfers";
    // The item is addressed by position here and its id changes from 2000 to 2254. The lookup by
    // 2254 below succeeds only if the new id was stored.
    EXPECT_TRUE(SetMenuItemInfo(goTo, 0, true, &mii));
    MENUITEMINFO got;
    GetMenuItemInfo(goTo, 2254, false, &got);
    EXPECT_EQ(got.dwItemData, 77u);
    EXPECT_EQ(got.text, u"Transfers");
    DestroyMenu(a);
    DestroyMenu(goTo);
    EXPECT_FALSE(IsMenu(goTo));
}

TEST_F(ControlsTest, ScrollPositionStaysWithinTheRange) {
    HWND sb = CreateWindowEx(0, u"SCROLLBAR", u"", WS_CHILD | WS_VISIBLE | SBS_VERT, 220, 0, 13, 200, frame_, nullptr,
                             nullptr, nullptr);
    struct Case {
        int max;
        UINT page;
        int pos;
        int expected;
    } cases[] = {
        {59, 20, 1000, 40},                  // the last page
        {59, 20, -5, 0},    {18, 20, 0, 0},  // a page larger than the range: never below nMin
        {18, 20, 7, 0},     {0, 0, 3, 0},
    };
    // The highest position is nMax - nPage + 1, but not below nMin: 59 - 20 + 1 gives 40, and 18 -
    // 20 + 1 gives -1, which becomes 0. The returned value and the stored position must agree.
    for (const Case& c : cases) {
        SCROLLINFO si;
        si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
        si.nMin = 0;
        si.nMax = c.max;
        si.nPage = c.page;
        si.nPos = c.pos;
        EXPECT_EQ(SetScrollInfo(sb, SB_CTL, &si, true), c.expected) << c.max << " " << c.pos;
        SCROLLINFO got;
        got.fMask = SIF_POS;
        GetScrollInfo(sb, SB_CTL, &got);
        EXPECT_EQ(got.nPos, c.expected);
    }
    // Taps on the arrows and the track tell the parent.
    SCROLLINFO si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    si.nMax = 59;
    si.nPage = 20;
    // Starts between 0 and the highest position, 40, so there is room to scroll both ways.
    si.nPos = 20;
    SetScrollInfo(sb, SB_CTL, &si, true);
    RECT r;
    GetWindowRect(sb, &r);
    TapAt(r.left + 5, r.top + 3);
    TapAt(r.left + 5, r.bottom - 3);
    // SB_ENDSCROLL is filtered out, leaving just the two line steps in the order of the taps.
    std::vector<WORD> codes;
    for (auto& h : g_heard)
        if (h.msg == WM_VSCROLL && LOWORD(h.w) != SB_ENDSCROLL) codes.push_back(LOWORD(h.w));
    EXPECT_EQ(codes, (std::vector<WORD>{SB_LINEUP, SB_LINEDOWN}));
}

TEST_F(ControlsTest, EditLimitsFiltersAndNotifies) {
    HWND e = CreateWindowEx(0, u"EDIT", u"", 0x50810080, 10, 10, 200, 24, frame_,
                            reinterpret_cast<HMENU>(intptr_t(535)), nullptr, nullptr);
    SendMessage(e, EM_LIMITTEXT, 4, 0);
    SetFocus(e);
    // Cleared after the focus change, so that notices caused by it are not counted with those from
    // typing.
    g_notify.clear();
    int beeps = GetMessageBeepCount();
    // The fifth character exceeds the limit of 4: it beeps once and sends no EN_CHANGE, which
    // leaves four.
    Type(u"12345");
    EXPECT_EQ(GetWindowText(e), u"1234");
    EXPECT_EQ(GetMessageBeepCount(), beeps + 1);
    EXPECT_EQ(std::count(g_notify.begin(), g_notify.end(), EN_CHANGE), 4);
    Key(VK_BACK);
    EXPECT_EQ(GetWindowText(e), u"123");
    SendMessage(e, EM_SETSEL, 0, -1);
    // Starting at 9 shows that both ends are really written. The end given as -1 must come back as
    // the text length, 3.
    DWORD a = 9, b = 9;
    SendMessage(e, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
    EXPECT_EQ(a, 0u);
    EXPECT_EQ(b, 3u);
    SendMessage(e, WM_CLEAR);
    EXPECT_EQ(GetWindowText(e), u"");
    SendMessage(e, EM_SETINPUTMODE, 0, IM_NUMBERS);
    SendMessage(e, EM_LIMITTEXT, 0, 0);
    // Number mode drops the letters a and b but lets the digit and the signs *, # and + through.
    Type(u"a1*b#+");
    EXPECT_EQ(GetWindowText(e), u"1*#+");
    // Read-only text cannot be typed into; a password shows stars but keeps its text.
    HWND ro = CreateWindowEx(0, u"EDIT", u"fixed", 0x50810880, 10, 40, 200, 24, frame_, nullptr, nullptr, nullptr);
    SetFocus(ro);
    Type(u"x");
    EXPECT_EQ(GetWindowText(ro), u"fixed");
    HWND pw = CreateWindowEx(0, u"EDIT", u"", 0x508100A0, 10, 70, 200, 24, frame_, nullptr, nullptr, nullptr);
    SetFocus(pw);
    Type(u"secret");
    EXPECT_EQ(GetWindowText(pw), u"secret");
}

TEST_F(ControlsTest, ListTapSelectsThenClicksAndDrawsVisibleRows) {
    HWND list = CreateWindowEx(0, u"SysListView32", u"", 0x50A24405, 0, 0, 240, 102, frame_,
                               reinterpret_cast<HMENU>(intptr_t(20)), nullptr, nullptr);
    SendMessage(list, LVM_SETITEMCOUNT, 30, 0);
    EXPECT_EQ(SendMessage(list, LVM_GETCOUNTPERPAGE), 5);  // 100 px inside the border / 20 px rows
    // Emptied right before painting, so the log holds the rows drawn by this one paint: five of
    // the thirty.
    g_heard.clear();
    PaintNow();
    std::vector<WPARAM> drawn;
    for (auto& h : g_heard)
        if (h.msg == WM_DRAWITEM) drawn.push_back(h.w);
    EXPECT_EQ(drawn, (std::vector<WPARAM>{0, 1, 2, 3, 4}));
    RECT r;
    GetWindowRect(list, &r);
    g_notify.clear();
    // One pixel of border leaves 44, and 44 / 20 is row 2. The selection change has to be reported
    // before the click.
    TapAt(r.left + 30, r.top + 45);  // row 2
    EXPECT_EQ(SendMessage(list, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED), 2);
    EXPECT_EQ(g_notify, (std::vector<UINT>{LVN_ITEMCHANGED, NM_CLICK}));
    g_notify.clear();
    TapAt(r.left + 30, r.top + 45);  // a second tap soon after: a double tap
    // The row is already selected, so no LVN_ITEMCHANGED comes this time.
    EXPECT_EQ(g_notify, (std::vector<UINT>{NM_DBLCLK, LVN_ITEMACTIVATE}));
    SendMessage(list, LVM_ENSUREVISIBLE, 20, 0);
    // Scrolls just far enough to make row 20 the last of five whole rows: 20 - 5 + 1 = 16.
    EXPECT_EQ(SendMessage(list, LVM_GETTOPINDEX), 16);
    SendMessage(list, LVM_DELETEITEM, 0, 0);
    // The selection follows its item: with row 0 gone, the item selected as 2 is now 1.
    EXPECT_EQ(SendMessage(list, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED), 1);
    SendMessage(list, LVM_DELETEALLITEMS);
    EXPECT_EQ(SendMessage(list, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED), -1);
}

TEST_F(ControlsTest, AutoRadioButtonsCheckOneOfTheirGroup) {
    HWND radio[3];
    for (int i = 0; i < 3; ++i)
        radio[i] = CreateWindowEx(0, u"BUTTON", u"Choice", WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON, 10, 10 + 20 * i,
                                  120, 18, frame_, reinterpret_cast<HMENU>(intptr_t(30 + i)), nullptr, nullptr);
    // A push button under the same parent, with the same window class as the radios, to show that
    // the group leaves it alone.
    HWND push = CreateWindowEx(0, u"BUTTON", u"Push", WS_CHILD | WS_VISIBLE, 10, 80, 60, 18, frame_,
                               reinterpret_cast<HMENU>(intptr_t(40)), nullptr, nullptr);
    auto checked = [&] {
        std::vector<int> out;
        for (int i = 0; i < 3; ++i)
            if (SendMessage(radio[i], BM_GETCHECK) == LRESULT(BST_CHECKED)) out.push_back(i);
        return out;
    };
    EXPECT_TRUE(checked().empty());
    SendMessage(radio[1], BM_SETCHECK, BST_CHECKED);  // set by the program: no notice, others untouched
    SendMessage(radio[0], BM_SETCHECK, BST_CHECKED);
    EXPECT_EQ(checked(), (std::vector<int>{0, 1}));
    g_heard.clear();
    RECT r;
    GetWindowRect(radio[2], &r);
    TapAt((r.left + r.right) / 2, (r.top + r.bottom) / 2);  // a click checks it alone and tells the parent
    EXPECT_EQ(checked(), std::vector<int>{2});
    // BM_CLICK takes the same path as a tap, including the clearing of the others and the notice
    // to the parent.
    SendMessage(radio[0], BM_CLICK);
    EXPECT_EQ(checked(), std::vector<int>{0});
    std::vector<WPARAM> clicks;
    for (auto& h : g_heard)
        if (h.msg == WM_COMMAND && h.l) clicks.push_back(h.w);
    // One notice for each click, with ids 32 and then 30. The siblings that lose their check
    // report nothing.
    EXPECT_EQ(clicks, (std::vector<WPARAM>{MAKEWPARAM(32, BN_CLICKED), MAKEWPARAM(30, BN_CLICKED)}));
    EXPECT_EQ(SendMessage(push, BM_GETCHECK), LRESULT(BST_UNCHECKED));
}

TEST_F(ControlsTest, RichEditReportsItsWrappedHeight) {
    HWND re = CreateWindowEx(0, u"RICHEDIT50W", u"", 0x50010804, 0, 0, 200, 50, frame_,
                             reinterpret_cast<HMENU>(intptr_t(30)), nullptr, nullptr);
    // The control reports its height only when this event is asked for; ParentProc then stores the
    // bottom of the rectangle as l.
    SendMessage(re, EM_SETEVENTMASK, 0, ENM_REQUESTRESIZE);
    CHARFORMAT cf;
    cf.dwMask = CFM_BOLD | CFM_COLOR;
    cf.dwEffects = CFE_BOLD;
    cf.crTextColor = RGB(0, 0, 255);
    // With nothing selected, the format applies to the text inserted next. That makes "Anna: "
    // bold blue, and the second call returns to plain black for the rest.
    SendMessage(re, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf));
    SendMessage(re, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(u"Anna: "));
    cf.dwEffects = 0;
    cf.crTextColor = 0;
    SendMessage(re, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf));
    SendMessage(re, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(u"hello <b>not bold</b>\r\n"));
    // Text that looks like markup must stay literal.
    EXPECT_EQ(GetWindowText(re), u"Anna: hello <b>not bold</b>\r\n");
    SendMessage(re, EM_REQUESTRESIZE);
    ASSERT_FALSE(g_heard.empty());
    LPARAM first = g_heard.back().l;
    EXPECT_GT(first, 0);
    SendMessage(re, EM_REPLACESEL, 0,
                reinterpret_cast<LPARAM>(u"a long message that has to wrap over several lines of the box"));
    SendMessage(re, EM_REQUESTRESIZE);
    EXPECT_GT(g_heard.back().l, first);
    // The blue bold run is drawn in blue.
    PaintNow();
    bool blue = false;
    // The frame starts at y 26, below the top bar, so this scans the start of the first line. One
    // pixel of pure blue is enough.
    for (int x = 0; x < 40 && !blue; ++x)
        for (int y = 26; y < 44 && !blue; ++y) blue = ScreenPixel(x, y) == RGB(0, 0, 255);
    EXPECT_TRUE(blue);
}

TEST_F(ControlsTest, InputPanelTypesIntoTheFocusAndAnnouncesItself) {
    HWND e = CreateWindowEx(0, u"EDIT", u"", 0x50810080, 10, 10, 200, 24, frame_, nullptr, nullptr, nullptr);
    SetFocus(e);
    g_heard.clear();
    SipShowIM(SIPF_ON);
    SIPINFO si;
    ASSERT_TRUE(SipGetInfo(&si));
    EXPECT_EQ(si.fdwFlags, SIPF_ON);
    // The panel stands on the 26-pixel bottom bar of a screen 320 high, so it ends at 294. The
    // visible desktop stops where the panel begins.
    EXPECT_EQ(si.rcSipRect.bottom, 320 - 26);
    EXPECT_EQ(si.rcVisibleDesktop.bottom, si.rcSipRect.top);
    ASSERT_FALSE(g_heard.empty());
    EXPECT_EQ(g_heard.back().msg, UINT(WM_SETTINGCHANGE));
    EXPECT_EQ(g_heard.back().w, SPI_SETSIPINFO);
    // The first key of the first row is '1'.
    TapAt(si.rcSipRect.left + 5, si.rcSipRect.top + 5);
    EXPECT_EQ(GetWindowText(e), u"1");
    SHSendBackToFocusWindow(0, 0, 0);
    EXPECT_EQ(GetWindowText(e), u"");
    SipShowIM(SIPF_OFF);
    SipGetInfo(&si);
    EXPECT_EQ(si.fdwFlags, SIPF_OFF);
}

TEST_F(ControlsTest, RotationSwapsTheScreenAndTellsTheWindows) {
    // Taken before the turn, so that the first window covers exactly the old work area and the
    // second clearly does not.
    const RECT before = DefaultFrameRect();
    HWND filling = CreateWindowEx(0, u"STATIC", u"", WS_POPUP | WS_VISIBLE, before.left, before.top, before.Width(),
                                  before.Height(), nullptr, nullptr, nullptr, nullptr);
    HWND small =
        CreateWindowEx(0, u"STATIC", u"", WS_POPUP | WS_VISIBLE, 10, 40, 100, 50, nullptr, nullptr, nullptr, nullptr);
    RotateScreen();
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 320);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 240);
    ASSERT_FALSE(g_heard.empty());
    EXPECT_EQ(g_heard.back().w, SETTINGCHANGE_RESET);
    // With 26 pixels for each bar, the turned screen leaves rows 26 to 214 across the full width
    // of 320.
    EXPECT_EQ(DefaultFrameRect(), (RECT{0, 26, 320, 240 - 26}));
    // A window that filled the work area fills the turned one; others keep their place.
    RECT r{};
    GetWindowRect(filling, &r);
    EXPECT_EQ(r, DefaultFrameRect());
    GetWindowRect(small, &r);
    EXPECT_EQ(r, (RECT{10, 40, 110, 90}));
    DestroyWindow(small);
    DestroyWindow(filling);
}

// The shell's work area in both editions, and what hiding the top bar for a full-screen window does
// to it: nothing, so that frames made meanwhile still start below the bar.
TEST(ShellWorkAreaTest, TheBarKeepsItsPlaceWhileAFullScreenWindowHidesIt) {
    // The editions differ in whether the soft-key strip counts as part of the work area: its
    // bottom is 320 when it does and 294 when it does not. New frames avoid the strip either way.
    struct Shell {
        const char* name;
        bool softKeysOutside;
        RECT work;
    };
    const Shell shells[] = {
        {"Pocket PC", false, {0, 26, 240, 320}},
        {"Smartphone", true, {0, 26, 240, 294}},
    };
    const RECT frame{0, 26, 240, 294};  // between the bars, in both
    for (const Shell& shell : shells) {
        SCOPED_TRACE(shell.name);
        // Each pass sets up its own clock and screen because this test has no fixture. StopScreen
        // and UseRealClock at the end of the loop undo both before the next edition starts.
        plat::UseManualClock();
        ScreenOptions o;
        o.softKeysOutsideWorkArea = shell.softKeysOutside;
        ASSERT_TRUE(StartScreen(o));
        HWND bar = FindWindow(u"HHTaskbar");
        ASSERT_TRUE(bar);
        HWND full = CreateWindowEx(0, u"STATIC", u"", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr, nullptr,
                                   nullptr);
        // The first state hides the bar and the second brings it back. The work area and the
        // default frame must be the same in both.
        for (DWORD state : {DWORD(0x2A), DWORD(0x15)}) {
            SCOPED_TRACE(state);
            ASSERT_TRUE(SHFullScreen(full, state));
            EXPECT_EQ(IsWindowVisible(bar), state == 0x15);
            RECT work{};
            ASSERT_TRUE(SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0));
            EXPECT_EQ(work, shell.work);
            EXPECT_EQ(DefaultFrameRect(), frame);
            // With position and size all left to the default, the window should receive exactly
            // the default frame, even while the bar is hidden.
            HWND made = CreateWindowEx(0, u"STATIC", u"", WS_POPUP, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                       CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
            RECT r{};
            GetWindowRect(made, &r);
            EXPECT_EQ(r, frame);
            DestroyWindow(made);
        }
        StopScreen();
        plat::UseRealClock();
    }
}

}  // namespace

namespace {

// A list made by a C++ object over the built-in class: the parent reflects the owner-draw messages
// back to it.
class ObjectList : public WindowObject {
public:
    int measured = 0, drawn = 0;

protected:
    LRESULT HandleMessage(UINT msg, WPARAM w, LPARAM l) override {
        if (msg == OCM_MEASUREITEM) {
            ++measured;
            // Differs from the 20 that ParentProc gives, so three rows per page can only come from
            // this object's answer.
            reinterpret_cast<MEASUREITEMSTRUCT*>(l)->itemHeight = 25;
            return TRUE;
        }
        if (msg == OCM_DRAWITEM) {
            ++drawn;
            return TRUE;
        }
        return DefaultHandle(msg, w, l);
    }
};

LRESULT ReflectingProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    LRESULT r = 0;
    // The object's result is passed back unchanged, since the list needs the TRUE that says the
    // message was handled. Anything not reflected gets the default handling.
    if (ReflectNotification(h, m, w, l, &r)) return r;
    return DefWindowProc(h, m, w, l);
}

TEST_F(ControlsTest, OwnerDrawMessagesAreReflectedToTheObjectOverTheList) {
    WNDCLASS wc;
    wc.lpfnWndProc = ReflectingProc;
    wc.lpszClassName = u"Reflector";
    RegisterClass(wc);
    HWND host = CreateWindowEx(0, u"Reflector", u"", WS_VISIBLE, CW_USEDEFAULT, 0, CW_USEDEFAULT, 0, nullptr, nullptr,
                               nullptr, nullptr);
    // The object lives on the stack, so the host and its child are destroyed at the end of the
    // test, before the object goes out of scope.
    ObjectList list;
    HWND h = list.CreateOver(u"SysListView32", host, RECT{0, 0, 240, 100}, u"", 0x50A04405, 0, 7);
    ASSERT_TRUE(h);
    SendMessage(h, LVM_SETITEMCOUNT, 10, 0);
    PaintNow();
    EXPECT_EQ(SendMessage(h, LVM_GETCOUNTPERPAGE), 3);  // 98 px inside the border / 25 px rows
    EXPECT_GE(list.measured, 1);
    // Three rows use 75 of the 98 pixels, and the remaining 23 show part of a fourth, which has to
    // be drawn as well.
    EXPECT_EQ(list.drawn, 4);  // three whole rows and a part of the fourth
    // A resize asks for the row height again.
    int before = list.measured;
    MoveWindow(h, 0, 0, 240, 99, true);
    SendMessage(h, LVM_GETCOUNTPERPAGE);
    EXPECT_EQ(list.measured, before + 1);
    DestroyWindow(host);
}

TEST_F(ControlsTest, ShapedChildLetsItsParentPaintAndTapThroughTheHole) {
    HWND ring =
        CreateWindowEx(0, u"STATIC", u"", WS_CHILD | WS_VISIBLE, 20, 20, 60, 60, frame_, nullptr, nullptr, nullptr);
    // Region coordinates are relative to the window. Taking the inner square from the outer one
    // leaves a frame 4 pixels wide.
    HRGN outer = CreateRectRgn(0, 0, 60, 60), inner = CreateRectRgn(4, 4, 56, 56);
    EXPECT_EQ(CombineRgn(outer, outer, inner, RGN_DIFF), COMPLEXREGION);
    DeleteObject(inner);
    // After success the window owns the region, so outer is not deleted here, while inner was only
    // an operand and is.
    ASSERT_TRUE(SetWindowRgn(ring, outer, true));
    // The frame's drawing covers the hole, not the ring.
    PaintNow();
    HDC dc = GetDC(frame_);
    RECT all;
    GetClientRect(frame_, &all);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    FillRect(dc, &all, red);
    DeleteObject(red);
    ReleaseDC(frame_, dc);
    // In the ring's own coordinates these are (30, 30), inside the hole, and (1, 30), on the
    // 4-pixel edge.
    POINT hole{50, 50}, edge{21, 50};
    ClientToScreen(frame_, &hole);
    ClientToScreen(frame_, &edge);
    EXPECT_EQ(ScreenPixel(hole.x, hole.y), RGB(255, 0, 0));
    EXPECT_NE(ScreenPixel(edge.x, edge.y), RGB(255, 0, 0));
    EXPECT_EQ(WindowFromPoint(hole), frame_);
    EXPECT_EQ(WindowFromPoint(edge), ring);
}

TEST_F(ControlsTest, TapAndHoldIsRecognisedOnTheTestClock) {
    HWND e = CreateWindowEx(0, u"EDIT", u"", 0x50810080, 10, 10, 200, 24, frame_, nullptr, nullptr, nullptr);
    SHRGINFO info;
    info.hwndClient = e;
    // Client point (5, 5) of an edit at (10, 10) in a frame starting at y 26 is screen point (15,
    // 41), where the release below happens.
    info.ptDown = POINT{5, 5};
    info.dwFlags = SHRG_RETURNCMD;
    // Lifted at once: a plain tap.
    MouseUp(15, 41);
    EXPECT_EQ(SHRecognizeGesture(&info), 0u);
    // Empties the queue, so that the release from the plain tap cannot end the second gesture
    // early.
    PumpMessages();
    // Held past the delay while the recogniser waits.
    SetModalHook([](ModalKind kind, HWND) {
        // Moves the manual clock past the delay while the recogniser waits, so the hold takes no
        // real time.
        if (kind == ModalKind::Gesture) plat::AdvanceClock(kTapAndHoldMs);
    });
    EXPECT_EQ(SHRecognizeGesture(&info), GN_CONTEXTMENU);
    SetModalHook(nullptr);
}

}  // namespace
