/*
 * Lists the Wi-Fi networks of a scan and hands the chosen one to target. OnShow starts a timer;
 * when it fires, Refresh turns the scanned networks into rows through MakeWLANRow, adds their
 * pictures and gives them to the list, which paints from its own locked copy. The soft key, Return
 * or an activated item leads to Connect, which builds a fresh entry from the selected row. OnHide
 * drops the rows and the timer, so each showing starts empty.
 */
#include "connection/views/wlan_search_view.h"

#include <algorithm>

#include "connection/views/entry_icon.h"
#include "connection/views/soft_keys.h"
#include "foundation/strings.h"
#include "platform/ui/gdi.h"
#include "platform/ui/menu.h"
#include "ui/layout_metrics.h"
#include "ui/memory_paint.h"
#include "ui/resource_manager.h"
#include "ui/status_icons.h"
#include "ui/view_core.h"
#include "resources/string_ids.h"

namespace connviews {
namespace {

constexpr uint32_t kEntryBar = 507;
constexpr wnd::UINT kCmdConnect = 116, kCmdBack = 106;
constexpr int kSlotSecured = 75, kSlotOpen = 76, kSlotWeak = 77, kSlotMedium = 78, kSlotStrong = 79;
constexpr wnd::COLORREF kNameColour = 0x6C0A07;  // red 7, green 10, blue 108
constexpr wnd::COLORREF kWhite = 0xFFFFFF;
constexpr int kNameFont = 5;

ui::CViewCore& Core() { return *ui::CViewCore::Instance(); }
WString Text(uint32_t id) { return Core().skin.GetString(id, true); }

// The structure can live on the stack because SendMessage returns after the bar has handled it.
void SetButtonText(wnd::HWND bar, wnd::UINT command, uint32_t textId) {
    wnd::TBBUTTONINFO info;
    info.dwMask = wnd::TBIF_TEXT;
    info.text = Text(textId);
    wnd::SendMessage(bar, wnd::TB_SETBUTTONINFO, command, reinterpret_cast<wnd::LPARAM>(&info));
}

// Draws a skin image centred in square, white keyed out.
void DrawCentred(wnd::HDC dc, int slot, const wnd::RECT& square) {
    const ui::ImageHolder* image = Core().skin.Image(slot);
    if (!image || !image->bitmap) return;
    const wnd::SIZE size = Core().skin.ImageSize(slot);
    // Each side is limited to the square, so a larger image is drawn whole into a smaller target.
    // A 16-pixel image in a square from 100 to 120 starts at (100 + 120 - 16) / 2 = 102.
    const int w = std::min<int>(size.cx, square.right - square.left),
              h = std::min<int>(size.cy, square.bottom - square.top);
    const int x = (square.left + square.right - w) / 2, y = (square.top + square.bottom - h) / 2;
    ui::DrawBitmapPart(dc, wnd::RECT{x, y, x + w, y + h}, image->bitmap, wnd::RECT{0, 0, size.cx, size.cy}, kWhite,
                       true);
}

}  // namespace

// Fills what follows from the network alone; icon and iconColour keep their defaults until Refresh
// sets them.
TWLANRow MakeWLANRow(const TWLANNetwork& network) {
    TWLANRow row;
    row.ssid = network.entry.ssid;
    row.type = network.entry.kind;
    row.providerId = network.entry.providerId;
    // Either value is enough: authentication 0 with cipher 1 still counts as secured.
    row.secured = network.authentication != 0 || network.cipher != 0;
    row.securitySlot = row.secured ? kSlotSecured : kSlotOpen;
    const int q = network.quality;
    // Up to 33 is weak, 34 to 66 medium, 67 to 100 strong. Anything above 100 gives -1, and
    // PaintItem then draws no signal picture.
    row.signalSlot = q <= 33 ? kSlotWeak : q <= 66 ? kSlotMedium : q <= 100 ? kSlotStrong : -1;
    return row;
}

void CWLANListView::SetRows(std::vector<TWLANRow> rows) {
    size_t count;
    {
        std::lock_guard<std::mutex> guard(lock_);
        rows_ = std::move(rows);
        count = rows_.size();
    }
    // Called after the lock is released: a repaint from inside this call would enter PaintItem,
    // which takes the same non-recursive mutex.
    SetItemCount(static_cast<int>(count));
}

// Returns a copy, so callers can read the rows without holding the lock.
std::vector<TWLANRow> CWLANListView::Rows() const {
    std::lock_guard<std::mutex> guard(lock_);
    return rows_;
}

void CWLANListView::PaintItem(wnd::HDC dc, const wnd::DRAWITEMSTRUCT& item) {
    const bool selected = item.itemState & wnd::ODS_SELECTED;
    // The background is filled before the range check, so an item without a row still gets painted
    // over.
    wnd::FillRect(dc, &item.rcItem, selected ? selectionBrush : backgroundBrush);
    std::lock_guard<std::mutex> guard(lock_);
    // The control can ask for an item that is gone, since the rows are replaced before the item
    // count is updated.
    if (item.itemID >= rows_.size()) return;
    const TWLANRow& row = rows_[item.itemID];
    const wnd::RECT& r = item.rcItem;
    const int square = r.bottom - r.top;
    // One square on the left is for the entry picture and two on the right for signal and
    // security. In a row 200 wide and 20 high the text runs from 24 to 160, the signal from 160
    // and the security from 180.
    wnd::RECT text{r.left + square + 4, r.top, r.right - 2 * square, r.bottom};
    wnd::HGDIOBJ old = wnd::SelectObject(dc, Core().metrics.fonts[kNameFont].font);
    wnd::SetTextColor(dc, kNameColour);
    wnd::SetBkMode(dc, wnd::TRANSPARENT);
    wnd::DrawText(dc, AnsiToWide(row.ssid), &text, wnd::DT_SINGLELINE | wnd::DT_VCENTER | wnd::DT_END_ELLIPSIS);
    wnd::SelectObject(dc, old);
    DrawEntryIcon(dc, row.icon, row.iconColour, wnd::RECT{r.left, r.top, r.left + square, r.bottom});
    if (row.signalSlot >= 0)
        DrawCentred(dc, row.signalSlot, wnd::RECT{r.right - 2 * square, r.top, r.right - square, r.bottom});
    DrawCentred(dc, row.securitySlot, wnd::RECT{r.right - square, r.top, r.right, r.bottom});
}

CWLANSearchView::CWLANSearchView(IWLANSearchSources& sources) : sources_(sources) {}

bool CWLANSearchView::Create() {
    if (!CreateFrame() || !CreateScreenBar(*this, kEntryBar)) return false;
    const ui::CLayoutMetrics& m = Core().metrics;
    auto* header = new ui::CMCHeader(Text(res::kTextAvailableWLANNetworks));
    if (!header->CreateHeader(Handle(), m.header)) return false;
    header_ = header->Handle();
    // The view passes itself as the list's event receiver, so an activated item comes back as
    // OnItemActivate and connects.
    list = new CWLANListView(this);
    const wnd::RECT& r = m.connectionList;
    return list->Create(Handle(), r.left, r.top, r.right, r.bottom, Text(res::kTextNoItems));
}

// MoveWindow wants width and height, hence the differences of the edges. The checks let a relayout
// pass before Create has built the windows.
void CWLANSearchView::OnRelayout() {
    const ui::CLayoutMetrics& m = Core().metrics;
    const wnd::RECT& r = m.connectionList;
    if (list) wnd::MoveWindow(list->Handle(), r.left, r.top, r.right - r.left, r.bottom - r.top, true);
    if (header_)
        wnd::MoveWindow(header_, m.header.left, m.header.top, m.header.right - m.header.left,
                        m.header.bottom - m.header.top, true);
}

void CWLANSearchView::OnShow(bool, bool) {
    // Setting a timer under the same id replaces a pending one, so showing the view again restarts
    // the delay rather than adding a second refresh.
    wnd::SetTimer(Handle(), kRefreshTimer, kRefreshDelayMs);
    SetButtonText(menuBar, kCmdConnect, res::kTextConnect);
    SetButtonText(menuBar, kCmdBack, res::kTextBack);
}

void CWLANSearchView::OnHide() {
    // Without this the next showing would offer old networks until its refresh. Killing the timer
    // means that a screen left within the delay never reads the scan.
    if (list) list->SetRows({});
    wnd::KillTimer(Handle(), kRefreshTimer);
}

void CWLANSearchView::OnRefreshTimer() {
    Refresh();
    // Windows timers repeat, so this is what limits the screen to one refresh per showing.
    wnd::KillTimer(Handle(), kRefreshTimer);
    sources_.EndWait();
    // Comes last, so the wait has ended before the message appears.
    if (!sources_.IsWiFiPowerOn()) sources_.ShowInfo(res::kTextWiFiFailedToActivate);
}

void CWLANSearchView::Refresh() {
    // With the radio off the list is left as it is, which after OnHide is empty.
    if (!list || !sources_.IsWiFiPowerOn()) return;
    std::vector<TWLANRow> rows;
    for (const TWLANNetwork& network : sources_.ScannedNetworks()) {
        rows.push_back(MakeWLANRow(network));
        // The row is already in the vector, so EntryIcon writes the transparent colour straight
        // into it. The returned picture is borrowed, not owned.
        rows.back().icon = sources_.EntryIcon(network.entry, rows.back().iconColour);
    }
    list->SetRows(std::move(rows));
    // Selects the first row if none is selected, so that Connect works at once; an existing
    // selection stays.
    if (list->GetItemCount() > 0 && list->GetSelection() < 0) list->SetSelection(0);
}

void CWLANSearchView::Connect() {
    if (!list) return;
    const int at = list->GetSelection();
    const std::vector<TWLANRow> rows = list->Rows();
    // The selection and the rows are read separately, so the index is checked against this copy.
    // No selection (-1) or an empty list ends here.
    if (at < 0 || static_cast<size_t>(at) >= rows.size()) return;
    TConnectionEntry entry;
    entry.name = AnsiToWide(rows[static_cast<size_t>(at)].ssid);
    entry.kind = rows[static_cast<size_t>(at)].type;
    entry.ssid = rows[static_cast<size_t>(at)].ssid;
    // The row's own provider is not passed on: a merged row with provider 77 is handed over with
    // its SSID and kind but kNoProvider.
    entry.providerId = kNoProvider;
    if (target) target->OnConnectionChosen(entry);
}

void CWLANSearchView::Back() {
    if (previousView) Core().SetActiveView(previousView);
}

int CWLANSearchView::OnKey(wnd::UINT vk, bool keyDown) {
    // Acts on the press alone, so a release does not move or connect a second time. The result is
    // 1 for a used key and 0 for one left to others.
    if (!keyDown || !list) return 0;
    if (vk == wnd::VK_DOWN)
        list->SelectNext();
    else if (vk == wnd::VK_UP)
        list->SelectPrevious();
    else if (vk == wnd::VK_RETURN)
        Connect();
    else
        return 0;
    return 1;
}

wnd::LRESULT CWLANSearchView::HandleMessage(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) {
    if (msg == wnd::WM_TIMER && wParam == kRefreshTimer) {
        OnRefreshTimer();
        return 0;
    }
    if (msg == wnd::WM_COMMAND) {
        if (wnd::LOWORD(wParam) == kCmdConnect)
            Connect();
        else if (wnd::LOWORD(wParam) == kCmdBack)
            Back();
        return 0;
    }
    if (msg == wnd::WM_HOTKEY && wnd::HIWORD(lParam) == wnd::VK_TBACK) {
        // The low word holds the modifiers, the high word the key. Back leaves on release; the
        // press is swallowed too, so the base class sees neither.
        if (wnd::LOWORD(lParam) & wnd::MOD_KEYUP) Back();
        return 0;
    }
    return CBaseView::HandleMessage(msg, wParam, lParam);
}

}  // namespace connviews
