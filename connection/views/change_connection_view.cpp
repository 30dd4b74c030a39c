/*
 * Builds the screen on which the user picks a connection and passes the pick to the result target.
 * Create makes the window, header and list once; each OnShow then gathers the entries anew and
 * builds one row per entry, so a list index is also an index into entries_. The soft keys, the
 * hardware keys and activating a row end in Connect or Cancel. Create must have succeeded before
 * the view is shown, because OnShow uses the list unchecked.
 */
#include "connection/views/change_connection_view.h"

#include "connection/views/soft_keys.h"
#include "platform/ui/menu.h"
#include "ui/layout_metrics.h"
#include "ui/resource_manager.h"
#include "ui/status_icons.h"
#include "ui/view_core.h"
#include "resources/string_ids.h"

namespace connviews {
namespace {

constexpr uint32_t kEntryBar = 507;
constexpr wnd::UINT kCmdConnect = 116, kCmdCancelChoice = 106;
constexpr int kStateIdle = 2;

ui::CViewCore& Core() { return *ui::CViewCore::Instance(); }
WString Text(uint32_t id) { return Core().skin.GetString(id, true); }

}  // namespace

CChangeConnectionView::CChangeConnectionView(IChoiceSources& sources) : sources_(sources) {}

bool CChangeConnectionView::Create() {
    if (!CreateFrame() || !CreateScreenBar(*this, kEntryBar)) return false;
    wnd::TBBUTTONINFO info;
    // Limits the change to the button's text; its other settings stay as the menu bar defined
    // them.
    info.dwMask = wnd::TBIF_TEXT;
    info.text = Text(res::kTextConnect);
    wnd::SendMessage(menuBar, wnd::TB_SETBUTTONINFO, kCmdConnect, reinterpret_cast<wnd::LPARAM>(&info));
    const ui::CLayoutMetrics& m = Core().metrics;
    auto* header = new ui::CMCHeader(Text(res::kTextPleaseSelectConnection));
    if (!header->CreateHeader(Handle(), m.header)) return false;
    header_ = header->Handle();
    list = new CGroupListView(this);
    // An index into the layout's font table, which PaintItem uses to choose the font for the row
    // text.
    list->font = 5;
    const wnd::RECT& r = m.connectionList;
    if (!list->Create(Handle(), r.left, r.top, r.right, r.bottom, Text(res::kTextNoItems))) return false;
    // An id of its own, so the row-height question reaches the list and not the header.
    wnd::SetWindowLong(list->Handle(), wnd::GWL_ID, kListId);
    wnd::SendMessage(list->Handle(), wnd::WM_SETFONT, wnd::SendMessage(list->Handle(), wnd::WM_GETFONT), 0);
    return true;
}

void CChangeConnectionView::OnRelayout() {
    const wnd::RECT& r = Core().metrics.connectionList;
    // MoveWindow wants a width and a height, while the rectangle holds edges, hence the
    // subtractions. The list is null until Create has made it.
    if (list) wnd::MoveWindow(list->Handle(), r.left, r.top, r.right - r.left, r.bottom - r.top, true);
}

void CChangeConnectionView::OnShow(bool, bool) {
    sources_.ShowWait(res::kTextLoadingConnectionsList);
    entries_.clear();
    // The search entry has to come first, because Connect recognises it by position 0.
    if (sources_.HasWiFiDevice()) entries_.push_back({Text(res::kTextSearchForWLAN), ENTRY_WIFI, "", kNoProvider, {}});
    if (sources_.IsActiveSyncConnected())
        entries_.push_back({Text(res::kTextActiveSync), ENTRY_ACTIVESYNC, "", kNoProvider, {}});
    if (sources_.IsWiMAXManagerPresent())
        entries_.push_back({Text(res::kTextWiMAXConnection), ENTRY_WIMAX, "", kNoProvider, {}});
    for (auto& e : sources_.AvailableWiFiEntries()) entries_.push_back(e);
    for (auto& e : sources_.CellularAccessPoints()) entries_.push_back(e);
    sources_.EndWait();
    list->rows.clear();
    for (const auto& e : entries_) {
        TGroupRow row{e.name, int32_t(e.kind), e.providerId};
        // The icon call also fills in the row's transparent colour, so it runs before the row is
        // copied into the list.
        row.icon = sources_.EntryIcon(e, row.iconColour);
        list->rows.push_back(row);
    }
    list->SetItemCount(int(entries_.size()));
    if (!entries_.empty()) list->SetSelection(0);
}

void CChangeConnectionView::Connect() {
    const int at = list->GetSelection();
    // With nothing selected the index is -1, so it is checked before it is cast to size_t.
    if (at < 0 || size_t(at) >= entries_.size()) return;
    // Without a Wi-Fi device row 0 is an ordinary entry, so the position alone does not decide. If
    // Wi-Fi stays off, the screen remains as it is.
    if (at == 0 && sources_.HasWiFiDevice()) {  // "Search for WLAN..."
        if (sources_.SetWiFiPowerOn()) sources_.ShowWLANSearch(target);
        return;
    }
    if (target) target->OnConnectionChosen(entries_[size_t(at)]);
}

void CChangeConnectionView::Cancel() {
    if (sources_.ModuleState() < kStateIdle) {
        // The client has never been online: it cannot work without a connection.
        if (!sources_.AskYesNo(res::kTextVelmoCantWorkWithout)) sources_.ExitProgram();
        return;
    }
    if (previousView) Core().SetActiveView(previousView);
}

wnd::LRESULT CChangeConnectionView::HandleMessage(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) {
    if (msg == wnd::WM_COMMAND) {
        if (wnd::LOWORD(wParam) == kCmdConnect)
            Connect();
        else if (wnd::LOWORD(wParam) == kCmdCancelChoice)
            Cancel();
        return 0;
    }
    if (msg == wnd::WM_HOTKEY) {
        if (IsBackReleased(lParam)) Cancel();
        return 0;
    }
    return CBaseView::HandleMessage(msg, wParam, lParam);
}

// Returns 1 for a key it used and 0 otherwise. Key releases are ignored, so one press moves the
// selection once.
int CChangeConnectionView::OnKey(wnd::UINT vk, bool keyDown) {
    if (!keyDown) return 0;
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

}  // namespace connviews
