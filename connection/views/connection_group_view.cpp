/*
 * Paints the rows of the connection lists and runs the screen on which connections are put in
 * order or removed. The store owns the order and the list holds a copy: Command changes the store,
 * Refill copies the rows back, and UpdatePopup works out from the rows and the selection which
 * moves are allowed. Command checks those flags again before it moves anything. The new order is
 * saved when the user goes back, and Create must succeed before the view is shown.
 */
#include "connection/views/connection_group_view.h"

#include <algorithm>
#include <utility>

#include "platform/ui/gdi.h"
#include "connection/views/entry_icon.h"
#include "connection/views/soft_keys.h"
#include "platform/ui/menu.h"
#include "ui/layout_metrics.h"
#include "ui/resource_manager.h"
#include "ui/status_icons.h"
#include "ui/view_core.h"
#include "resources/string_ids.h"

namespace connviews {
namespace {

constexpr uint32_t kGroupBar = 519;
constexpr wnd::COLORREF kNameColour = 0x6C0A07;  // red 7, green 10, blue 108

ui::CViewCore& Core() { return *ui::CViewCore::Instance(); }
WString Text(uint32_t id) { return Core().skin.GetString(id, true); }

}  // namespace

void CGroupListView::PaintItem(wnd::HDC dc, const wnd::DRAWITEMSTRUCT& item) {
    const bool selected = item.itemState & wnd::ODS_SELECTED;
    // The background is filled before the row check, so an item without a row is still cleared.
    wnd::FillRect(dc, &item.rcItem, selected ? selectionBrush : backgroundBrush);
    if (item.itemID >= rows.size()) return;
    // The icon gets a square as wide as the row is high. In a row 24 high the text starts 24 + 4 =
    // 28 from the left edge.
    const int square = item.rcItem.bottom - item.rcItem.top;
    const TGroupRow& row = rows[item.itemID];
    DrawEntryIcon(dc, row.icon, row.iconColour,
                  wnd::RECT{item.rcItem.left, item.rcItem.top, item.rcItem.left + square, item.rcItem.bottom});
    wnd::RECT text = item.rcItem;
    text.left += square + 4;
    // The previous font is kept and selected again at the end, because the device context belongs
    // to the caller.
    wnd::HGDIOBJ old = wnd::SelectObject(dc, Core().metrics.fonts[font].font);
    wnd::SetTextColor(dc, kNameColour);
    wnd::SetBkMode(dc, wnd::TRANSPARENT);
    wnd::DrawText(dc, row.name, &text, wnd::DT_SINGLELINE | wnd::DT_VCENTER | wnd::DT_END_ELLIPSIS);
    wnd::SelectObject(dc, old);
}

void CGroupListView::MeasureItem(wnd::MEASUREITEMSTRUCT& item) {
    item.itemHeight = wnd::UINT(Core().metrics.connectionRowHeight);
}

CConnectionGroupView::CConnectionGroupView(IConnectionStore& store, std::function<void()> onBack)
    : store_(store), onBack_(std::move(onBack)) {}

bool CConnectionGroupView::Create() {
    if (!CreateFrame() || !CreateScreenBar(*this, kGroupBar)) return false;
    // If the bar has no options menu, its two labels are skipped and the rest of the screen is
    // still built.
    if (wnd::HMENU popup = wnd::HMENU(wnd::SendMessage(menuBar, wnd::SHCMBM_GETSUBMENU, 0, kCmdOptions))) {
        for (auto [id, text] : {std::pair{kCmdUp, res::kTextUp}, std::pair{kCmdDown, res::kTextDown}}) {
            wnd::MENUITEMINFO info;
            info.fMask = wnd::MIIM_STRING;
            info.text = Text(text);
            // The false makes Windows look the item up by command id rather than by position in
            // the menu.
            wnd::SetMenuItemInfo(popup, id, false, &info);
        }
    }
    const ui::CLayoutMetrics& m = Core().metrics;
    auto* header = new ui::CMCHeader(Text(res::kTextPleasePrioritizeConnections));
    if (!header->CreateHeader(Handle(), m.header)) return false;
    header_ = header->Handle();
    list = new CGroupListView(this);
    const wnd::RECT& r = m.connectionList;
    if (!list->Create(Handle(), r.left, r.top, r.right, r.bottom, Text(res::kTextNoItems))) return false;
    // An id of its own, so the row-height question reaches the list and not the header.
    wnd::SetWindowLong(list->Handle(), wnd::GWL_ID, kListId);
    wnd::SendMessage(list->Handle(), wnd::WM_SETFONT, wnd::SendMessage(list->Handle(), wnd::WM_GETFONT), 0);
    return true;
}

void CConnectionGroupView::OnRelayout() {
    const ui::CLayoutMetrics& m = Core().metrics;
    const wnd::RECT& r = m.connectionList;
    // Header and list are checked separately, since either can still be null when a layout change
    // arrives.
    if (list) wnd::MoveWindow(list->Handle(), r.left, r.top, r.right - r.left, r.bottom - r.top, true);
    if (header_)
        wnd::MoveWindow(header_, m.header.left, m.header.top, m.header.right - m.header.left,
                        m.header.bottom - m.header.top, true);
}

void CConnectionGroupView::OnShow(bool, bool) {
    store_.ShowWait(res::kTextLoadingConnectionsList);
    Refill();
    store_.EndWait();
    // Picks the first row only when nothing is selected, so a choice that survived Refill is kept.
    if (list->GetItemCount() > 0 && list->GetSelection() < 0) list->SetSelection(0);
}

void CConnectionGroupView::Refill() {
    // Read before the rows are replaced, so the selection can be put back afterwards.
    const int selected = list->GetSelection();
    list->rows = store_.Connections();
    list->SetItemCount(int(list->rows.size()));
    // The new list may be shorter: with row 2 of three selected and one row removed, min(2, 1)
    // selects row 1, the new last one. An empty list gets no selection.
    if (selected >= 0 && !list->rows.empty()) list->SetSelection(std::min(selected, int(list->rows.size()) - 1));
    // Comes last because the flags depend on both the new rows and the restored selection.
    UpdatePopup();
}

void CConnectionGroupView::UpdatePopup() {
    const auto& rows = list->rows;
    const int at = list->GetSelection();
    const bool several = rows.size() >= 2;
    const bool onActiveSync = at >= 0 && size_t(at) < rows.size() && rows[at].kind == kActiveSyncKind;
    // The ActiveSync entry stays first: it never moves, and nothing moves above it.
    upEnabled_ = several && !onActiveSync && !(at == 1 && rows[0].kind == kActiveSyncKind);
    // With ActiveSync in row 0 and two more rows, row 1 may move down but not up, and row 2 may
    // move up. The flag also stays set on the last row, where Command refuses the move by its own
    // bounds check.
    downEnabled_ = several && !onActiveSync;
    // The flags are already set by now, so Command obeys them even when there is no menu to grey
    // out.
    if (wnd::HMENU popup = wnd::HMENU(wnd::SendMessage(menuBar, wnd::SHCMBM_GETSUBMENU, 0, kCmdOptions))) {
        wnd::EnableMenuItem(popup, kCmdUp, wnd::MF_BYCOMMAND | (upEnabled_ ? wnd::MF_ENABLED : wnd::MF_GRAYED));
        wnd::EnableMenuItem(popup, kCmdDown, wnd::MF_BYCOMMAND | (downEnabled_ ? wnd::MF_ENABLED : wnd::MF_GRAYED));
    }
}

void CConnectionGroupView::Command(wnd::UINT id) {
    const int at = list->GetSelection();
    // Tested before each use of the index, since the list may be empty or have nothing selected.
    const bool valid = at >= 0 && size_t(at) < list->rows.size();
    switch (id) {
    case kCmdUp:
        if (!valid || at == 0 || !upEnabled_) return;
        store_.MoveConnectionUp(size_t(at));
        // The selection follows the moved connection, from row 2 to row 1 for example, and Refill
        // then keeps it there. Repeating the command moves the same connection further.
        list->SetSelection(at - 1);
        break;
    case kCmdDown:
        if (!valid || size_t(at) + 1 >= list->rows.size() || !downEnabled_) return;
        store_.MoveConnectionDown(size_t(at));
        list->SetSelection(at + 1);
        break;
    case kCmdRemove:
        if (!valid) return;
        // ActiveSync is not removed like the other connections; it is switched off in the store,
        // and Refill then shows whatever the store still lists.
        if (list->rows[at].kind == kActiveSyncKind)
            store_.SetActiveSyncAllowed(false);
        else
            store_.RemoveConnection(size_t(at));
        break;
    case kCmdBack:
        // Saving comes before the callback, and the return skips Refill, so the view is not
        // touched after onBack_ has run.
        store_.SaveConnectionGroups();
        if (onBack_) onBack_();
        return;
    default: return;
    }
    Refill();
}

int CConnectionGroupView::OnKey(wnd::UINT vk, bool keyDown) {
    if (!keyDown) return 0;
    if (vk == wnd::VK_DOWN)
        list->SelectNext();
    else if (vk == wnd::VK_UP)
        list->SelectPrevious();
    else
        return 0;
    // Tells the caller that the key was used; other keys and all releases return 0.
    return 1;
}

wnd::LRESULT CConnectionGroupView::HandleMessage(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) {
    if (msg == wnd::WM_COMMAND) {
        Command(wnd::LOWORD(wParam));
        return 0;
    }
    if (msg == wnd::WM_HOTKEY) {
        // The Back key acts on release and takes the same path as the menu command, so it saves
        // the order too.
        if (IsBackReleased(lParam)) Command(kCmdBack);
        return 0;
    }
    return CBaseView::HandleMessage(msg, wParam, lParam);
}

}  // namespace connviews
