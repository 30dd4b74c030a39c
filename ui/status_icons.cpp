/*
 * Keeps the connection, network and service icons in step with the connection state, and draws a
 * title that scrolls when it is too long. ShowOnline and ShowOffline set the online flag, from
 * which Relayout picks the connection icon's rectangle and decides whether to place the network
 * icon. In the header, Measure resets the scrolling and decides whether it is needed, two timers
 * take turns to pause and step the offset, and Paint draws the text at that offset.
 */
#include "ui/status_icons.h"

#include "platform/ui/gdi.h"
#include "ui/layout_metrics.h"
#include "ui/memory_paint.h"
#include "ui/resource_manager.h"
#include "ui/view_core.h"

namespace ui {
namespace {

constexpr int kOfflineSlot = 0, kOnlineSlot = 1, kConnectingSlot = 3, kStripSlot = 4, kCellularSlot = 11,
              kWifiSlot = 12, kWiMaxSlot = 13;

CViewCore& Core() { return *CViewCore::Instance(); }
ImageHolder* Slot(int slot) { return Core().skin.Image(slot); }

}  // namespace

// Kinds 3 to 6 share the Wi-Fi icon, and any value without a case of its own, including 0 and
// negative ones, falls back to the cellular icon.
int NetworkIconSlot(int bearerKind) {
    if (bearerKind == 7) return -1;
    if (bearerKind >= 3 && bearerKind <= 6) return kWifiSlot;
    if (bearerKind == 8) return kWiMaxSlot;
    return kCellularSlot;
}

bool CStatusIcons::Create(wnd::HWND parent) {
    const CLayoutMetrics& m = Core().metrics;
    // The empty rectangle keeps this icon out of sight until ShowOnline gives it a place.
    bool ok = networkIcon.Create(Slot(kWifiSlot), parent, wnd::RECT{});
    networkIcon.timerInterval = 500;
    // The call stands before "&& ok" so that each icon is still created after an earlier one has
    // failed; the result only reports the failure.
    ok = serviceStrip.Create(Slot(kStripSlot), parent, m.serviceStrip) && ok;
    serviceStrip.cellCount = int(Core().skin.serviceList.size());
    serviceStrip.transparentColour = 0xFFFFFF;
    serviceStrip.alignRight = true;
    ok = connectionIcon.Create(Slot(kOfflineSlot), parent, m.connectionIconOffline) && ok;
    connectionIcon.transparentColour = 0xFFFFFF;
    ShowOffline();
    return ok;
}

void CStatusIcons::ShowOnline() {
    const CLayoutMetrics& m = Core().metrics;
    online = true;
    // The connecting animation may still be running and has to stop before the still image is set.
    connectionIcon.StopAnimation();
    connectionIcon.SetImageAndRect(Slot(kOnlineSlot), m.connectionIcon);
    serviceStrip.cellCount = int(Core().skin.serviceList.size());
    serviceStrip.SetImage(Slot(kStripSlot));
    // With slot -1 the network icon is left as it was, which after ShowOffline means an empty
    // rectangle.
    const int slot = NetworkIconSlot(Core().bearerKind);
    if (slot >= 0) networkIcon.SetImageAndRect(Slot(slot), m.networkIcon);
}

void CStatusIcons::ShowOffline() {
    const CLayoutMetrics& m = Core().metrics;
    online = false;
    connectionIcon.StopAnimation();
    connectionIcon.SetImageAndRect(Slot(kOfflineSlot), m.connectionIconOffline);
    // Always hidden offline: a Wi-Fi icon shown while online would otherwise stay up.
    networkIcon.SetImageAndRect(Slot(kWifiSlot), wnd::RECT{});
}

// Leaves the online flag alone. After ShowOffline, a Relayout during the animation therefore keeps
// the icon at the offline rectangle used here.
void CStatusIcons::ShowConnecting() {
    connectionIcon.SetImageAndRect(Slot(kConnectingSlot), Core().metrics.connectionIconOffline);
    connectionIcon.StartAnimation(4, 500);
    connectionIcon.SetImage(Slot(kConnectingSlot));
}

// A negative kind removes the mark.
void CStatusIcons::MarkService(int serviceKind) {
    serviceStrip.markedCell = serviceKind < 0 ? -1 : Core().skin.FindServiceInStrip(serviceKind);
    wnd::RedrawWindow(serviceStrip.Handle(), nullptr, nullptr, wnd::RDW_INVALIDATE | wnd::RDW_UPDATENOW);
}

void CStatusIcons::Relayout() {
    const CLayoutMetrics& m = Core().metrics;
    // On a screen that is not tall enough the row is hidden. The network icon is skipped when
    // offline, since ShowOffline has already given it an empty rectangle.
    const int show = m.IsTallEnough() ? wnd::SW_SHOW : wnd::SW_HIDE;
    auto place = [](CIconAnimation& icon, const wnd::RECT& r) {
        wnd::MoveWindow(icon.Handle(), r.left, r.top, r.Width(), r.Height(), true);
    };
    if (online) {
        place(networkIcon, m.networkIcon);
        wnd::ShowWindow(networkIcon.Handle(), show);
        place(connectionIcon, m.connectionIcon);
    } else {
        place(connectionIcon, m.connectionIconOffline);
    }
    wnd::ShowWindow(connectionIcon.Handle(), show);
    place(serviceStrip, m.serviceStrip);
    wnd::ShowWindow(serviceStrip.Handle(), show);
}

CMCHeader::CMCHeader(WStringView textIn) : text(textIn) {}

bool CMCHeader::CreateHeader(wnd::HWND parent, const wnd::RECT& rect) {
    return Create(u"VelmoWM_Header", parent, rect, u"", wnd::WS_CHILD | wnd::WS_VISIBLE) != nullptr;
}

void CMCHeader::SetText(WStringView newText) {
    // The same text again must not restart a title that is already scrolling.
    if (newText == text) return;
    text = WString(newText);
    // Before the window exists only the text is stored; WM_CREATE measures it later.
    if (hwnd_) {
        Measure();
        wnd::InvalidateRect(hwnd_, nullptr, false);
    }
}

// Puts the title back at rest with both timers stopped, then starts the pause timer only if the
// text is too wide.
void CMCHeader::Measure() {
    offset = 0;
    wnd::KillTimer(hwnd_, kHeaderStepTimer);
    wnd::KillTimer(hwnd_, kHeaderPauseTimer);
    if (!marqueeEnabled) return;
    wnd::HDC dc = wnd::GetDC(hwnd_);
    if (font) wnd::SelectObject(dc, font);
    wnd::GetTextExtentPoint32(dc, text, &textSize);
    wnd::ReleaseDC(hwnd_, dc);
    wnd::RECT client;
    wnd::GetClientRect(hwnd_, &client);
    // The text is drawn from an indent of a tenth of the width, so only nine tenths are free. In a
    // 200 pixel header a 190 pixel text exceeds 180 and scrolls; textSize.cx becomes 210, indent
    // included, which is the shift that takes it fully out at the left.
    if (textSize.cx > client.Width() * 9 / 10) {
        textSize.cx += client.Width() / 10;
        wnd::SetTimer(hwnd_, kHeaderPauseTimer, 1000);
    }
}

void CMCHeader::Paint() {
    CMemoryPaint paint(hwnd_);
    const wnd::HDC dc = paint.dc();
    const wnd::RECT& client = paint.client();
    wnd::FillRect(dc, &client, static_cast<wnd::HBRUSH>(wnd::GetStockObject(wnd::WHITE_BRUSH)));
    wnd::RECT rule{0, client.bottom - 1, client.right, client.bottom};
    wnd::FillRect(dc, &rule, static_cast<wnd::HBRUSH>(wnd::GetStockObject(wnd::BLACK_BRUSH)));
    if (font) wnd::SelectObject(dc, font);
    wnd::SetBkMode(dc, wnd::TRANSPARENT);
    wnd::SetTextColor(dc, kHeaderTextColour);
    wnd::SIZE size;
    // Measured afresh, because textSize may include the added indent and is not filled when the
    // marquee is off.
    wnd::GetTextExtentPoint32(dc, text, &size);
    wnd::RECT line{client.Width() / 10 + offset, (client.Height() - size.cy) / 2, client.right + size.cx,
                   client.bottom};
    wnd::DrawText(dc, text, &line, wnd::DT_SINGLELINE | wnd::DT_NOPREFIX | wnd::DT_NOCLIP);
}

wnd::LRESULT CMCHeader::HandleMessage(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) {
    switch (msg) {
    case wnd::WM_CREATE:
    case wnd::WM_SIZE:
        if (CViewCore* core = CViewCore::Instance()) font = core->metrics.fonts[2].font;
        Measure();
        return 0;
    case wnd::WM_PAINT: Paint(); return 0;
    // Paint fills the whole client area itself, so a separate erase would only flicker.
    case wnd::WM_ERASEBKGND: return 1;
    case wnd::WM_SHOWWINDOW:
        if (wParam) {
            Measure();
        } else {
            offset = 0;
            wnd::KillTimer(hwnd_, kHeaderStepTimer);
            wnd::KillTimer(hwnd_, kHeaderPauseTimer);
        }
        return 0;
    case wnd::WM_TIMER:
        if (wParam == kHeaderPauseTimer) {
            wnd::KillTimer(hwnd_, kHeaderPauseTimer);
            wnd::SetTimer(hwnd_, kHeaderStepTimer, 20);
        } else if (wParam == kHeaderStepTimer) {
            const int before = offset;
            offset -= 1;
            // Only a title coming back in from the right passes from 1 to 0, its resting place,
            // and pauses there. The first step after a pause goes from 0 to -1 and so does not
            // pause again.
            if (before == 1) {
                wnd::KillTimer(hwnd_, kHeaderStepTimer);
                wnd::SetTimer(hwnd_, kHeaderPauseTimer, 1000);
            } else if (offset < -textSize.cx) {
                wnd::RECT client;
                wnd::GetClientRect(hwnd_, &client);
                // Re-enters from beyond the right edge: in a 200 pixel header the offset becomes
                // 200 and the text starts at 220.
                offset = client.Width();
            }
            wnd::InvalidateRect(hwnd_, nullptr, false);
        }
        return 0;
    default: return DefaultHandle(msg, wParam, lParam);
    }
}

}  // namespace ui
