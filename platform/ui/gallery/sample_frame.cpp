// The sample screen of the gallery.
#include "platform/ui/gallery/sample_frame.h"

#include <algorithm>
#include <array>

namespace gallery {

using namespace wnd;

namespace {

constexpr int kListId = 10, kEditId = 11, kInfoId = 12;
constexpr UINT kBar = 500;
constexpr UINT kCmdCall = 96, kCmdMenu = 97, kCmdAbout = 105, kCmdExit = 94;

// Uses the shorter screen side, so turning the screen keeps the scale: 240x320 gives 1, 480x640
// and 640x480 give 2.
int Scale() { return std::min(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)) >= 480 ? 2 : 1; }

// Belongs to the frame window: made in WM_CREATE, reached through its user data, and freed with
// its fonts and brushes in WM_NCDESTROY.
struct Frame {
    HWND list = nullptr, edit = nullptr;
    HFONT titleFont = nullptr, rowFont = nullptr;
    HBRUSH selected = nullptr, normal = nullptr;
};

// Null until WM_CREATE has stored the pointer.
Frame* Get(HWND h) { return reinterpret_cast<Frame*>(GetWindowLongPtr(h, GWLP_USERDATA)); }

// Stacks title strip, list and edit field. At scale 1 and a client height of 268, the list runs
// from 24 to 240 and the field from 243 to 265, leaving 3 pixels above and below it.
void Layout(HWND h, Frame* f) {
    RECT r;
    GetClientRect(h, &r);
    int s = Scale();
    int title = 24 * s;
    int editH = 22 * s;
    MoveWindow(f->list, 0, title, r.right, r.bottom - title - editH - 6 * s, true);
    MoveWindow(f->edit, 3 * s, r.bottom - editH - 3 * s, r.right - 6 * s, editH, true);
}

LRESULT FrameProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    Frame* f = Get(h);
    switch (msg) {
    case WM_CREATE: {
        f = new Frame;
        // Stored before the children are created, so that messages they send to the frame already
        // find it.
        SetWindowLongPtr(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(f));
        int s = Scale();
        f->titleFont = CreateFont(17 * s, 0, FW_BOLD);
        f->rowFont = CreateFont(16 * s, 0, FW_NORMAL);
        f->selected = CreateSolidBrush(0xDEB292);
        f->normal = CreateSolidBrush(0xFAFFFF);
        f->list = CreateWindowEx(0, u"SysListView32", u"", 0x50A24405, 0, 0, 10, 10, h,
                                 reinterpret_cast<HMENU>(intptr_t(kListId)), nullptr, nullptr);
        SendMessage(f->list, WM_SETFONT, reinterpret_cast<WPARAM>(f->rowFont), 0);
        // The list receives only a row count; WM_DRAWITEM looks the texts up by index.
        SendMessage(f->list, LVM_SETITEMCOUNT, SampleTexts().size(), 0);
        LVITEM sel;
        sel.state = sel.stateMask = LVIS_SELECTED;
        // Item numbers start at 0, so this selects the second row.
        SendMessage(f->list, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&sel));
        f->edit = CreateWindowEx(0, u"EDIT", u"", 0x50810080, 0, 0, 10, 10, h,
                                 reinterpret_cast<HMENU>(intptr_t(kEditId)), nullptr, nullptr);
        SendMessage(f->edit, WM_SETFONT, reinterpret_cast<WPARAM>(f->rowFont), 0);
        SetWindowText(f->edit, u"Привет, κόσμε, 你好");
        SendMessage(f->edit, EM_SETSEL, WPARAM(-1), -1);
        // The children were created with a dummy size of 10 by 10 and get their real places here.
        Layout(h, f);
        return 0;
    }
    case WM_SIZE:
        // A size message can come before WM_CREATE has made the children.
        if (f && f->list) Layout(h, f);
        return 0;
    case WM_SETTINGCHANGE:
        // Fits the frame to the changed screen; the WM_SIZE that follows a new size lays out the
        // children again.
        MoveWindow(h, DefaultFrameRect().left, DefaultFrameRect().top, DefaultFrameRect().Width(),
                   DefaultFrameRect().Height(), true);
        return 0;
    case WM_ERASEBKGND: {
        RECT r;
        GetClientRect(h, &r);
        FillRect(reinterpret_cast<HDC>(wParam), &r, HBRUSH(GetStockObject(WHITE_BRUSH)));
        return 1;
    }
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        RECT r;
        GetClientRect(h, &r);
        // Must keep the same height as the title in Layout, or the list would cover the strip or
        // leave a gap.
        RECT title{0, 0, r.right, 24 * Scale()};
        FillRect(dc, &title, HBRUSH(GetStockObject(WHITE_BRUSH)));
        SelectObject(dc, f->titleFont);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, 0x808000);
        RECT tr = title;
        tr.left = r.right / 10;
        DrawText(dc, u"Buddies · Контакты · 联系人", &tr, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
        // A line one pixel high in the bottom row of the strip, at scale 1 from 23 to 24.
        RECT rule{0, title.bottom - 1, r.right, title.bottom};
        FillRect(dc, &rule, HBRUSH(GetStockObject(BLACK_BRUSH)));
        EndPaint(h, &ps);
        return 0;
    }
    case WM_DRAWITEM: {
        auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
        if (!dis || dis->CtlID != kListId) return 0;
        HDC dc = dis->hDC;
        bool sel = (dis->itemState & ODS_SELECTED) != 0;
        FillRect(dc, &dis->rcItem, sel ? f->selected : f->normal);
        SelectObject(dc, f->rowFont);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, 0);
        RECT tr = dis->rcItem;
        tr.left += 6 * Scale();
        const auto& texts = SampleTexts();
        // A row number beyond the texts gets its background but no text.
        if (dis->itemID < texts.size())
            DrawText(dc, texts[dis->itemID], &tr, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
        return TRUE;
    }
    case WM_MEASUREITEM: {
        auto* mi = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
        if (mi) mi->itemHeight = UINT(22 * Scale());
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == kCmdAbout)
            MessageBox(h, u"Velmo sample screen.\nEnglish, Русский, Ελληνικά, 中文.", u"About", MB_ICONASTERISK);
        if (LOWORD(wParam) == kCmdExit) PostQuitMessage(0);
        return 0;
    case WM_NCDESTROY:
        // The children are already destroyed at this point, so no control still draws with the row
        // font.
        if (f) {
            DeleteObject(f->titleFont);
            DeleteObject(f->rowFont);
            DeleteObject(f->selected);
            DeleteObject(f->normal);
            delete f;
        }
        return 0;
    default: return DefWindowProc(h, msg, wParam, lParam);
    }
}

// Builds the toolbar resource as 16-bit words: menu ID and button count, then seven words for each
// button. Two buttons make 2 * 2 + 2 * 14 = 32 bytes.
std::vector<uint8_t> Bar(UINT menu, std::vector<std::array<int, 5>> buttons) {
    // {command, state, style, string, popup}
    std::vector<uint8_t> out;
    auto word = [&](int v) {
        // Low byte first: 602 is 0x025A and becomes 5A 02.
        out.push_back(uint8_t(v & 0xFF));
        out.push_back(uint8_t((v >> 8) & 0xFF));
    };
    word(int(menu));
    word(int(buttons.size()));
    for (auto& b : buttons) {
        word(0xFFFE);
        word(b[0]);
        word(b[1]);
        word(b[2]);
        word(b[3]);
        word(0);
        word(b[4]);
    }
    return out;
}

}  // namespace

const std::vector<WString>& SampleTexts() {
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    static const std::vector<WString> texts = {
        u"Anna Smith — online",    u"Борис Петров: Позвонить", u"Γιώργος: Κλήση σε αναμονή",
        u"王小明: 呼叫 聊天 设置", u"陳大文: 設定 傳送檔案",   u"Zdeněk Čech: Zavolat",
        u"Łukasz: Zadzwoń teraz",  u"Ștefan: Apel ™ …",        u"A very long name that does not fit the row",
    };
    return texts;
}

void FillSampleResources(MemoryResources* res) {
    res->AddString(602, u"Call");
    res->AddString(645, u"Menu");
    // The buttons name their labels by the string IDs added above, 602 and 645.
    res->AddRcData(kBar, Bar(kBar, {{int(kCmdCall), 4, 0x10, 602, 0xFFFF}, {int(kCmdMenu), 4, 0x18, 645, 0}}));
    MenuItemTemplate call{
        MF_POPUP,
        0,
        u"Call",
        {{0, 127, u"velmo call", {}}, {0, 128, u"Cellular call", {}}, {MF_GRAYED, 114, u"SkypeOut call", {}}}};
    // The braces copy call into top, so the submenu has to be complete before this.
    MenuItemTemplate top{MF_POPUP,
                         0,
                         u"Menu",
                         {call,
                          {0, 98, u"Chat", {}},
                          {0, 99, u"Добавить контакт", {}},
                          {MF_SEPARATOR, 0, u"", {}},
                          {0, 140, u"Γλώσσα / 语言", {}},
                          {0, kCmdAbout, u"About", {}},
                          {0, kCmdExit, u"Exit", {}}}};
    MenuTemplate menu;
    menu.items.push_back(top);
    // Uses the same number as the toolbar data, whose first word refers to this menu.
    res->AddMenu(kBar, menu);
}

// WM_CREATE runs inside CreateWindowEx, so the edit field exists when the focus is set. The menu
// bar comes after the frame because it needs it as parent. res must hold the resources under kBar
// by then, as FillSampleResources adds them.
HWND CreateSampleFrame(HINSTANCE res) {
    WNDCLASS wc;
    wc.lpfnWndProc = FrameProc;
    wc.lpszClassName = u"VelmoWM";
    RegisterClass(wc);
    HWND frame = CreateWindowEx(0, u"VelmoWM", u"velmo", 0x06080000 | WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, res, nullptr);
    SHMENUBARINFO mb;
    mb.hwndParent = frame;
    mb.nToolBarId = kBar;
    mb.hInstRes = res;
    SHCreateMenuBar(&mb);
    SetFocus(GetDlgItem(frame, kEditId));
    return frame;
}

// Takes the frame, the open menu and the message box in turn. Menu and box run their own nested
// loops, so their shots are made from the modal hook, which must also close them or the call that
// opened them would not return.
std::vector<std::string> TakeSampleShots(const std::string& dir, const std::string& prefix) {
    std::vector<std::string> written;
    auto shot = [&](const char* name) {
        std::string path = dir + "/" + prefix + "-" + name + ".png";
        // Only files that were really written are reported.
        if (Screenshot(path)) written.push_back(path);
    };
    // Lets pending paint messages run, so the first shot shows a finished frame.
    PumpMessages();
    shot("frame");
    SetModalHook([&](ModalKind kind, HWND window) {
        if (kind == ModalKind::Menu) {
            shot("menu");
            EndMenu();
        } else if (kind == ModalKind::MessageBox) {
            shot("box");
            // Posted, so the box's own loop picks it up after the hook has returned.
            PostMessage(window, WM_COMMAND, IDOK, 0);
        }
    });
    Key(VK_TSOFT2);  // opens the drop-down menu
    HWND frame = FindWindow(u"VelmoWM");
    // Returns only once the box has been answered.
    SendMessage(frame, WM_COMMAND, kCmdAbout, 0);
    // The hook refers to local variables of this function and must be gone before it returns.
    SetModalHook(nullptr);
    PumpMessages();
    return written;
}

}  // namespace gallery
