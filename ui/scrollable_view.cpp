/*
 * Scrolls a window's content in lines of about a twentieth of the visible height and shows a
 * scroll bar only when the content is too tall. SetLayout returns to the top and recomputes the
 * range. Keys, scroll bar messages and EnsureVisible then go through ScrollTo, which limits the
 * position, moves the child windows and tells the listener. scrollInfo.nPos times lineHeight is
 * the current pixel offset, and painting code applies it through OffsetRectForScroll. The
 * container variant is a child pane that also draws a frame around its content.
 */
#include "ui/scrollable_view.h"

#include <algorithm>

#include "platform/ui/gdi.h"

namespace ui {

CScrollableView::CScrollableView(IEventScroolViewCallback* listener) : scrollListener(listener) {}

CScrollableView::~CScrollableView() {
    // The bar is a child window and may already have been destroyed along with its parent.
    if (wnd::IsWindow(scrollBar)) wnd::DestroyWindow(scrollBar);
}

void CScrollableView::CreateScrollBar(int contentHeight, const wnd::RECT& barRect, const wnd::RECT& view) {
    scrollBar = wnd::CreateWindowEx(0, u"SCROLLBAR", u"", wnd::WS_CHILD | wnd::WS_VISIBLE | wnd::SBS_VERT, barRect.left,
                                    barRect.top, barRect.Width(), barRect.Height(), ScrolledWindow(), nullptr, nullptr,
                                    nullptr);
    scrollBarRect = barRect;
    viewRect = view;
    // The bar starts hidden with the flag to match, because UpdateScrollRange shows or hides it
    // only when the flag changes.
    if (scrollBar) wnd::ShowWindow(scrollBar, wnd::SW_HIDE);
    scrollBarShown = false;
    SetLayout(contentHeight, barRect, view);
}

bool CScrollableView::SetLayout(int contentHeight, const wnd::RECT& barRect, const wnd::RECT& view) {
    viewRect = view;
    scrollBarRect = barRect;
    // Must come before the new range: the children were shifted by the old lineHeight, and only
    // that value moves them back exactly.
    if (scrollInfo.nPos != scrollInfo.nMin) ScrollTo(scrollInfo.nMin);
    const bool changed = UpdateScrollRange(contentHeight);
    if (scrollBar) {
        wnd::SetWindowPos(scrollBar, wnd::HWND_TOP, barRect.left, barRect.top, barRect.Width(), barRect.Height(), 0);
    }
    return changed;
}

// Uses viewRect, so that has to be set first. For a view of 200 and content of 300, lineHeight is
// 10, there are 30 lines and nMax is 29. With a page of 20 the last position is 29 - 20 + 1 = 10,
// which is 100 pixels, just the part that does not fit. Returns true when the bar appeared or
// disappeared.
bool CScrollableView::UpdateScrollRange(int contentHeight) {
    const bool wasShown = scrollBarShown;
    const int h = std::max(1, int(viewRect.Height()));
    if (contentHeight > h) {
        lineHeight = std::max(1, int(0.5 + h * 0.05));
        const int lines = int(0.5 + double(contentHeight) / lineHeight);
        scrollInfo.fMask = wnd::SIF_RANGE | wnd::SIF_PAGE;
        scrollInfo.nMin = 0;
        scrollInfo.nMax = lines < 1 ? 0 : lines - 1;
        // A line is about 5% of the view height, so 20 lines make one screen.
        scrollInfo.nPage = 20;
        if (scrollBar) wnd::SetScrollInfo(scrollBar, wnd::SB_CTL, &scrollInfo, true);
        if (!scrollBarShown && scrollBar) wnd::ShowWindow(scrollBar, wnd::SW_SHOW);
        scrollBarShown = true;
    } else {
        if (scrollBarShown && scrollBar) wnd::ShowWindow(scrollBar, wnd::SW_HIDE);
        scrollBarShown = false;
    }
    return wasShown != scrollBarShown;
}

void CScrollableView::ScrollTo(int line) {
    if (line < scrollInfo.nMin) line = scrollInfo.nMin;
    const int last = scrollInfo.nMax - int(scrollInfo.nPage) + 1;
    if (scrollInfo.nMax != 0 && line > last) line = last;
    if (line == scrollInfo.nPos) return;
    wnd::ScrollWindowEx(ScrolledWindow(), 0, (scrollInfo.nPos - line) * lineHeight, nullptr, nullptr, nullptr, nullptr,
                        wnd::SW_SCROLLCHILDREN | wnd::SW_ERASE);
    scrollInfo.nPos = line;
    if (scrollBar) {
        // A separate structure with only the position set leaves the bar's range and page alone.
        wnd::SCROLLINFO pos;
        pos.fMask = wnd::SIF_POS;
        pos.nPos = line;
        wnd::SetScrollInfo(scrollBar, wnd::SB_CTL, &pos, true);
        // Scrolling the children can carry the bar along, so it is put back in its fixed place.
        wnd::MoveWindow(scrollBar, scrollBarRect.left, scrollBarRect.top, scrollBarRect.Width(), scrollBarRect.Height(),
                        true);
    }
    wnd::InvalidateRect(ScrolledWindow(), nullptr, true);
    if (scrollListener) scrollListener->OnScroll();
}

void CScrollableView::EnsureVisible(wnd::HWND child) {
    if (!scrollBarShown || lineHeight <= 0) return;
    wnd::RECT r;
    wnd::GetWindowRect(child, &r);
    // GetWindowRect gives screen coordinates; the comparison needs those of the scrolled window.
    wnd::MapWindowPoints(nullptr, ScrolledWindow(), &r);
    // Child rectangles in content coordinates against the visible band of the view.
    const int offset = scrollInfo.nPos * lineHeight;
    const int childTop = r.top + offset, childBottom = r.bottom + offset;
    const int top = offset, bottom = scrollBarRect.bottom + offset;
    if (childBottom > bottom)
        ScrollTo(scrollInfo.nPos + (childBottom - bottom) / lineHeight + 1);
    else if (childTop < top)
        ScrollTo(scrollInfo.nPos - (top - childTop) / lineHeight - 1);
}

// Changes the given rectangle itself, so it should be applied once per rectangle. Without a bar
// the content is centred over the bar's free space: a view right of 240 and a bar left of 226
// shift it by 7.
wnd::RECT& CScrollableView::OffsetRectForScroll(wnd::RECT& rect) const {
    if (scrollBarShown)
        wnd::OffsetRect(&rect, 0, -(lineHeight * scrollInfo.nPos));
    else
        wnd::OffsetRect(&rect, (viewRect.right - scrollBarRect.left) / 2, 0);
    return rect;
}

wnd::LRESULT CScrollableView::HandleMessage(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) {
    if (msg == wnd::WM_VSCROLL) {
        int line = scrollInfo.nPos;
        switch (wnd::LOWORD(wParam)) {
        case wnd::SB_LINEUP: line -= 1; break;
        case wnd::SB_LINEDOWN: line += 1; break;
        case wnd::SB_PAGEUP: line -= int(scrollInfo.nPage); break;
        case wnd::SB_PAGEDOWN: line += int(scrollInfo.nPage); break;
        // The thumb position comes in the high word and, like the other results, is limited by
        // ScrollTo.
        case wnd::SB_THUMBTRACK: line = int(wnd::HIWORD(wParam)); break;
        default: return 0;
        }
        ScrollTo(line);
        return 0;
    }
    return CBaseView::HandleMessage(msg, wParam, lParam);
}

CScrollableContainer::CScrollableContainer(IEventScroolViewCallback* listener, wnd::COLORREF frameColour)
    : CScrollableView(listener), framePen(wnd::CreatePen(wnd::PS_SOLID, 1, frameColour)) {}

CScrollableContainer::~CScrollableContainer() { wnd::DeleteObject(framePen); }

wnd::HWND CScrollableContainer::CreatePane(wnd::HWND parent, const wnd::RECT& rect) {
    // The pane is created without the visible style, so it has to be shown separately. Clipping
    // the children keeps the frame's white fill from painting over them.
    return Create(u"VelmoWM_Pane", parent, rect, u"", wnd::WS_CHILD | wnd::WS_CLIPCHILDREN | wnd::WS_CLIPSIBLINGS);
}

wnd::LRESULT CScrollableContainer::HandleMessage(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) {
    switch (msg) {
    case wnd::WM_CREATE:
        frameWindow = hwnd_;
        created = true;
        return 0;
    case wnd::WM_PAINT: OnPaint(); return 0;
    // These messages end here and do not reach the base classes.
    case wnd::WM_CLOSE:
    case wnd::WM_DESTROY:
    case wnd::WM_SETFOCUS: return 0;
    // Notifications from controls in the pane go on to the parent, and its answer is returned to
    // them.
    case wnd::WM_NOTIFY: return wnd::SendMessage(wnd::GetParent(hwnd_), msg, wParam, lParam);
    default: return CScrollableView::HandleMessage(msg, wParam, lParam);
    }
}

void CScrollableContainer::OnPaint() {
    wnd::PAINTSTRUCT ps;
    wnd::HDC dc = wnd::BeginPaint(hwnd_, &ps);
    // A frame rectangle without width or height means that no frame is drawn.
    if (frameRect.left != frameRect.right && frameRect.top != frameRect.bottom) {
        wnd::RECT r = frameRect;
        wnd::InflateRect(&r, 2, 2);
        if (r.left > r.right) r.left = 0;
        if (r.top > r.bottom) r.top = 0;
        // Only the scroll offset is wanted here; without a bar the call would shift the frame
        // sideways.
        if (scrollBarShown) OffsetRectForScroll(r);
        wnd::HGDIOBJ oldPen = wnd::SelectObject(dc, framePen);
        wnd::HGDIOBJ oldBrush = wnd::SelectObject(dc, wnd::GetStockObject(wnd::WHITE_BRUSH));
        wnd::Rectangle(dc, r.left, r.top, r.right, r.bottom);
        // The old pen goes back before painting ends, as framePen is deleted by the destructor and
        // must not be selected then.
        wnd::SelectObject(dc, oldPen);
        wnd::SelectObject(dc, oldBrush);
    }
    wnd::EndPaint(hwnd_, &ps);
}

}  // namespace ui
