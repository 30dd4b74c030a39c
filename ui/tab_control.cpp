/*
 * Draws a strip of tabs, the selected one wide with its caption and the others narrow with an
 * icon, and keeps a popup menu of pages and tabs in step with it. Tabs are ordered by sortKey, and
 * a tab's menu command is kFirstTabCommand plus its index, so adding or removing one has to shift
 * the menu ids, current and firstVisible together. ComputeLayout sets the widths that both Paint
 * and HitTest use. Selections by tap or menu go through SelectTab, which informs the callback; a
 * timer repaints the strip, and each paint advances the icon frames.
 */
#include "ui/tab_control.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/gdi.h"
#include "platform/ui/menu.h"
#include "ui/base_view.h"
#include "ui/layout_metrics.h"
#include "ui/memory_paint.h"
#include "ui/resource_manager.h"
#include "ui/view_core.h"
#include "resources/string_ids.h"

namespace ui {
namespace {

constexpr int kChatKey = 2, kAddOnKey = 3;
constexpr wnd::COLORREF kStripColour = 0xA7A6A7, kSkinKey = 0xB48654, kArrowKey = 0xDD00DD;
// Tab entries and page entries share the menu's command space: 2000 + i below 2255 - j.
constexpr size_t kMaxTabs = 250;

wnd::SIZE SizeOf(const ImageHolder* holder) {
    wnd::SIZE s;
    if (holder && holder->bitmap) wnd::GetBitmapSize(holder->bitmap, &s);
    return s;
}

}  // namespace

CTabControl::CTabControl(ITabControlCallback* cb) : callback(cb), goToMenu(wnd::CreatePopupMenu()) {
    tabWidth = int(40 * Scale());
}

CTabControl::~CTabControl() {
    // The window goes first, so that no late paint can use the brush or font deleted below.
    if (wnd::IsWindow(hwnd_)) wnd::DestroyWindow(hwnd_);
    wnd::DeleteObject(backgroundBrush);
    wnd::DeleteObject(font);
    wnd::DestroyMenu(goToMenu);
}

double CTabControl::Scale() const {
    CViewCore* core = CViewCore::Instance();
    return core ? core->metrics.scale : 1.0;
}

void CTabControl::MakeFont() {
    wnd::DeleteObject(font);
    CViewCore* core = CViewCore::Instance();
    const int unit = core ? core->metrics.tabUnit : 12;
    // Bold is used only up to scale 1.0; larger scales get the normal weight.
    font = wnd::CreateFont(unit, 0, Scale() <= 1.0 ? wnd::FW_BOLD : wnd::FW_NORMAL);
}

// Keeps the image pointers without copying, so the holders must outlive the strip. Both arrows
// share one picture, the left half for left and the right half for right, and the size of the
// active picture is used for the inactive one too.
bool CTabControl::CreateStrip(ImageHolder* sprite, ImageHolder* active, ImageHolder* inactive, wnd::HWND parent,
                              const wnd::RECT& rect) {
    tabSprite = sprite;
    arrowsActive = active;
    arrowsInactive = inactive;
    // The sizes are read before Create, because a WM_SIZE during creation runs ComputeLayout,
    // which needs arrowSize.
    spriteSize = SizeOf(sprite);
    arrowSize = SizeOf(active);
    if (!Create(u"VelmoWM_Tabs", parent, rect, u"", 0x56000000)) return false;
    backgroundBrush = wnd::CreateSolidBrush(kStripColour);
    MakeFont();
    timerId = wnd::SetTimer(hwnd_, kTabTimer, 500);
    ComputeLayout();
    return true;
}

// Inserts at the end of the page block, ahead of any tab entries. Page commands count downwards,
// so the third page gets kFirstPageCommand - 2.
void CTabControl::AddPage(const TabPageInfo& page) {
    wnd::InsertMenu(goToMenu, wnd::UINT(pages.size()), wnd::MF_BYPOSITION | wnd::MF_STRING,
                    kFirstPageCommand - wnd::UINT(pages.size()), page.caption);
    pages.push_back(page);
}

int CTabControl::PageOf(CBaseView* view) const {
    for (size_t j = 0; j < pages.size(); ++j)
        if (pages[j].view == view) return int(j);
    return -1;
}

int CTabControl::IndexOf(CBaseView* view) const {
    for (size_t i = 0; i < tabs.size(); ++i)
        if (tabs[i].view == view) return int(i);
    return -1;
}

bool CTabControl::HasTab(CBaseView* view) const { return IndexOf(view) >= 0; }

// Does nothing once kMaxTabs is reached, as further tab commands would run into those of the
// pages. The composed menu text is also written back into info for the caller.
void CTabControl::AddTab(TabPageInfo& info) {
    CScopedLock guard(lock);
    if (tabs.size() >= kMaxTabs) return;
    Tab tab;
    tab.caption = info.caption;
    tab.icon = info.icon;
    tab.sortKey = info.sortKey;
    // Attention wins over animation: its two frames mean icon on and icon off, while an animated
    // tab steps through the pictures of its icon. Any other tab has a single frame and does not
    // cycle.
    if (!info.attention && info.animated) {
        tab.frameCount = std::max(1, info.frameCount);
        tab.mayCycle = tab.cycling = true;
    } else {
        tab.frameCount = info.attention ? 2 : 1;
        tab.mayCycle = tab.cycling = info.attention;
    }
    tab.attention = info.attention;
    tab.view = info.view;
    // Equal keys keep their order of arrival: with keys 1, 2, 2, 3 a new 2 goes in at index 3.
    size_t index = 0;
    while (index < tabs.size() && tabs[index].sortKey <= tab.sortKey) ++index;
    // A tab inserted at or before the selected one pushes it up by one, so that current still
    // names the same tab.
    if (current >= 0 && int(index) <= current) ++current;
    // Makes the selected tab the last visible one: with four visible and current at 4, the first
    // shown is 1.
    if (current >= visibleCount) firstVisible = current - visibleCount + 1;
    CViewCore* core = CViewCore::Instance();
    // Peer and add-on names come from outside: they are put into the text, never used as a format.
    if (tab.sortKey == kChatKey && core)
        info.menuText = SubstituteText(core->skin.GetString(res::kTextChatWithS, true), info.menuText);
    else if (tab.sortKey == kAddOnKey && core)
        info.menuText = SubstituteText(core->skin.GetString(res::kTextSAddOn, true), info.caption);
    else
        info.menuText = info.caption;
    tab.menuText = info.menuText;
    // Tab entries at or above the new index move up by one, then the new entry goes in.
    const wnd::UINT command = kFirstTabCommand + wnd::UINT(index);
    const int count = wnd::GetMenuItemCount(goToMenu);
    int position = count;
    // Page entries come first in the menu, so the search starts behind them. Entries are changed
    // by position, because ids are briefly doubled here: one entry has already become 2002 while
    // the next still is 2002.
    for (int p = int(pages.size()); p < count; ++p) {
        const wnd::UINT id = wnd::GetMenuItemID(goToMenu, p);
        if (id >= command && id < kFirstTabCommand + kMaxTabs) {
            // The first entry that moves up marks the place of the new one; if none moves, it goes
            // to the end.
            if (position == count) position = p;
            wnd::MENUITEMINFO mii;
            mii.fMask = wnd::MIIM_ID;
            mii.wID = id + 1;
            wnd::SetMenuItemInfo(goToMenu, wnd::UINT(p), true, &mii);
        }
    }
    // A view that already has a page entry gets no second entry, but its tab still uses up a
    // command number.
    if (PageOf(tab.view) < 0)
        wnd::InsertMenu(goToMenu, wnd::UINT(position), wnd::MF_BYPOSITION | wnd::MF_STRING, command, tab.menuText);
    tabs.insert(tabs.begin() + long(index), std::move(tab));
    UpdateMenuState();
    ComputeLayout();
    if (hwnd_) wnd::InvalidateRect(hwnd_, nullptr, false);
}

void CTabControl::RemoveTab(CBaseView* view) {
    CScopedLock guard(lock);
    const int i = IndexOf(view);
    if (i < 0) return;
    const wnd::UINT command = kFirstTabCommand + wnd::UINT(i);
    // Deleted by command before the ids shift, while the number still belongs to this tab alone.
    // The page test mirrors AddTab, which inserted no entry for such a view.
    if (PageOf(view) < 0) wnd::DeleteMenu(goToMenu, command, wnd::MF_BYCOMMAND);
    const int count = wnd::GetMenuItemCount(goToMenu);
    for (int p = int(pages.size()); p < count; ++p) {
        const wnd::UINT id = wnd::GetMenuItemID(goToMenu, p);
        if (id > command && id < kFirstTabCommand + kMaxTabs + 1) {
            wnd::MENUITEMINFO mii;
            mii.fMask = wnd::MIIM_ID;
            mii.wID = id - 1;
            wnd::SetMenuItemInfo(goToMenu, wnd::UINT(p), true, &mii);
        }
    }
    tabs.erase(tabs.begin() + i);
    // Removing a tab before the selected one keeps the selection on the same view. Removing the
    // selected tab makes its left neighbour current without a callback, and removing a selected
    // tab 0 gives -1. A tab behind the selection leaves the greyed entry's index unchanged, so the
    // menu state needs no update.
    if (current >= i) {
        current -= 1;
        UpdateMenuState();
    }
    if (int(tabs.size()) >= visibleCount) firstVisible = 0;
    KeepCurrentVisible();
    ComputeLayout();
    if (hwnd_) wnd::InvalidateRect(hwnd_, nullptr, false);
}

void CTabControl::KeepCurrentVisible() {
    // The strip never shows a window of tabs that leaves out the selected one.
    const int count = int(tabs.size());
    // With six tabs and four visible the first may be at most 2, so no empty places appear at the
    // end; when all tabs fit it is 0.
    firstVisible = std::clamp(firstVisible, 0, std::max(0, count - visibleCount));
    if (current < 0) return;
    if (firstVisible > current)
        firstVisible = current;
    else if (current >= firstVisible + visibleCount)
        firstVisible = current - visibleCount + 1;
}

// Selects the tab of a view without calling OnTabSelected, unlike SelectTab. A view that has no
// tab but does have a page is handed to the callback to be shown.
void CTabControl::ActivatePage(CBaseView* view) {
    CScopedLock guard(lock);
    const int i = IndexOf(view);
    if (i >= 0) {
        // One strip window serves several views, so it moves into the frame of the view being
        // activated.
        if (hwnd_ && view && view->frameWindow) wnd::SetParent(hwnd_, view->frameWindow);
        if (current >= 0 && current < int(tabs.size())) tabs[size_t(current)].selected = false;
        current = i;
        tabs[size_t(i)].selected = true;
        UpdateMenuState();
        if (firstVisible > current)
            firstVisible = current;
        else if (current + 1 >= visibleCount)
            firstVisible = std::max(firstVisible, current - visibleCount + 1);
        ComputeLayout();
        if (hwnd_) wnd::InvalidateRect(hwnd_, nullptr, false);
        return;
    }
    const int page = PageOf(view);
    if (page >= 0 && callback) callback->OnTabShowPage(pages[size_t(page)]);
}

// The current tab and indexes out of range are ignored, so the callback hears only of real
// changes.
void CTabControl::SelectTab(int n) {
    if (n == current || n < 0 || n >= int(tabs.size())) return;
    if (current >= 0 && current < int(tabs.size())) tabs[size_t(current)].selected = false;
    current = n;
    tabs[size_t(n)].selected = true;
    UpdateMenuState();
    KeepCurrentVisible();
    ComputeLayout();
    // Read before the callback, which could add or remove tabs and so change what index n refers
    // to.
    CBaseView* view = tabs[size_t(n)].view;
    if (callback) callback->OnTabSelected(view);
    if (hwnd_) wnd::InvalidateRect(hwnd_, nullptr, false);
}

void CTabControl::SelectNextTab() {
    if (current + 1 >= int(tabs.size())) return;
    // Scrolls by just enough to make the next tab the last visible one: with four visible,
    // firstVisible 0 and current 3, it becomes 1 and tabs 1 to 4 are shown.
    if (current != 0 && current + 1 >= visibleCount + firstVisible) firstVisible = current - visibleCount + 2;
    SelectTab(current + 1);
}

// Restarts the cycling that DrawTab ends when it draws the tab as selected, unless the tab may not
// cycle.
void CTabControl::FlashTab(CBaseView* view) {
    const int i = IndexOf(view);
    if (i >= 0 && tabs[size_t(i)].mayCycle) tabs[size_t(i)].cycling = true;
}

// Cycle mode 0 leaves the permission to cycle as it is, 1 withdraws it and other values grant it.
// Granting does not start the cycling; FlashTab does that.
void CTabControl::SetTabIcon(CBaseView* view, ImageHolder* icon, int cycleMode) {
    const int i = IndexOf(view);
    if (i < 0) return;
    Tab& tab = tabs[size_t(i)];
    tab.icon = icon;
    if (cycleMode == 1)
        tab.mayCycle = false;
    else if (cycleMode != 0)
        tab.mayCycle = true;
    if (hwnd_) wnd::InvalidateRect(hwnd_, nullptr, false);
}

// Returns false for a command outside both ranges, so the caller can tell that it was not handled.
bool CTabControl::OnCommand(wnd::UINT command) {
    if (command >= kFirstTabCommand && command < kFirstTabCommand + tabs.size()) {
        SelectTab(int(command - kFirstTabCommand));
        return true;
    }
    // Page commands run downwards: with three pages, kFirstPageCommand and the two numbers below
    // it match. The subtraction that follows turns the command back into the page index.
    if (command <= kFirstPageCommand && command > kFirstPageCommand - pages.size()) {
        if (callback) callback->OnTabShowPage(pages[size_t(kFirstPageCommand - command)]);
        return true;
    }
    return false;
}

// Greys the entry of the view already shown. If that view has a page, the page entry is greyed and
// no tab entry is, since AddTab made none for it.
void CTabControl::UpdateMenuState() {
    CBaseView* currentView = current >= 0 && current < int(tabs.size()) ? tabs[size_t(current)].view : nullptr;
    bool pageGreyed = false;
    for (size_t j = 0; j < pages.size(); ++j) {
        const bool grey = currentView && pages[j].view == currentView;
        pageGreyed = pageGreyed || grey;
        wnd::EnableMenuItem(goToMenu, kFirstPageCommand - wnd::UINT(j),
                            wnd::MF_BYCOMMAND | (grey ? wnd::MF_GRAYED : wnd::MF_ENABLED));
    }
    for (size_t i = 0; i < tabs.size(); ++i) {
        const bool grey = int(i) == current && !pageGreyed;
        wnd::EnableMenuItem(goToMenu, kFirstTabCommand + wnd::UINT(i),
                            wnd::MF_BYCOMMAND | (grey ? wnd::MF_GRAYED : wnd::MF_ENABLED));
    }
}

void CTabControl::ComputeLayout() {
    tabWidth = int(40 * Scale());
    wnd::RECT client{};
    if (hwnd_) wnd::GetClientRect(hwnd_, &client);
    const int count = int(tabs.size());
    // With fewer tabs than fit, the selected one is three narrow widths wide; otherwise it takes
    // what the others leave. For a 240 pixel client, four visible tabs of 40 and a 20 pixel arrow
    // picture, that is 120, or 100 once a fifth tab brings up the arrows.
    if (count < visibleCount) {
        selectedWidth = 3 * tabWidth;
    } else {
        selectedWidth = client.Width() - (visibleCount - 1) * tabWidth;
        if (count > visibleCount) selectedWidth -= arrowSize.cx;
    }
}

void CTabControl::Relayout() {
    if (!wnd::IsWindow(hwnd_)) return;
    MakeFont();
    CViewCore* core = CViewCore::Instance();
    if (core) {
        const wnd::RECT& r = core->metrics.tabStrip;
        wnd::MoveWindow(hwnd_, r.left, r.top, r.Width(), r.Height(), true);
    }
    // Needed even if the move keeps the size and brings no WM_SIZE, because the scale may have
    // changed.
    ComputeLayout();
}

// Returns a tab index or one of the kPressed values. The walk over the tabs must use the same
// start and widths as Paint, or taps would land on a neighbouring tab.
int CTabControl::HitTest(int x) const {
    const int count = int(tabs.size());
    const bool arrows = count > visibleCount;
    const int half = arrowSize.cx / 2;
    wnd::RECT client{};
    wnd::GetClientRect(hwnd_, &client);
    if (arrows && firstVisible > 0 && x < half) return kPressedLeftArrow;
    if (arrows && x >= client.right - half)
        return firstVisible + visibleCount < count ? kPressedRightArrow : kPressedNone;
    int left = arrows ? half : 0;
    for (int i = firstVisible; i < std::min(count, firstVisible + visibleCount); ++i) {
        const int w = i == current ? selectedWidth : tabWidth;
        if (x >= left && x < left + w) return i;
        left += w;
    }
    return kPressedNone;
}

void CTabControl::DrawTab(wnd::HDC dc, int index, const wnd::RECT& r, bool last) {
    Tab& tab = tabs[size_t(index)];
    const int rs = std::max(1, int(std::lround(Scale())));
    const int w = spriteSize.cx, h = spriteSize.cy;
    const bool selected = index == current;
    const wnd::COLORREF key = (index >= current && current >= 0 && !last) ? kStripColour : kSkinKey;
    if (tabSprite && tabSprite->bitmap && w > 0) {
        // The lowest rows of the sprite when it is higher than the tab.
        const int sy = h > r.Height() ? h - r.Height() : 0;
        const int sb = sy + std::min(h, int(r.Height()));
        const wnd::HBITMAP sprite = tabSprite->bitmap;
        // Columns x0..x1 of the sprite's band over `to`; a cut sprite keeps its top edge: its top rows
        // go over the band's first rows.
        const auto part = [&](const wnd::RECT& to, int x0, int x1) {
            DrawBitmapPart(dc, to, sprite, wnd::RECT{x0, sy, x1, sb}, key, true);
            if (sy > 0)
                DrawBitmapPart(dc, wnd::RECT{to.left, to.top, to.right, to.top + std::min(rs, int(to.Height()))},
                               sprite, wnd::RECT{x0, 0, x1, std::min(rs, h)}, key, true);
        };
        // The sprite's bottom-left pixel carries the colour of the strip's bottom line.
        const auto cornerPixel = [&](const wnd::RECT& to) {
            if (to.right > to.left) DrawBitmapPart(dc, to, sprite, wnd::RECT{0, h - 1, 1, h});
        };
        const bool low = h < 40;
        if (selected) {
            // The right end of the selected tab is drawn separately, with equal source and target
            // widths, so that its shape is not stretched along with the body.
            const int cap = 10 * rs;
            part(wnd::RECT{r.left, r.top, r.right - cap, r.bottom}, w / 4, w - cap);
            part(wnd::RECT{r.right - cap, r.top, r.right, r.bottom}, w - cap, w);
            if (low && !last) cornerPixel(wnd::RECT{r.right - 1, r.bottom - 2, r.right, r.bottom - 1});
        } else if (current >= 0 && index > current) {
            // Each kind of tab takes its own columns of the sprite. With a width of 120 and rs 1,
            // tabs after the selected one use 1 to 30, the selected one 30 to 120, and the others
            // 0 to 20.
            part(r, rs, w / 4);
            if (low) cornerPixel(wnd::RECT{r.left, r.bottom - 2, last ? r.right - 3 : r.right + 2, r.bottom - 1});
        } else {
            part(r, 0, std::max(1, w / 4 - 10 * rs));
            if (low) cornerPixel(wnd::RECT{r.left, r.bottom - 2, r.right + 2, r.bottom - 1});
        }
    }
    // The icon: 15 x 11 scaled, centred in a square box of the tab's height.
    const double s = Scale();
    const int iw = int(15 * s), ih = int(11 * s);
    const int box = r.Height() - 4;
    // The selected tab has its icon at the left to leave room for the caption; narrow tabs centre
    // it.
    const int boxLeft = selected ? r.left + 5 : r.left + (r.Width() - box) / 2;
    ImageHolder* icon = tab.icon;
    CViewCore* core = CViewCore::Instance();
    if ((!icon || !icon->bitmap) && core) icon = core->skin.GetTabIcon(nullptr, 1);
    const int frames = std::max(1, tab.frameCount);
    bool drawIcon = true;
    int frame = 0;
    // An attention tab shows its icon only while the counter is 1, so with two frames it blinks on
    // every other paint.
    if (tab.attention)
        drawIcon = tab.frameCounter == 1;
    else if (tab.cycling)
        frame = tab.frameCounter % frames;
    if (icon && icon->bitmap && drawIcon) {
        const wnd::SIZE is = SizeOf(icon);
        // Animated icons hold their frames side by side: 60 pixels with four frames gives 15 each.
        // An attention icon is one whole picture, so its width is not divided.
        const int fw = std::max(1, tab.attention ? int(is.cx) : int(is.cx) / frames);
        const int ix = boxLeft + (box - iw) / 2, iy = r.top + 2 + (box - ih) / 2;
        DrawBitmapPart(dc, wnd::RECT{ix, iy, ix + iw, iy + ih}, icon->bitmap,
                       wnd::RECT{frame * fw, 0, frame * fw + fw, is.cy}, kSkinKey, true);
    }
    // Advances with every paint, not only those of the timer, so other repaints move the animation
    // on as well.
    tab.frameCounter = (tab.frameCounter + 1) % frames;
    if (selected) {
        // Once the tab has been drawn as selected its animation ends until FlashTab; attention
        // blinking goes on.
        if (!tab.attention) tab.cycling = false;
        wnd::RECT text{boxLeft + box + 4, r.top, r.right - 2, r.bottom};
        const int saved = wnd::SaveDC(dc);
        wnd::SelectObject(dc, font);
        wnd::SetBkMode(dc, wnd::TRANSPARENT);
        wnd::SetTextColor(dc, 0);
        wnd::DrawText(dc, tab.caption, &text,
                      wnd::DT_SINGLELINE | wnd::DT_VCENTER | wnd::DT_END_ELLIPSIS | wnd::DT_NOPREFIX);
        wnd::RestoreDC(dc, saved);
    }
}

void CTabControl::Paint() {
    CMemoryPaint paint(hwnd_);
    const wnd::HDC dc = paint.dc();
    const wnd::RECT& client = paint.client();
    wnd::FillRect(dc, &client, backgroundBrush);
    const int count = int(tabs.size());
    const bool arrows = count > visibleCount;
    const int half = arrowSize.cx / 2;
    auto drawArrow = [&](bool right, bool activeArrow) {
        ImageHolder* img = activeArrow ? arrowsActive : arrowsInactive;
        if (!img) return;
        const int x = right ? client.right - half : 0;
        DrawBitmapPart(dc, wnd::RECT{x, 0, x + half, client.bottom}, img->bitmap,
                       wnd::RECT{right ? half : 0, 0, (right ? half : 0) + half, arrowSize.cy}, kArrowKey, true);
    };
    if (arrows) drawArrow(false, current > 0);
    int left = arrows ? half : 0;
    const int end = std::min(count, firstVisible + visibleCount);
    for (int i = firstVisible; i < end; ++i) {
        const int w = i == current ? selectedWidth : tabWidth;
        DrawTab(dc, i, wnd::RECT{left, 0, left + w, client.bottom}, i == end - 1);
        left += w;
    }
    wnd::RECT top{0, 0, client.right, 1};
    wnd::FillRect(dc, &top, static_cast<wnd::HBRUSH>(wnd::GetStockObject(wnd::BLACK_BRUSH)));
    // Drawn after the tabs, so that it covers the bottom line that a tab may draw two pixels past
    // its right edge.
    if (arrows) drawArrow(true, current + 1 < count);
}

wnd::LRESULT CTabControl::HandleMessage(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) {
    switch (msg) {
    case wnd::WM_PAINT: Paint(); return 0;
    case wnd::WM_ERASEBKGND: return 1;
    case wnd::WM_SIZE: ComputeLayout(); return 0;
    case wnd::WM_TIMER:
        if (wParam == kTabTimer) {
            // This repaint is what drives the icon frames; UpdateWindow makes it happen at once
            // instead of waiting for an idle queue.
            wnd::InvalidateRect(hwnd_, nullptr, false);
            wnd::UpdateWindow(hwnd_);
        }
        return 0;
    case wnd::WM_LBUTTONDOWN: pressedTarget = HitTest(wnd::GET_X_LPARAM(lParam)); return 0;
    case wnd::WM_LBUTTONUP: {
        const int target = HitTest(wnd::GET_X_LPARAM(lParam));
        const int pressed = pressedTarget;
        pressedTarget = kPressedNone;
        // A tap counts only if press and release hit the same target, so sliding off before
        // lifting cancels it.
        if (target != pressed || target == kPressedNone) return 0;
        if (target == kPressedLeftArrow) {
            // The arrows move the selection by one tab, not just the visible range; the range is
            // moved first if the previous tab lies to the left of it.
            if (current > 0) {
                if (firstVisible > current - 1) firstVisible = current - 1;
                SelectTab(current - 1);
            }
        } else if (target == kPressedRightArrow) {
            SelectNextTab();
        } else {
            SelectTab(target);
        }
        // Tested again because the callback run by SelectTab may have destroyed the window.
        if (wnd::IsWindow(hwnd_)) wnd::InvalidateRect(hwnd_, nullptr, false);
        return 0;
    }
    default: return DefaultHandle(msg, wParam, lParam);
    }
}

}  // namespace ui
