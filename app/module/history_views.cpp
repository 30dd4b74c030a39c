/*
 * Shows the call history as a list and as a page for one record, and turns keys, menu commands and
 * hot keys into calls, chats, file transfers and deletions through the host. Both views keep a
 * HistoryKey and look the record up again under the store's historyLock whenever they need it, so
 * a deleted record simply reads as none. Window messages enter through HandleMessage and go on to
 * OnCommand, OnHotKey or Paint. After a deletion the views call the host's OnHistoryChanged. Menu
 * states are computed in UpdateMenus and UpdateDetailMenus and go stale unless these run again
 * after a change of selection, record or connection.
 */
#include "app/module/history_views.h"

#include "app/common_storage.h"
#include "app/device_utils.h"
#include "app/dialable.h"
#include "app/module/history_view_host.h"
#include "app/module/view_drawing.h"
#include "app/module/view_helpers.h"
#include "app/settings.h"
#include "app/ui_utils.h"
#include "platform/ui/gdi.h"
#include "platform/ui/menu.h"
#include "ui/layout_metrics.h"
#include "ui/resource_manager.h"
#include "ui/status_icons.h"
#include "ui/tab_control.h"
#include "resources/string_ids.h"

namespace {

constexpr uint32_t kListBar = 512, kDetailBar = 513;
constexpr int kGoToPosition = 3;
constexpr int kSlotMissed = 62, kSlotAnswered = 60, kSlotDialled = 61;
// A COLORREF holds red in its low byte, so this is red 0x54, green 0x86, blue 0xB4.
constexpr wnd::COLORREF kTransparent = 0xB48654;

// Copies each char into one wide character without decoding, which is right for ASCII text only.
WString Widen(const std::string& s) { return WString(s.begin(), s.end()); }

// Gives the skin image slot for a call direction; an unknown direction gives -1, and DrawTypeImage
// then draws nothing.
int TypeImageSlot(int32_t direction) {
    switch (direction) {
    case HISTORY_MISSED: return kSlotMissed;
    case HISTORY_ANSWERED: return kSlotAnswered;
    case HISTORY_DIALLED: return kSlotDialled;
    default: return -1;
    }
}

void DrawTypeImage(wnd::HDC dc, const ui::CResourceManager& skin, int32_t direction, int left, int top, int side) {
    const int slot = TypeImageSlot(direction);
    if (slot >= 0) DrawImage(dc, skin.Image(slot), wnd::RECT{left, top, left + side, top + side}, kTransparent);
}

// These are values of HistoryRecord::serviceKind. The chat rules in both menu updates and the
// switch in HistoryKindText write the same numbers as literals, so a change here must reach them
// too.
constexpr int kKindSkype = 2, kKindSip = 7, kKindCellular = 9;

std::unique_ptr<ui::CStatusIcons> CreateStatusIcons(wnd::HWND frame) {
    auto icons = std::make_unique<ui::CStatusIcons>();
    (void)icons->Create(frame);  // a missing icon leaves its slot blank
    // The icons start as online, whatever the connection is, until SetOnline is called.
    icons->ShowOnline();
    return icons;
}

void ShowStatusOnline(ui::CStatusIcons* icons, bool online) {
    if (!icons) return;
    if (online)
        icons->ShowOnline();
    else
        icons->ShowOffline();
}

// Tells whether a gateway can take the record's peer as it stands. Any gatewayKind other than
// kKindSkype is judged by the SIP rule, and without a store the answer is no.
bool GatewayTakes(IHistoryViewHost& host, int gatewayKind, const HistoryRecord& record) {
    CCommonStorage* storage = host.Storage();
    if (!storage) return false;
    const bool online = host.IsOnline();
    return gatewayKind == kKindSkype ? CanCallViaSkypeOut(*storage, record.serviceKind, online, record.peer)
                                     : CanCallViaSip(*storage, record.serviceKind, online, record.peer);
}

// A recorded number through a gateway: a cellular record's number goes to the number editor first;
// any other is dialled as it is (refused while a call is on, nothing while offline).
void DialThroughGateway(IHistoryViewHost& host, int gatewayKind, const HistoryRecord& record) {
    if (record.serviceKind == kKindCellular)
        host.EditNumberAndCall(gatewayKind, record.peer);
    else
        (void)host.PlaceCall(gatewayKind, record.peer, false);
}

WString DisplayName(IHistoryViewHost& host, const HistoryRecord& record) {
    return host.DisplayName(record.serviceKind, record.peer);
}

}  // namespace

// ---- reading the store ----

std::optional<HistoryRecord> HistoryRecordAt(CCommonStorage& storage, int index) {
    // The pointer from the store is used only under the lock. The caller gets a copy, which stays
    // valid if the record is deleted afterwards.
    CScopedLock lock(storage.historyLock);
    const HistoryRecord* record = storage.GetHistoryRecord(index);
    if (!record) return std::nullopt;
    return *record;
}

int HistoryIndexOf(CCommonStorage& storage, const HistoryKey& key) {
    // The scan returns the first match. The index can go out of date as soon as the lock is
    // released, so a caller that acts on it must hold historyLock around both the search and the
    // use.
    CScopedLock lock(storage.historyLock);
    for (int32_t i = 0, n = storage.GetHistoryCount(); i < n; ++i)
        if (key.Matches(*storage.GetHistoryRecord(i))) return i;
    return -1;
}

// Joins the direction text and the service text with a space. A missed call of kind 7 gives
// text(690), a space and text(698). An unknown direction or kind leaves its half empty, but the
// space stays.
WString HistoryKindText(const HistoryRecord& record, const std::function<WString(uint32_t)>& text) {
    WString type;
    switch (record.direction) {
    case HISTORY_MISSED: type = text(690); break;
    case HISTORY_ANSWERED: type = text(691); break;
    case HISTORY_DIALLED: type = text(692); break;
    default: break;
    }
    uint32_t service = 0;
    switch (record.serviceKind) {
    case 0: service = 693; break;
    case 1:
    case 3: service = 694; break;
    case 2: service = 695; break;
    case 5: service = 696; break;
    case 6: service = 697; break;
    case 7: service = 698; break;
    case 8: service = 758; break;
    case 9: service = 699; break;
    default: break;
    }
    return type + u" " + (service ? text(service) : WString());
}

WString HistoryDateText(const HistoryRecord& record) { return Widen(record.start.ToString()); }

WString HistoryDurationText(const HistoryRecord& record, const std::function<WString(uint32_t)>& text) {
    // A negative duration counts as 0. There is no hours part: 125 s splits into 2 and 5, and 3725
    // s into 62 and 5.
    const int32_t seconds = record.duration < 0 ? 0 : record.duration;
    return text(res::kTextCallDuration) + TwoDigitText(static_cast<uint32_t>(seconds / 60)) + u":" +
           TwoDigitText(static_cast<uint32_t>(seconds % 60));
}

// ---- list ----

WString CHistoryListView::RowText(int index) const {
    // Without a store, or when the row's record has gone, the text is empty.
    if (!host_.Storage()) return {};
    const std::optional<HistoryRecord> record = HistoryRecordAt(*host_.Storage(), index);
    return record ? DisplayName(host_, *record) : WString();
}

void CHistoryListView::PaintItem(wnd::HDC dc, const wnd::DRAWITEMSTRUCT& item) {
    wnd::RECT r = item.rcItem;
    const bool selected = (item.itemState & wnd::ODS_SELECTED) != 0;
    // The background is filled before the record is looked up, so a row whose record has gone is
    // painted blank instead of keeping old pixels.
    wnd::FillRect(dc, &r, selected ? selectionBrush : backgroundBrush);
    // Taken before the inset below, so CallSelected gets the full row. It changes only when a
    // selected row is painted.
    if (selected) selectedRowRect = r;
    if (!host_.Storage()) return;
    const std::optional<HistoryRecord> record = HistoryRecordAt(*host_.Storage(), static_cast<int>(item.itemID));
    if (!record) return;
    r.left += 2;
    r.right -= 2;
    const int h = r.Height();
    const ui::CLayoutMetrics& m = host_.Metrics();
    // The icon is 16 pixels at scale 1.0 and 32 at 2.0; a scale of zero or less counts as 1.0.
    const int side = static_cast<int>(16 * (m.scale > 0 ? m.scale : 1.0));
    // Centres the icon in a square as wide as the row is high: with h = 40 and side = 16 it sits
    // 12 pixels in from the left and the top.
    DrawTypeImage(dc, host_.Skin(), record->direction, r.left + (h - side) / 2, r.top + (h - side) / 2, side);
    // Leaves room for the icon square and an equal margin on the right. For a row from 0 to 240
    // with h = 40, r.right is 238 by now and the text runs from 44 to 194.
    wnd::RECT text{h + 4, r.top, r.right - h - 4, r.bottom};
    wnd::SelectObject(dc, m.fonts[1].font);
    wnd::SetTextColor(dc, 0x000000);
    wnd::SetBkMode(dc, wnd::TRANSPARENT);
    wnd::DrawText(dc, DisplayName(host_, *record), &text, wnd::DT_SINGLELINE | wnd::DT_VCENTER);
}

// ---- history view ----

CHistoryView::CHistoryView(IHistoryViewHost& host) : host_(host) {}

CHistoryView::~CHistoryView() {
    // This popup hangs on no window or menu bar, so nothing else destroys it.
    if (callTypeMenu_) wnd::DestroyMenu(callTypeMenu_);
}

// Builds the window from the outside in: the frame gives the parent handle, the menu bar gives the
// Options menu, and the list must exist before Refresh can fill it. Only a failed frame or list
// makes it return false; a missing menu bar is tolerated.
bool CHistoryView::CreateView() {
    const ui::CResourceManager& skin = host_.Skin();
    if (!CreateFrame(skin.GetString(res::kTextHistory, true))) return false;
    if (CreateMenuBar(hwnd_, kListBar)) {
        // The flags go in twice, as the mask of what to change and as the new values. They take
        // the Talk key from its default action and have it reported to this window, where it
        // arrives as WM_HOTKEY.
        const wnd::WORD flags = wnd::SHMBOF_NODEFAULT | wnd::SHMBOF_NOTIFY;
        wnd::SendMessage(menuBar, wnd::SHCMBM_OVERRIDEKEY, wnd::VK_TTALK, wnd::MAKELPARAM(flags, flags));
    }
    callTypeMenu_ = CreateCallTypeMenu(skin);
    statusIcons_ = CreateStatusIcons(hwnd_);
    const wnd::RECT& area = host_.Metrics().listArea;
    list_ = new CHistoryListView(this, host_);
    if (!list_->Create(hwnd_, area.left, area.top, area.right, area.bottom,
                       skin.GetString(res::kTextNoHistory, true))) {
        // The pointer is cleared as well, because the other methods take a null list_ to mean that
        // there is no list.
        delete list_;
        list_ = nullptr;
        return false;
    }
    host_.AttachGoToMenu(OptionsMenu(), kGoToPosition);
    Refresh();
    wnd::ShowWindow(hwnd_, wnd::SW_HIDE);
    return true;
}

wnd::HMENU CHistoryView::OptionsMenu() const { return OptionsMenuOf(menuBar); }

void CHistoryView::Refresh() {
    if (!list_ || !host_.Storage()) return;
    CCommonStorage& storage = *host_.Storage();
    const int count = storage.GetHistoryCount();
    // The row is looked up before the list is touched, since OnSelectionChanged overwrites
    // selected_.
    const int index = selected_ ? HistoryIndexOf(storage, *selected_) : -1;
    list_->SetItemCount(count);
    // The selection stays on its record wherever it moved; a deleted one gives way to the first row.
    if (count > 0)
        list_->SetSelection(index >= 0 ? index : 0);
    else
        selected_.reset();
    // With an empty list selected_ is already reset here, so the commands that need a record are
    // switched off.
    UpdateMenus();
    // Records can change places while count and selection stay the same, so the rows are always
    // redrawn.
    wnd::InvalidateRect(list_->Handle(), nullptr, true);
}

std::optional<HistoryRecord> CHistoryView::SelectedRecord() const {
    if (!list_ || !host_.Storage() || !selected_) return std::nullopt;
    CCommonStorage& storage = *host_.Storage();
    // Held across both calls so the index still means the same record when it is read. Both calls
    // take historyLock again, so it must allow the same thread to enter twice.
    CScopedLock lock(storage.historyLock);
    const int index = HistoryIndexOf(storage, *selected_);
    return index >= 0 ? HistoryRecordAt(storage, index) : std::nullopt;
}

std::vector<WString> CHistoryView::RowTexts() const {
    std::vector<WString> rows;
    for (int i = 0, n = list_ ? list_->GetItemCount() : 0; i < n; ++i) rows.push_back(list_->RowText(i));
    return rows;
}

bool CHistoryView::CommandEnabled(wnd::UINT id) const { return MenuCommandEnabled(OptionsMenu(), id); }

// Turns the row position into a key straight away, so that later changes to the store cannot move
// the selection to another record. A position without a record clears the selection.
void CHistoryView::OnSelectionChanged() {
    if (list_ && host_.Storage()) {
        const std::optional<HistoryRecord> record = HistoryRecordAt(*host_.Storage(), list_->GetSelection());
        if (record)
            selected_ = HistoryKey::Of(*record);
        else
            selected_.reset();
    }
    UpdateMenus();
}

// Sets each command from the selected record, the connection and the services. Every use of
// record-> follows a test of any or of record itself, which keeps an empty selection from being
// dereferenced.
void CHistoryView::UpdateMenus() {
    const std::optional<HistoryRecord> record = SelectedRecord();
    const bool online = host_.IsOnline();
    const wnd::HMENU menu = OptionsMenu();
    const bool any = record.has_value();
    const auto serviceOn = [this](int kind) {
        CCommonStorage* storage = host_.Storage();
        if (!storage) return false;
        // The service record is read through a pointer into the store, so the lock covers the test
        // of enabled too. A service that is not found counts as off.
        CScopedLock lock(storage->serviceLock);
        const ServiceRecord* service = storage->FindService(kind);
        return service && service->enabled;
    };
    // The call kinds are offered in the Options menu and in the popup alike.
    const std::pair<wnd::UINT, bool> calls[] = {
        {kCmdSkypeOut, any && online && serviceOn(kKindSkype)},
        {kCmdSip, any && online && serviceOn(kKindSip)},
        {kCmdCellular, any && IsCellularAvailable()},
    };
    // The gateway commands do not depend on the peer here: one that a gateway cannot take still
    // leads to the number editor in CallThroughService.
    for (const auto& [id, on] : calls) {
        EnableMenuCommand(menu, id, on);
        EnableMenuCommand(callTypeMenu_, id, on);
    }
    if (record && statusIcons_) statusIcons_->MarkService(record->serviceKind);
    // A direct call is for peers that are not dialable numbers; numbers go through the call kinds
    // above.
    EnableMenuCommand(menu, kCmdCall, any && online && !IsDialableContact(record->serviceKind, record->peer));
    // SIP (7) and cellular (9) records have no chat.
    EnableMenuCommand(menu, kCmdChat, any && online && record->serviceKind != 7 && record->serviceKind != 9);
    EnableMenuCommand(menu, kCmdDelete, any);
    EnableMenuCommand(menu, kCmdClear, any);
    const bool canSend = any && host_.Storage() && CanSendFileTo(*host_.Storage(), record->serviceKind, record->peer);
    // Relies on the send commands having consecutive ids, 219 to 222.
    for (wnd::UINT id = kCmdSendImages; id <= kCmdSendBrowse; ++id) EnableMenuCommand(menu, id, canSend);
    // Details sits on a softkey, not in the Options menu. The false means that kCmdDetails is a
    // command id and not a position.
    if (menuBar) wnd::SHEnableSoftkey(menuBar, kCmdDetails, false, any);
}

// The parameter only drives the icons. UpdateMenus asks the host, so the host's IsOnline() must
// already give the new state when this is called.
void CHistoryView::SetOnline(bool online) {
    ShowStatusOnline(statusIcons_.get(), online);
    UpdateMenus();
}

void CHistoryView::OnShow(bool, bool) { Refresh(); }

void CHistoryView::OnRelayout() {
    if (!list_) return;
    const wnd::RECT& area = host_.Metrics().listArea;
    wnd::MoveWindow(list_->Handle(), area.left, area.top, area.Width(), area.Height(), true);
    if (statusIcons_) statusIcons_->Relayout();
    wnd::InvalidateRect(hwnd_, nullptr, true);
}

// Returns 1 for a key that was used and 0 for one left to others. End is used on press and release
// alike but acts on release; the remaining keys act on press.
int CHistoryView::OnKey(wnd::UINT key, bool keyDown) {
    if (inMenuLoop_) return 0;  // an open menu takes the keys
    if (key == wnd::VK_TEND) {
        // End brings a call that is going on forward.
        if (!keyDown) host_.OnEndKeyReleased();
        return 1;
    }
    if (!keyDown || !list_) return 0;
    switch (key) {
    case wnd::VK_RETURN: CallSelected(); return 1;
    case wnd::VK_UP: list_->SelectPrevious(); return 1;
    case wnd::VK_DOWN: list_->SelectNext(); return 1;
    case wnd::VK_LEFT: host_.SelectNeighbourTab(false); return 1;
    case wnd::VK_RIGHT: host_.SelectNeighbourTab(true); return 1;
    default: return 0;
    }
}

// Shared by the Enter key, list activation, the Talk key and the Call command. The menu loop test
// keeps a second popup from opening over the first.
void CHistoryView::CallSelected() {
    const std::optional<HistoryRecord> record = SelectedRecord();
    if (!record || inMenuLoop_) return;
    if (host_.IsOnline() && !IsDialableContact(record->serviceKind, record->peer)) {
        (void)host_.PlaceCall(record->serviceKind, record->peer, false);
        return;
    }
    // A number, or no service to call through: the user picks the way.
    if (!callTypeMenu_ || !list_) return;
    const wnd::RECT& work = host_.Metrics().workArea;
    // The popup starts a third of the way across, at 80 for a work area 240 wide. The choice comes
    // back to this window as WM_COMMAND and is handled in OnCommand.
    wnd::TrackPopupMenuEx(callTypeMenu_, 0, work.Width() / 3, list_->selectedRowRect.bottom, hwnd_);
}

void CHistoryView::CallThroughService(int serviceKind) {
    const std::optional<HistoryRecord> record = SelectedRecord();
    if (!record) return;
    // A peer the gateway cannot take is not passed on: the editor opens with just "+" for the user
    // to complete.
    if (!GatewayTakes(host_, serviceKind, *record))
        host_.EditNumberAndCall(serviceKind, u"+");
    else
        DialThroughGateway(host_, serviceKind, *record);
}

// The record is read once, at the start, and may be empty for any command. Each case therefore
// tests it, except those that work without a record or read it again themselves.
void CHistoryView::OnCommand(wnd::UINT id) {
    const std::optional<HistoryRecord> record = SelectedRecord();
    CCommonStorage* storage = host_.Storage();
    switch (id) {
    case kCmdDetails:
        if (record) host_.ShowHistoryDetails(HistoryKey::Of(*record));
        break;
    case kCmdChat:
        // The connection is tested again because it may have dropped since the menu was last
        // updated.
        if (record && host_.IsOnline()) {
            host_.OpenChatSession(record->serviceKind, record->peer);
        }
        break;
    case kCmdCall: CallSelected(); break;
    case kCmdCellular:
        if (record) host_.CallCellular(record->serviceKind, record->peer);
        break;
    case kCmdSkypeOut: CallThroughService(kKindSkype); break;
    case kCmdSip: CallThroughService(kKindSip); break;
    case kCmdDelete:
        if (record && storage) {
            // The search and the deletion share one lock. Otherwise another thread could shift the
            // rows in between and the wrong record would be deleted. The lock is released before
            // the host is told.
            CScopedLock lock(storage->historyLock);
            const int index = HistoryIndexOf(*storage, HistoryKey::Of(*record));
            if (index >= 0) storage->DeleteHistoryRecord(index);
        }
        // Sent even when nothing was deleted, so the views also catch up if the record had already
        // gone.
        host_.OnHistoryChanged();
        break;
    case kCmdClear:
        if (storage) storage->ClearHistory();
        host_.OnHistoryChanged();
        break;
    case kCmdExit: host_.Exit(false); break;
    default:
        if (id >= kCmdSendImages && id <= kCmdSendBrowse) {
            // The file kind is the command's place in the range, counted from 1: 219 gives 1 and
            // 222 gives 4.
            if (record) (void)host_.SendFile(record->peer, record->serviceKind, int(id - kCmdSendImages) + 1);
        } else if (id >= ui::kFirstTabCommand && id <= ui::kFirstPageCommand) {
            host_.OnTabCommand(id);
        }
        break;
    }
}

wnd::LRESULT CHistoryView::HandleMessage(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) {
    switch (msg) {
    case wnd::WM_COMMAND: OnCommand(static_cast<wnd::UINT>(wParam & 0xFFFF)); return 0;
    case wnd::WM_HOTKEY:
        // The high word of lParam is the virtual key. The host decides between a short and a long
        // press and is handed CallSelected for the short one.
        if (wnd::HIWORD(lParam) == wnd::VK_TTALK) host_.OnListTalkKey(lParam, [this] { CallSelected(); });
        return 0;
    // Returning 0 keeps the default handling from destroying the window; the host decides, and is
    // asked with confirm set, unlike the Exit command.
    case wnd::WM_CLOSE: host_.Exit(true); return 0;
    case wnd::WM_ENTERMENULOOP: inMenuLoop_ = true; return 0;
    case wnd::WM_EXITMENULOOP: inMenuLoop_ = false; return 0;
    // Destroying a menu also destroys its submenus, so the shared Go To menu has to come off
    // before this window's menus go.
    case wnd::WM_DESTROY: host_.DetachGoToMenu(OptionsMenu()); break;
    case wnd::WM_ACTIVATE:
        // Activation by a mouse click has a different code, WA_CLICKACTIVE, and is not reported to
        // the host. lParam holds the window that is losing activation.
        if (wnd::LOWORD(wParam) == wnd::WA_ACTIVE) host_.OnHistoryActivated(reinterpret_cast<wnd::HWND>(lParam));
        break;
    default: break;
    }
    return CBaseView::HandleMessage(msg, wParam, lParam);
}

// ---- detail view ----

CHistoryDetailView::CHistoryDetailView(IHistoryViewHost& host) : host_(host) {}

// Defined here because the header only forward-declares CStatusIcons, and unique_ptr needs the
// complete type to delete it.
CHistoryDetailView::~CHistoryDetailView() = default;

bool CHistoryDetailView::CreateView() {
    if (!CreateFrame(host_.Skin().GetString(res::kTextCallDetails, true))) return false;
    if (CreateMenuBar(hwnd_, kDetailBar)) {
        // Back, and the Action and Windows keys: each one's release takes the user back.
        const wnd::WORD flags = wnd::SHMBOF_NODEFAULT | wnd::SHMBOF_NOTIFY;
        for (wnd::UINT vk : {wnd::VK_TBACK, wnd::VK_TACTION, wnd::VK_THOME})
            wnd::SendMessage(menuBar, wnd::SHCMBM_OVERRIDEKEY, vk, wnd::MAKELPARAM(flags, flags));
    }
    statusIcons_ = CreateStatusIcons(hwnd_);
    wnd::ShowWindow(hwnd_, wnd::SW_HIDE);
    return true;
}

bool CHistoryDetailView::CommandEnabled(wnd::UINT id) const { return MenuCommandEnabled(OptionsMenuOf(menuBar), id); }

void CHistoryDetailView::SetOnline(bool online) {
    ShowStatusOnline(statusIcons_.get(), online);
    UpdateDetailMenus();
}

void CHistoryDetailView::OnRelayout() {
    if (statusIcons_) statusIcons_->Relayout();
    wnd::InvalidateRect(hwnd_, nullptr, true);
}

// Only stores the key and asks for a repaint. Menus and the service icon follow in OnShow, so the
// record should be set before the view is shown.
void CHistoryDetailView::ShowRecord(const HistoryKey& key) {
    key_ = key;
    wnd::InvalidateRect(hwnd_, nullptr, true);
}

std::optional<HistoryRecord> CHistoryDetailView::Record() const {
    if (!key_ || !host_.Storage()) return std::nullopt;
    CCommonStorage& storage = *host_.Storage();
    // As in SelectedRecord, one lock spans the search and the read so the index cannot shift
    // between them.
    CScopedLock lock(storage.historyLock);
    const int index = HistoryIndexOf(storage, *key_);
    return index >= 0 ? HistoryRecordAt(storage, index) : std::nullopt;
}

// Gives either four lines or none at all; Paint checks for exactly four and pairs them by position
// with its rectangles.
std::vector<WString> CHistoryDetailView::Lines() const {
    const std::optional<HistoryRecord> record = Record();
    if (!record) return {};
    const auto text = [this](uint32_t id) { return host_.Skin().GetString(id, true); };
    return {DisplayName(host_, *record), HistoryKindText(*record, text), HistoryDateText(*record),
            HistoryDurationText(*record, text)};
}

void CHistoryDetailView::OnShow(bool, bool) {
    UpdateDetailMenus();
    const std::optional<HistoryRecord> record = Record();
    if (record && statusIcons_) statusIcons_->MarkService(record->serviceKind);
}

// Stricter than the list's menu: a gateway is offered only if it takes this very peer, and a
// cellular call only for a dialable number. With no record everything here is off.
void CHistoryDetailView::UpdateDetailMenus() {
    const std::optional<HistoryRecord> record = Record();
    const bool online = host_.IsOnline();
    const wnd::HMENU menu = OptionsMenuOf(menuBar);
    const bool dialable = record && IsDialableContact(record->serviceKind, record->peer);
    EnableMenuCommand(menu, kCmdChat, record && online && record->serviceKind != 7 && record->serviceKind != 9);
    EnableMenuCommand(menu, kCmdSkypeOut, record && GatewayTakes(host_, kKindSkype, *record));
    EnableMenuCommand(menu, kCmdSip, record && GatewayTakes(host_, kKindSip, *record));
    EnableMenuCommand(menu, kCmdCellular, dialable && IsCellularAvailable());
    EnableMenuCommand(menu, kCmdCall, record && online && !dialable);
    EnableMenuCommand(menu, kCmdDelete, record.has_value());
}

void CHistoryDetailView::OnHotKey(wnd::WPARAM wParam, wnd::LPARAM lParam) {
    // The keys are overridden for press and release, and only the release acts, so one press does
    // not count twice.
    if (!(wnd::LOWORD(lParam) & wnd::MOD_KEYUP)) return;
    const wnd::UINT vk = wnd::HIWORD(lParam);
    if (vk == wnd::VK_TACTION || vk == wnd::VK_THOME)
        host_.ShowHistoryView();
    else if (vk == wnd::VK_TBACK)
        wnd::SHSendBackToFocusWindow(wnd::WM_HOTKEY, wParam, lParam);
}

void CHistoryDetailView::OnCommand(wnd::UINT id) {
    // Every command reads the record again: it may have been deleted since it was shown.
    const std::optional<HistoryRecord> record = Record();
    switch (id) {
    case kCmdBack:
    case kCmdBack2: host_.ShowHistoryView(); return;
    case kCmdChat:
        if (record && host_.IsOnline()) {
            host_.OpenChatSession(record->serviceKind, record->peer);
        }
        return;
    case kCmdCall:
        if (record) (void)host_.PlaceCall(record->serviceKind, record->peer, false);
        return;
    case kCmdCellular:
        if (record) host_.CallCellular(record->serviceKind, record->peer);
        return;
    case kCmdSkypeOut:
    case kCmdSip:
        // The gateway is not tested again here; UpdateDetailMenus enables these two commands only
        // when GatewayTakes accepts the peer.
        if (record) DialThroughGateway(host_, id == kCmdSkypeOut ? kKindSkype : kKindSip, *record);
        return;
    case kCmdDelete:
        if (record && host_.Storage()) {
            CCommonStorage& storage = *host_.Storage();
            // Looked up again under the lock that also covers the deletion, so the index cannot
            // have moved to another record.
            CScopedLock lock(storage.historyLock);
            const int index = HistoryIndexOf(storage, HistoryKey::Of(*record));
            if (index >= 0) storage.DeleteHistoryRecord(index);
        }
        // Cleared before the host is called, so whatever those calls trigger already finds no
        // record in this view.
        key_.reset();
        host_.OnHistoryChanged();
        host_.ShowHistoryView();
        return;
    default: return;
    }
}

void CHistoryDetailView::Paint() {
    wnd::PAINTSTRUCT ps;
    const wnd::HDC dc = wnd::BeginPaint(hwnd_, &ps);
    const std::vector<WString> lines = Lines();
    const std::optional<HistoryRecord> record = Record();
    // Lines() and Record() read the store separately, and the record can vanish between the two,
    // so both results are tested. When either is missing, drawing is skipped but EndPaint still
    // runs, as each BeginPaint requires.
    if (lines.size() == 4 && record) {
        const ui::CLayoutMetrics& m = host_.Metrics();
        wnd::SelectObject(dc, m.fonts[5].font);
        wnd::SetTextColor(dc, 0x000000);
        wnd::SetBkMode(dc, wnd::TRANSPARENT);
        const wnd::UINT format = wnd::DT_CENTER | wnd::DT_VCENTER | wnd::DT_SINGLELINE;
        // In the same order as Lines(): name, kind, date, duration.
        const wnd::RECT rects[] = {m.historyName, m.historyKind, m.historyDate, m.historyDuration};
        for (size_t i = 0; i < 4; ++i) {
            wnd::RECT r = rects[i];
            // At least 1, to avoid dividing by zero. A name area 200 wide with characters 8 wide
            // holds 25 characters; only the name is shortened to fit.
            const size_t cw = static_cast<size_t>(std::max(1, m.fonts[5].cw));
            const WString text =
                i == 0 ? TruncateWithEllipsis(lines[0], static_cast<size_t>(r.Width()) / cw) : lines[i];
            wnd::DrawText(dc, text, &r, format);
        }
        const wnd::POINT icon = m.historyTypeIcon;
        DrawTypeImage(dc, host_.Skin(), record->direction, icon.x, icon.y,
                      static_cast<int>(16 * (m.scale > 0 ? m.scale : 1.0)));
        wnd::MoveToEx(dc, m.historySeparatorLeft, m.historySeparatorY, nullptr);
        wnd::LineTo(dc, m.historySeparatorRight, m.historySeparatorY);
    }
    wnd::EndPaint(hwnd_, &ps);
}

wnd::LRESULT CHistoryDetailView::HandleMessage(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) {
    switch (msg) {
    // Paint does all the drawing and validates the window through BeginPaint, so the message must
    // not go on to the base class.
    case wnd::WM_PAINT: Paint(); return 0;
    case wnd::WM_COMMAND: OnCommand(static_cast<wnd::UINT>(wParam & 0xFFFF)); return 0;
    case wnd::WM_HOTKEY: OnHotKey(wParam, lParam); return 0;
    case wnd::WM_CLOSE: host_.Exit(true); return 0;
    default: break;
    }
    return CBaseView::HandleMessage(msg, wParam, lParam);
}
