/*
 * Gives an add-on's controls a window and decides who gets each key and command. A key goes to the
 * active control first and, if that does not want it, moves between tabs or controls; a command
 * goes to the tab bar or is looked up in the Options and control menus. The page area is worked
 * out from the shared metrics and stored in the client fields before controls are laid out. The Go
 * To menu is borrowed from the tab bar, so it has to be taken out before the window is destroyed.
 */
#include "addons/views/media_view.h"

#include "addons/controls/base_control.h"
#include "addons/controls/image_menu_controls.h"
#include "addons/media_channels_manager.h"
#include "addons/views/addon_views_host.h"
#include "addons/views/media_view_manager.h"
#include "platform/ui/gdi.h"
#include "platform/ui/menu.h"
#include "ui/form_fields.h"
#include "ui/layout_metrics.h"
#include "ui/resource_manager.h"
#include "ui/status_icons.h"
#include "ui/tab_control.h"
#include "ui/view_core.h"
#include "resources/string_ids.h"

namespace {

constexpr uint32_t kBar = 521;
constexpr wnd::UINT kCmdOptions = 97;
constexpr wnd::UINT kMenuOptions = 4, kMenuControls = 8;

ui::CViewCore& Core() { return *ui::CViewCore::Instance(); }
WString Str(uint32_t id) { return Core().skin.GetString(id, true); }

}  // namespace

CMediaView::CMediaView(uint16_t id, IAddOnViewsHost& host, CMediaChannelViewManager& manager)
    : channelId(id), host_(host), manager_(manager) {
    // The name is copied once, so later changes to the record do not reach the caption. An unknown
    // add-on leaves it empty.
    if (CMediaChannelsManager* addOns = host_.AddOns())
        if (const MediaChannelExtraDescription* record = addOns->FindChannel(id)) caption = record->name;
    // Made with the object and not with the window, so the destructor frees it even when
    // CreateView fails.
    popupMenu = wnd::CreatePopupMenu();
}

CMediaView::~CMediaView() {
    if (popupMenu) wnd::DestroyMenu(popupMenu);
}

wnd::RECT CMediaView::CaptionRect() {
    const ui::CLayoutMetrics& m = Core().metrics;
    // The lower of the two edges wins: a work area starting at 0 with a status row ending at 24
    // puts the caption at 24. It is one line of font 7 high.
    const int top = std::max(m.workArea.top, m.statusRow.bottom);
    return wnd::RECT{m.workArea.left, top, m.workArea.right, top + m.fonts[7].lh};
}

wnd::RECT CMediaView::ViewArea() {
    const ui::CLayoutMetrics& m = Core().metrics;
    const wnd::RECT caption = CaptionRect();
    // The tab strip bounds the page only when it lies below the caption. With the caption ending
    // at 40, a strip at 290 gives 290, and a strip at 0 gives the bottom of the work area.
    const int bottom = m.tabStrip.top > caption.bottom ? m.tabStrip.top : m.workArea.bottom;
    return wnd::RECT{m.workArea.left, caption.bottom, m.workArea.right, bottom};
}

// A snapshot of the metrics, so it has to be taken again at each relayout.
void CMediaView::SetViewArea() {
    const wnd::RECT area = ViewArea();
    clientX = area.left;
    clientY = area.top;
    clientWidth = area.Width();
    clientHeight = area.Height();
}

// Only a missing frame makes this fail; the caller then deletes the view. Without a menu bar
// GetMenu returns null for Options, and the menu steps below are skipped.
bool CMediaView::CreateView(WStringView title) {
    if (!CreateFrame(title)) return false;
    (void)CreateMenuBar(hwnd_, kBar);  // a view without its bar still takes its keys
    ui::OverrideBackKey(menuBar);
    // The Talk key reaches the page as a hot key, as Back does.
    if (menuBar) {
        // The message takes a mask and the values for it, so the same flags go in both halves: no
        // default action, and a notification to this window.
        const wnd::WORD flags = wnd::SHMBOF_NODEFAULT | wnd::SHMBOF_NOTIFY;
        wnd::SendMessage(menuBar, wnd::SHCMBM_OVERRIDEKEY, wnd::VK_TTALK, wnd::MAKELPARAM(flags, flags));
    }
    statusIcons = std::make_unique<ui::CStatusIcons>();
    (void)statusIcons->Create(hwnd_);  // a missing icon leaves its slot blank
    statusIcons->ShowOnline();
    wnd::HMENU options = GetMenu(kMenuOptions);
    // The bar's own first item makes room for the Go To submenu, which is inserted at position 0
    // below.
    if (options && wnd::GetMenuItemCount(options) > 0) wnd::DeleteMenu(options, 0, wnd::MF_BYPOSITION);
    SetViewArea();
    if (ui::CTabControl* tabs = host_.TabBar(); tabs && tabs->goToMenu && options)
        wnd::InsertMenu(options, 0, wnd::MF_BYPOSITION | wnd::MF_POPUP, reinterpret_cast<wnd::UINT_PTR>(tabs->goToMenu),
                        Str(res::kTextGoTo));
    return true;
}

// Bits 1, 2 and 4 all mean the Options menu and are tested first, so a request with 4 and 8
// together gets Options, not the control menu.
wnd::HMENU CMediaView::GetMenu(uint32_t flags) {
    if (flags & (1 | 2 | 4))
        return menuBar ? wnd::HMENU(wnd::SendMessage(menuBar, wnd::SHCMBM_GETSUBMENU, 0, kCmdOptions)) : nullptr;
    if (flags & kMenuControls) return popupMenu;
    return nullptr;
}

void CMediaView::OnControlsChanged() {
    // Erasing is needed because the caption is drawn in WM_ERASEBKGND, and the update happens
    // before this call returns.
    if (hwnd_) wnd::RedrawWindow(hwnd_, nullptr, nullptr, wnd::RDW_INVALIDATE | wnd::RDW_ERASE | wnd::RDW_UPDATENOW);
}

void CMediaView::SetOnline(bool online) {
    if (statusIcons) online ? statusIcons->ShowOnline() : statusIcons->ShowOffline();
}

void CMediaView::OnShow(bool, bool) {
    if (activeControl) activeControl->SetFocus(true);
}

void CMediaView::OnRelayout() {
    // The new area has to be stored before the controls are placed in it; the selection frame
    // follows once they have moved.
    SetViewArea();
    if (statusIcons) statusIcons->Relayout();
    for (CMediaBaseControl* control : controls) {
        ApplyControlLayout(control);
        control->Reparent();
    }
    if (statusIcons) statusIcons->Relayout();
    UpdateSelectionFrame();
    OnControlsChanged();
}

void CMediaView::RemoveGoToMenu() {
    wnd::HMENU options = GetMenu(kMenuOptions);
    if (!options) return;
    const WString goTo = Str(res::kTextGoTo);
    for (int i = 0; i < wnd::GetMenuItemCount(options); ++i) {
        // Both tests are needed: a plain command with the same text has no submenu and is passed
        // over.
        if (wnd::GetSubMenu(options, i) && wnd::GetMenuString(options, wnd::UINT(i), wnd::MF_BYPOSITION) == goTo) {
            // The menu belongs to the tab bar: it is only taken out.
            wnd::RemoveMenu(options, wnd::UINT(i), wnd::MF_BYPOSITION);
            return;
        }
    }
}

// The order matters. The borrowed menu is taken out while the Options menu still exists, another
// view is shown before this one goes, and CloseChannelView comes last because it destroys the
// window.
void CMediaView::Close() {
    RemoveGoToMenu();
    host_.ShowBuddiesView();
    if (ui::CTabControl* tabs = host_.TabBar()) tabs->RemoveTab(this);
    manager_.CloseChannelView(this);
}

bool CMediaView::RunMenuCommand(wnd::UINT id) {
    // Options is searched first, so an id present in both menus runs from there.
    for (wnd::HMENU menu : {GetMenu(kMenuOptions), GetMenu(kMenuControls)})
        if (RunMenuItemCommand(*this, menu, id)) return true;
    return false;
}

int CMediaView::OnKey(wnd::UINT vk, bool keyDown) {
    if (menuOpen_) return 0;  // keys belong to the open menu
    if (vk == wnd::VK_F4) {
        if (!keyDown) host_.ShowActiveCall();
        return 1;
    }
    // Only presses go further, and VK_F21 is left alone in both directions.
    if (!keyDown || vk == wnd::VK_F21) return 0;
    if (activeControl && activeControl->HandleKey(vk)) return 1;
    // The active control did not use the key itself but wants the focused window to have it, so
    // the page must not treat it as navigation.
    if (activeControl && activeControl->KeyLeftToFocus()) return 0;
    switch (vk) {
    case wnd::VK_RETURN: ShowControlMenu(); return 1;
    case wnd::VK_LEFT:
        if (ui::CTabControl* tabs = host_.TabBar()) {
            tabs->SelectTab(tabs->current - 1);
            return 1;
        }
        return 0;
    case wnd::VK_RIGHT:
        if (ui::CTabControl* tabs = host_.TabBar()) {
            tabs->SelectNextTab();
            return 1;
        }
        return 0;
    case wnd::VK_UP:
    case wnd::VK_DOWN: MoveFocus(vk == wnd::VK_DOWN); return 1;
    default: return 0;
    }
}

wnd::LRESULT CMediaView::HandleMessage(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) {
    switch (msg) {
    case wnd::WM_ENTERMENULOOP:
    // Tracks the menu loop for OnKey; the message still goes on to the base class.
    case wnd::WM_EXITMENULOOP: menuOpen_ = msg == wnd::WM_ENTERMENULOOP; break;
    case wnd::WM_COMMAND: {
        const wnd::UINT id = wnd::LOWORD(wParam);
        if (id == ui::kCmdClose) {
            // Both ends of the range belong to the tab bar. Close is tested before it, and
            // whatever remains is looked up in the menus.
            Close();
        } else if (id >= ui::kFirstTabCommand && id <= ui::kFirstPageCommand) {
            if (ui::CTabControl* tabs = host_.TabBar()) tabs->OnCommand(id);
        } else {
            RunMenuCommand(id);
        }
        return 0;
    }
    case wnd::WM_CHAR:
        if (activeControl) activeControl->HandleChar(WChar(wParam));
        return 0;
    case wnd::WM_SETFOCUS:
        if (activeControl) activeControl->SetFocus(true);
        return 0;
    case wnd::WM_HOTKEY:
        if (wnd::HIWORD(lParam) == wnd::VK_TBACK) {
            // Back acts on release only. With an active control it becomes a backspace character,
            // 8, for the focused window; otherwise it leaves for the buddies view.
            if (!(wnd::LOWORD(lParam) & wnd::MOD_KEYUP)) return 0;
            if (activeControl)
                wnd::SendMessage(wnd::GetFocus(), wnd::WM_CHAR, 8, 0);
            else
                host_.ShowBuddiesView();
            return 0;
        }
        // The Talk key overridden in CreateView arrives with this code, and it opens the call view
        // only while the cellular phone is idle.
        if (wnd::HIWORD(lParam) == wnd::VK_F3 && host_.IsCellularIdle()) host_.ShowCallView();
        return 0;
    case wnd::WM_ERASEBKGND: {
        const wnd::HDC dc = reinterpret_cast<wnd::HDC>(wParam);
        ui::EraseViewBackground(hwnd_, dc);
        const ui::CLayoutMetrics& m = Core().metrics;
        // A limit of zero or less means no cut. With a limit of 20, a name of 26 characters
        // becomes its first 20 and three dots.
        const size_t limit = m.charsPerLine > 0 ? size_t(m.charsPerLine) : caption.size();
        const WString text = caption.size() > limit ? caption.substr(0, limit) + u"..." : caption;
        ui::DrawTextWithFont(dc, CaptionRect(), text, wnd::DT_CENTER | wnd::DT_VCENTER | wnd::DT_SINGLELINE,
                             m.fonts[7].font, 0, true);
        return 1;
    }
    case wnd::WM_PAINT: {
        wnd::PAINTSTRUCT ps;
        // The pair validates the window, without which WM_PAINT would keep coming. BeginPaint also
        // triggers any pending erase, and that draws the caption.
        wnd::BeginPaint(hwnd_, &ps);
        wnd::EndPaint(hwnd_, &ps);
        return 0;
    }
    case wnd::WM_CTLCOLOREDIT:
    case wnd::WM_CTLCOLORBTN:
    case wnd::WM_CTLCOLORSTATIC:
        return reinterpret_cast<wnd::LRESULT>(ui::SetViewControlColors(reinterpret_cast<wnd::HDC>(wParam)));
    case wnd::WM_CLOSE: host_.Exit(true); return 0;
    // The controls go while the page's window still exists, before the base class handles the
    // message.
    case wnd::WM_DESTROY: RemoveAllControls(); break;
    default: break;
    }
    return CBaseView::HandleMessage(msg, wParam, lParam);
}
