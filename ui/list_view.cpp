/*
 * Drives a system list-view control whose rows a subclass paints: callers change the row count and
 * the selection, and the draw messages lead through HandleMessage and DrawItem to PaintItem.
 * Create has to succeed before rows are added. lastSelected remembers the selected row, so that
 * the old and the new one can both be redrawn when the selection moves. A long text in the
 * selected row scrolls by one shared offset, which the timer lowers and DrawMarqueeText applies
 * and wraps.
 */
#include "ui/list_view.h"

#include <algorithm>
#include <cstdlib>

#include "platform/ui/gdi.h"
#include "ui/layout_metrics.h"
#include "ui/view_core.h"

namespace ui {
namespace {
constexpr int kStrokeThreshold = 6;  // as the list control: a longer move is a stroke, not a tap
}

CBaseListView::CBaseListView(IListEvent* listenerIn) : listener(listenerIn) {}

// A created list deletes itself in OnFinalMessage, so it has to come from new and its owner must
// not delete it as well.
CBaseListView::~CBaseListView() {
    wnd::DeleteObject(selectionBrush);
    wnd::DeleteObject(backgroundBrush);
}

// The brushes are made before the window because erasing and empty painting need them once
// messages arrive. If this returns false, they stay with the object until its destructor frees
// them.
bool CBaseListView::Create(wnd::HWND parent, int left, int top, int right, int bottom, WStringView empty) {
    selectionBrush = wnd::CreateSolidBrush(kSelectionColour);
    backgroundBrush = wnd::CreateSolidBrush(kListBackground);
    emptyText = WString(empty);
    if (!CreateOver(u"SysListView32", parent, wnd::RECT{left, top, right, bottom}, u"", kListStyle)) return false;
    wnd::LVCOLUMN column;
    wnd::SendMessage(hwnd_, wnd::LVM_INSERTCOLUMN, 0, reinterpret_cast<wnd::LPARAM>(&column));
    wnd::SendMessage(hwnd_, wnd::LVM_SETEXTENDEDLISTVIEWSTYLE, 0, wnd::LVS_EX_FULLROWSELECT);
    wnd::RECT client;
    wnd::GetClientRect(hwnd_, &client);
    wnd::SendMessage(hwnd_, wnd::LVM_SETCOLUMNWIDTH, 0, client.right);
    RemoveHorizontalBar();
    if (redrawSelectionOnCreate) RedrawItem(GetSelection());
    return true;
}

int CBaseListView::GetItemCount() const { return hwnd_ ? int(wnd::SendMessage(hwnd_, wnd::LVM_GETITEMCOUNT)) : 0; }

int CBaseListView::GetSelection() const {
    return hwnd_ ? int(wnd::SendMessage(hwnd_, wnd::LVM_GETNEXTITEM, wnd::WPARAM(-1), wnd::LVNI_SELECTED)) : -1;
}

void CBaseListView::RedrawItem(int index) {
    if (index >= 0) wnd::SendMessage(hwnd_, wnd::LVM_REDRAWITEMS, wnd::WPARAM(index), index);
}

void CBaseListView::RemoveHorizontalBar() {
    const wnd::LONG style = wnd::GetWindowLong(hwnd_, wnd::GWL_STYLE);
    if (!(style & wnd::WS_HSCROLL)) return;
    wnd::SetWindowLong(hwnd_, wnd::GWL_STYLE, style & ~wnd::LONG(wnd::WS_HSCROLL));
    // Changing the style bit alone would leave the bar on screen; SWP_FRAMECHANGED makes the
    // system recompute the frame, while the other flags keep position, size and stacking.
    wnd::SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0,
                      wnd::SWP_NOSIZE | wnd::SWP_NOMOVE | wnd::SWP_NOZORDER | wnd::SWP_FRAMECHANGED);
}

// An index outside the rows is ignored without telling the listener, so on an empty list this does
// nothing. Otherwise the listener is told even if the row was already selected, unlike in
// TrackSelection. lastSelected is read back from the control, so it holds what was really
// selected.
void CBaseListView::SetSelection(int index) {
    if (index < 0 || index >= GetItemCount()) return;
    const int previous = lastSelected;
    lastSelected = index;
    wnd::LVITEM item;
    item.state = item.stateMask = wnd::LVIS_SELECTED;
    wnd::SendMessage(hwnd_, wnd::LVM_SETITEMSTATE, wnd::WPARAM(index), reinterpret_cast<wnd::LPARAM>(&item));
    lastSelected = GetSelection();
    RedrawItem(lastSelected);
    if (previous != lastSelected) RedrawItem(previous);
    if (listener) listener->OnSelectionChanged();
}

void CBaseListView::SelectPrevious() {
    const int selected = GetSelection();
    if (selected <= 0) return;
    SetSelection(selected - 1);
    wnd::SendMessage(hwnd_, wnd::LVM_ENSUREVISIBLE, wnd::WPARAM(selected - 1), 1);
}

void CBaseListView::SelectNext() {
    const int selected = GetSelection();
    if (selected < 0 || selected + 1 >= GetItemCount()) return;
    SetSelection(selected + 1);
    wnd::SendMessage(hwnd_, wnd::LVM_ENSUREVISIBLE, wnd::WPARAM(selected + 1), 1);
}

// With redraw set, the earlier selection is applied again, or row 0 when there was none, and the
// listener hears of it; without it, neither selection nor listener is touched.
void CBaseListView::AddItem(int redrawFrom, bool redraw) {
    const int selected = GetSelection();
    wnd::LVITEM item;
    item.iItem = GetItemCount();
    wnd::SendMessage(hwnd_, wnd::LVM_INSERTITEM, 0, reinterpret_cast<wnd::LPARAM>(&item));
    if (redraw) {
        wnd::SendMessage(hwnd_, wnd::LVM_REDRAWITEMS, wnd::WPARAM(std::max(0, redrawFrom)), GetItemCount() - 1);
        SetSelection(selected >= 0 ? selected : 0);
    }
    RemoveHorizontalBar();
}

// With finish false drawing stays switched off, so several batches can follow without repainting;
// the last call of such a run must pass true, or the list stays frozen on screen.
void CBaseListView::AppendItems(int n, bool finish) {
    wnd::SendMessage(hwnd_, wnd::WM_SETREDRAW, 0);
    wnd::SendMessage(hwnd_, wnd::LVM_SETITEMCOUNT, wnd::WPARAM(GetItemCount() + std::max(0, n)));
    if (finish) {
        if (GetSelection() < 0) SetSelection(0);
        wnd::SendMessage(hwnd_, wnd::WM_SETREDRAW, 1);
        wnd::InvalidateRect(hwnd_, nullptr, true);
    }
    RemoveHorizontalBar();
}

// Rows go from the end until the list is empty: n = 10 with 3 rows deletes 3. With selectFirst
// false drawing stays off, and a later call such as AppendItems with finish set has to turn it on.
void CBaseListView::RemoveItems(int n, bool selectFirst) {
    wnd::SendMessage(hwnd_, wnd::WM_SETREDRAW, 0);
    for (int i = 0; i < n && GetItemCount() > 0; ++i)
        wnd::SendMessage(hwnd_, wnd::LVM_DELETEITEM, wnd::WPARAM(GetItemCount() - 1));
    if (selectFirst) {
        SetSelection(0);
        wnd::SendMessage(hwnd_, wnd::WM_SETREDRAW, 1);
        wnd::InvalidateRect(hwnd_, nullptr, true);
    }
}

void CBaseListView::RemoveLastItem(bool keepSelection) {
    const int count = GetItemCount();
    if (count == 0) return;
    const int selected = GetSelection();
    wnd::SendMessage(hwnd_, wnd::WM_SETREDRAW, 0);
    wnd::SendMessage(hwnd_, wnd::LVM_DELETEITEM, wnd::WPARAM(count - 1));
    if (keepSelection) {
        // With 5 rows and row 4 selected, the selection moves to row 3, the new last one; row 2
        // would stay selected. After the only row is gone there is nothing to select.
        if (count - 1 > 0) SetSelection(selected >= count - 1 ? count - 2 : selected);
    }
    wnd::SendMessage(hwnd_, wnd::WM_SETREDRAW, 1);
    wnd::InvalidateRect(hwnd_, nullptr, true);
}

void CBaseListView::SetItemCount(int n) {
    wnd::SendMessage(hwnd_, wnd::WM_SETREDRAW, 0);
    wnd::SendMessage(hwnd_, wnd::LVM_SETITEMCOUNT, wnd::WPARAM(std::max(0, n)));
    RemoveHorizontalBar();
    wnd::SendMessage(hwnd_, wnd::WM_SETREDRAW, 1);
    wnd::InvalidateRect(hwnd_, nullptr, true);
}

void CBaseListView::DrawItem(const wnd::DRAWITEMSTRUCT& item) {
    // One scratch bitmap the size of the row, composed off-screen and copied in one blit.
    const int w = item.rcItem.Width(), h = item.rcItem.Height();
    wnd::HDC dc = wnd::CreateCompatibleDC(item.hDC);
    wnd::HBITMAP bitmap = wnd::CreateCompatibleBitmap(item.hDC, w, h);
    wnd::HGDIOBJ old = wnd::SelectObject(dc, bitmap);
    wnd::SetViewportOrgEx(dc, -item.rcItem.left, -item.rcItem.top, nullptr);
    wnd::SetBkMode(dc, wnd::TRANSPARENT);
    wnd::PatBlt(dc, item.rcItem.left, item.rcItem.top, w, h, wnd::WHITENESS);
    PaintItem(dc, item);
    wnd::SetViewportOrgEx(dc, 0, 0, nullptr);
    wnd::BitBlt(item.hDC, item.rcItem.left, item.rcItem.top, w, h, dc, 0, 0, wnd::SRCCOPY);
    wnd::SelectObject(dc, old);
    wnd::DeleteObject(bitmap);
    wnd::DeleteDC(dc);
}

void CBaseListView::MeasureItem(wnd::MEASUREITEMSTRUCT& item) {
    CViewCore* core = CViewCore::Instance();
    item.itemHeight = wnd::UINT((core ? core->metrics.listItemHeight : 18) + 4);
}

// Cuts an unselected text with an ellipsis and scrolls a selected one that is too wide. The scroll
// state exists once per list, so a row should pass isSelected for one text: two different texts
// would reset the offset at every paint.
void CBaseListView::DrawMarqueeText(wnd::HDC dc, int left, int top, int right, int bottom, WStringView text,
                                    wnd::HFONT font, bool isSelected, wnd::COLORREF textColour) {
    const int saved = wnd::SaveDC(dc);
    if (font) wnd::SelectObject(dc, font);
    wnd::SetTextColor(dc, textColour);
    wnd::SetBkMode(dc, wnd::TRANSPARENT);
    wnd::RECT cell{left, top, right, bottom};
    const wnd::UINT line = wnd::DT_SINGLELINE | wnd::DT_VCENTER | wnd::DT_NOPREFIX;
    if (!isSelected) {
        wnd::DrawText(dc, text, &cell, line | wnd::DT_END_ELLIPSIS);
        wnd::RestoreDC(dc, saved);
        return;
    }
    if (text != marqueeText) {
        marqueeText = WString(text);
        marqueeOffset = 0;
        wnd::KillTimer(hwnd_, kMarqueeTimer);
        marqueeRunning_ = false;
        wnd::SIZE size;
        wnd::GetTextExtentPoint32(dc, text, &size);
        marqueeWidth = size.cx;
        marqueeCellWidth_ = right - left;
        if (marqueeWidth > right - left) {
            wnd::SetTimer(hwnd_, kMarqueeTimer, kMarqueeMs);
            marqueeRunning_ = true;
        }
    }
    // A 150 pixel text in a 100 pixel cell moves from 0 to -150; at -151 it has left the cell and
    // restarts at 100, entering from the right edge.
    if (marqueeOffset < -marqueeWidth) marqueeOffset = right - left;
    wnd::IntersectClipRect(dc, left, top, right, bottom);
    wnd::RECT moved{left + marqueeOffset, top, left + marqueeOffset + std::max(marqueeWidth, right - left) + 1, bottom};
    wnd::DrawText(dc, text, &moved, line);
    wnd::RestoreDC(dc, saved);
}

// Compares the control's selection with lastSelected once the mouse capture changes, and tells the
// listener only when they differ.
void CBaseListView::TrackSelection() {
    const int previous = lastSelected;
    RedrawItem(lastSelected);
    lastSelected = GetSelection();
    RedrawItem(lastSelected);
    if (previous != lastSelected && listener) listener->OnSelectionChanged();
}

void CBaseListView::PaintEmpty() {
    wnd::PAINTSTRUCT ps;
    wnd::HDC dc = wnd::BeginPaint(hwnd_, &ps);
    wnd::RECT client;
    wnd::GetClientRect(hwnd_, &client);
    wnd::FillRect(dc, &client, backgroundBrush);
    CViewCore* core = CViewCore::Instance();
    DrawTextWithFont(dc, client, emptyText, wnd::DT_CENTER | wnd::DT_VCENTER | wnd::DT_WORDBREAK | wnd::DT_NOPREFIX,
                     core ? core->metrics.fonts[0].font : nullptr, 0, true);
    wnd::EndPaint(hwnd_, &ps);
}

// Fills just the band below the last row, since DrawItem covers each row completely and erasing it
// first would flicker. In a client 200 high, 9 rows of 22 fit: 5 rows leave a band from 110 down,
// while 10 or more leave nothing to fill.
wnd::LRESULT CBaseListView::EraseBackground(wnd::HDC dc) {
    const int h = std::max(1, itemHeight_);
    wnd::RECT client;
    wnd::GetClientRect(hwnd_, &client);
    const int fit = client.Height() / h;
    const int shown = GetItemCount() - int(wnd::SendMessage(hwnd_, wnd::LVM_GETTOPINDEX));
    if (shown >= fit + 1) return 1;
    wnd::RECT band{client.left, client.top + std::max(0, shown) * h, client.right, client.bottom};
    wnd::FillRect(dc, &band, backgroundBrush);
    return 1;
}

wnd::LRESULT CBaseListView::HandleMessage(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) {
    switch (msg) {
    case wnd::WM_PAINT:
        if (GetItemCount() == 0) {
            PaintEmpty();
            return 0;
        }
        break;
    case wnd::WM_LBUTTONDBLCLK: {
        const wnd::LRESULT r = DefaultHandle(msg, wParam, lParam);
        if (listener) listener->OnItemActivate();
        return r;
    }
    case wnd::WM_LBUTTONDOWN:
        pressed_ = true;
        dragged_ = false;
        downY_ = wnd::GET_Y_LPARAM(lParam);
        return DefaultHandle(msg, wParam, lParam);
    case wnd::WM_LBUTTONUP: {
        // The control's tap ends here (selection tracking runs as the capture goes); a stroke
        // that scrolled the rows is not a click.
        const wnd::LRESULT r = DefaultHandle(msg, wParam, lParam);
        if (pressed_ && !dragged_ && listener) listener->OnItemClick();
        pressed_ = false;
        dragged_ = false;
        RedrawItem(GetSelection());
        return r;
    }
    case wnd::WM_MOUSEMOVE:
        // Only vertical movement counts: 6 pixels are still a tap, 7 make a stroke, and moving
        // back does not undo it.
        if (pressed_ && std::abs(wnd::GET_Y_LPARAM(lParam) - downY_) > kStrokeThreshold) dragged_ = true;
        return DefaultHandle(msg, wParam, lParam);
    case wnd::WM_CAPTURECHANGED: TrackSelection(); return 0;
    case wnd::WM_KEYDOWN:
    case wnd::WM_KEYUP:
        // Keys go to the parent instead of the control, so the arrow keys do not move the
        // selection by themselves.
        if (wnd::HWND parent = wnd::GetParent(hwnd_)) wnd::SendMessage(parent, msg, wParam, lParam);
        return 0;
    case wnd::WM_SIZE: {
        const wnd::LRESULT r = DefaultHandle(msg, wParam, lParam);
        wnd::SendMessage(hwnd_, wnd::LVM_SETCOLUMNWIDTH, 0, wnd::LOWORD(wParam));
        RemoveHorizontalBar();
        wnd::InvalidateRect(hwnd_, nullptr, true);
        return r;
    }
    case wnd::WM_TIMER:
        if (wParam == kMarqueeTimer) {
            marqueeOffset -= 1;
            RedrawItem(GetSelection());
        }
        return 0;
    case wnd::WM_ERASEBKGND: return EraseBackground(reinterpret_cast<wnd::HDC>(wParam));
    case wnd::WM_DRAWITEM:
    case wnd::OCM_DRAWITEM: DrawItem(*reinterpret_cast<const wnd::DRAWITEMSTRUCT*>(lParam)); return 1;
    case wnd::WM_MEASUREITEM:
    case wnd::OCM_MEASUREITEM: {
        auto* mi = reinterpret_cast<wnd::MEASUREITEMSTRUCT*>(lParam);
        MeasureItem(*mi);
        itemHeight_ = int(mi->itemHeight);
        return 1;
    }
    case wnd::OCM_NOTIFY: return 0;
    default: break;
    }
    return DefaultHandle(msg, wParam, lParam);
}

// text_ is replaced before true is returned, so GetText then gives the new text. A repeated
// notification with the same text, or no edit field set, gives false.
bool CSearchFieldText::OnEditChange(wnd::HWND editWindow) {
    if (!edit_ || editWindow != edit_) return false;
    WString now = wnd::GetWindowText(edit_);
    if (now == text_) return false;
    text_ = std::move(now);
    return true;
}

}  // namespace ui
