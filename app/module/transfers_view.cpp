/*
 * Shows the transfers as an owner-drawn list with a menu, and carries out what the user chooses
 * for the selected row. The rows belong to the provider behind source_; the view keeps their
 * status text up to date and matches the list's row count to the provider's. Provider events
 * arrive in OnData, keys in OnKey and menu commands in HandleMessage, and the menu items are
 * enabled again after changes of row, selection or connection. Item pointers are borrowed from the
 * provider, so the code copies what it needs before a dialog or a call that may change the rows.
 * CreateView has to succeed before the list can be used, and many methods return early without it.
 */
#include "app/module/transfers_view.h"

#include <algorithm>

#include "app/common_storage.h"
#include "app/device_utils.h"
#include "app/dialable.h"
#include "app/module/velmo_module.h"
#include "app/module/view_drawing.h"
#include "app/module/view_helpers.h"
#include "engine/messaging_engine.h"
#include "platform/fs/device_path.h"
#include "platform/fs/files.h"
#include "platform/shell/process.h"
#include "platform/ui/gdi.h"
#include "platform/ui/menu.h"
#include "ui/layout_metrics.h"
#include "ui/message_boxes.h"
#include "ui/resource_manager.h"
#include "ui/status_icons.h"
#include "ui/view_core.h"
#include "resources/string_ids.h"

namespace {

constexpr uint32_t kBar = 522;
constexpr int kGoToPosition = 8;
constexpr int kSlotNoThumbnail = 84;
constexpr wnd::COLORREF kIconKey = 0xB48654;  // the transparent colour of the direction icons
constexpr int kKindSkype = 2, kKindSip = 7;

// Changes ASCII letters only and does not depend on the locale, which is enough for comparing with
// the ASCII suffixes below.
WString Lower(WStringView text) {
    WString out(text);
    for (char16_t& c : out)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    return out;
}

using addons::TransferItem;

}  // namespace

// Builds size, state in brackets and file name: a running transfer of a.jpg at 42 percent reads as
// its size followed by "(42%) a.jpg". The words come through the text callback, so the function
// needs no view. A state outside the switch leaves the brackets empty.
WString TransferStatusText(const TransferItem& item, const std::function<WString(uint32_t)>& text) {
    WString size;
    FormatByteSize(item.size, size, text);
    WString state;
    switch (item.state) {
    case TransferItem::kPaused: state = text(894); break;
    case TransferItem::kInProgress: {
        const std::string percent = std::to_string(item.percent) + "%";
        // Digits and the percent sign are ASCII, so copying char by char into UTF-16 is correct.
        state.assign(percent.begin(), percent.end());
        break;
    }
    case TransferItem::kDone: state = text(897); break;
    case TransferItem::kCancelled: state = text(895); break;
    case TransferItem::kFailed: state = text(896); break;
    default: break;
    }
    return size + u" (" + state + u") " + item.fileName;
}

// Looks at the end of the last path component, ignoring ASCII case: "photo.jpg.EXE" is refused,
// "setup.exe.txt" is accepted. A name without a suffix passes, and an empty one is refused.
bool IsOpenableFileName(WStringView name) {
    static const char16_t* const kPrograms[] = {
        u".exe", u".com", u".bat", u".cmd",     u".cab",      u".dll", u".lnk", u".msi",  u".scr", u".cpl", u".js",
        u".jse", u".vbs", u".vbe", u".wsf",     u".wsh",      u".ps1", u".sh",  u".bash", u".csh", u".zsh", u".py",
        u".pl",  u".rb",  u".jar", u".desktop", u".appimage", u".run", u".bin", u".deb",  u".rpm", u".so",
    };
    const WString lower = Lower(PathFileName(name));
    if (lower.empty()) return false;
    for (const char16_t* suffix : kPrograms) {
        const WStringView s(suffix);
        // The length test comes first; for a name shorter than the suffix the subtraction would
        // wrap around.
        if (lower.size() >= s.size() && WStringView(lower).substr(lower.size() - s.size()) == s) return false;
    }
    return true;
}

// ---- list ----

void CTransferListView::MeasureItem(wnd::MEASUREITEMSTRUCT& item) {
    const ui::CLayoutMetrics& m = host_.ViewCore()->metrics;
    // Room for two lines of font 5, but at least 24 pixels: a line height of 10 gives 24, one of
    // 15 gives 30.
    item.itemHeight = static_cast<wnd::UINT>(std::max(2 * m.fonts[5].ih, 24));
}

// The thumbnail takes a square at the left, the peer's name the upper half beside it, the
// direction icon the top right corner, and the status text the lower half. In a row 40 high the
// thumbnail is drawn 36 by 32, and the text starts 42 pixels from the left.
void CTransferListView::PaintItem(wnd::HDC dc, const wnd::DRAWITEMSTRUCT& item) {
    const wnd::RECT r = item.rcItem;
    const bool selected = (item.itemState & wnd::ODS_SELECTED) != 0;
    wnd::FillRect(dc, &r, selected ? selectionBrush : backgroundBrush);
    TransferItem* row = source ? source->GetAt(item.itemID) : nullptr;
    // The background is painted before this return, so a row the provider no longer has appears
    // blank instead of showing old pixels.
    if (!row) return;
    const int h = r.Height(), half = h / 2;
    const ui::ImageHolder* image = row->thumbnail ? row->thumbnail : host_.Skin()->Image(kSlotNoThumbnail);
    if (image && image->bitmap) {
        wnd::BITMAP info;
        wnd::GetObject(image->bitmap, sizeof info, &info);
        const wnd::HDC source_dc = wnd::CreateCompatibleDC(dc);
        const wnd::HGDIOBJ old = wnd::SelectObject(source_dc, image->bitmap);
        wnd::StretchBlt(dc, r.left + 4, r.top + 4, h - 4, h - 8, source_dc, 0, 0, info.bmWidth, info.bmHeight,
                        wnd::SRCCOPY);
        // The bitmap is only borrowed, so it is taken out of the memory DC before that DC is
        // deleted, and is not deleted itself.
        wnd::SelectObject(source_dc, old);
        wnd::DeleteDC(source_dc);
    }
    const ui::CLayoutMetrics& m = host_.ViewCore()->metrics;
    // The direction icon, centred in the row's top-right quarter.
    const wnd::RECT quarter{r.right - 2 - half, r.top + 2, r.right - 2, r.bottom - 2 - half};
    // A scale that is not yet set counts as 1, giving 16 pixels; a scale of 1.5 gives 24.
    DrawImageCentred(dc, row->icon, quarter, static_cast<int>(16 * (m.scale > 0 ? m.scale : 1.0)), kIconKey);
    wnd::SetBkMode(dc, wnd::TRANSPARENT);
    wnd::SetTextColor(dc, 0x000000);
    const wnd::UINT format = wnd::DT_CENTER | wnd::DT_VCENTER | wnd::DT_SINGLELINE;
    wnd::RECT name{r.left + 2 + h, r.top + 2, r.right - 2 - half, r.bottom - 2 - half};
    wnd::SelectObject(dc, m.fonts[7].font);
    wnd::DrawText(dc, row->peerName, &name, format);
    wnd::RECT status{r.left + 2 + h, r.top + 2 + half, r.right - 2, r.bottom - 2};
    wnd::SelectObject(dc, m.fonts[5].font);
    wnd::DrawText(dc, row->text, &status, format | wnd::DT_END_ELLIPSIS);
}

// ---- view ----

CTransferView::CTransferView(ITransferViewHost& host, addons::IItemAccessor* source) : host_(host), source_(source) {}

CTransferView::~CTransferView() = default;

WString CTransferView::Text(uint32_t id) const { return host_.Skin()->GetString(id, true); }

// Builds the frame, menu bar, list and status row in that order, then fills in rows and menus for
// transfers that are already there. Failure to make the frame or the list fails the view; a
// missing menu bar or status icon does not.
bool CTransferView::CreateView() {
    if (!CreateFrame(Text(res::kTextTransfers))) return false;
    if (CreateMenuBar(hwnd_, kBar)) {
        const wnd::WORD flags = wnd::SHMBOF_NODEFAULT | wnd::SHMBOF_NOTIFY;
        // Takes the Back key from its default handling and has it sent to this window as
        // WM_HOTKEY, which OnHotKey passes on. The flags are given twice because the low word is
        // the mask and the high word the values.
        wnd::SendMessage(menuBar, wnd::SHCMBM_OVERRIDEKEY, wnd::VK_TBACK, wnd::MAKELPARAM(flags, flags));
    }
    host_.AttachGoToMenu(OptionsMenu(), kGoToPosition);
    const wnd::RECT& area = host_.ViewCore()->metrics.listArea;
    list_ = new CTransferListView(this, host_, source_);
    if (!list_->Create(hwnd_, area.left, area.top, area.right, area.bottom, Text(res::kTextNoItems))) {
        delete list_;
        // The other methods test list_ to see whether there is a list, so it must not keep the
        // deleted pointer.
        list_ = nullptr;
        return false;
    }
    // After the list: the list's row measure goes to the first child of its control id, which the
    // status row's windows share.
    statusIcons_ = std::make_unique<ui::CStatusIcons>();
    (void)statusIcons_->Create(hwnd_);  // a missing icon leaves its slot blank
    SyncRowCount();
    UpdateMenus();
    wnd::ShowWindow(hwnd_, wnd::SW_HIDE);
    return true;
}

wnd::HMENU CTransferView::OptionsMenu() const { return OptionsMenuOf(menuBar); }

// The rows are as many as the provider has, whatever happened in between.
void CTransferView::SyncRowCount() {
    if (!list_) return;
    const size_t count = source_ ? source_->GetCount() : 0;
    // The count is set only when it differs, so a progress event does not reset the list's rows
    // each time.
    if (list_->GetItemCount() != static_cast<int>(count)) list_->SetItemCount(static_cast<int>(count));
    const auto text = [this](uint32_t id) { return Text(id); };
    for (size_t i = 0; i < count; ++i)
        if (TransferItem* item = source_->GetAt(i)) item->text = TransferStatusText(*item, text);
}

// Rewrites and redraws the one row of this transfer. The index is looked up on each call because
// sorting and removal move the rows; an id that has left the list is ignored.
void CTransferView::RefreshRow(uint8_t transferId) {
    if (!source_ || !list_) return;
    size_t index = 0;
    TransferItem* item = source_->FindById(transferId);
    if (!source_->FindIndex(transferId, index) || !item) return;
    item->text = TransferStatusText(*item, [this](uint32_t id) { return Text(id); });
    // The message takes the first and last row to redraw, here the same one.
    wnd::SendMessage(list_->Handle(), wnd::LVM_REDRAWITEMS, static_cast<wnd::WPARAM>(index), index);
}

void CTransferView::OnData(const addons::BaseProviderData& record) {
    // The cast below is valid only for records of the file transfer provider, so the id is checked
    // first.
    if (record.providerId != addons::kProviderFileTransfer || !list_) return;
    const auto& data = static_cast<const addons::BaseFileTransferData&>(record);
    const auto id = static_cast<uint8_t>(data.transferId);
    switch (data.kind) {
    case addons::BaseFileTransferData::kNewTransfer:
        SyncRowCount();
        list_->SetSelection(0);  // the newest comes first
        RefreshRow(id);
        break;
    case addons::BaseFileTransferData::kProgress:
    case addons::BaseFileTransferData::kStatus:
    case addons::BaseFileTransferData::kError:
        // A dropped transfer (error 3 or 4) has left the list: the rows follow the provider's count.
        SyncRowCount();
        // Comes after SyncRowCount, because the sort commands depend on the list's row count.
        UpdateMenus();
        RefreshRow(id);
        break;
    default: break;
    }
    wnd::InvalidateRect(list_->Handle(), nullptr, true);
}

std::vector<WString> CTransferView::RowTexts() const {
    std::vector<WString> rows;
    for (int i = 0, n = list_ ? list_->GetItemCount() : 0; i < n; ++i)
        if (TransferItem* item = source_ ? source_->GetAt(static_cast<size_t>(i)) : nullptr)
            rows.push_back(item->peerName + u" " + item->text);
    return rows;
}

// Gives null when nothing is selected or the provider has no such row. The pointer is lent by the
// provider, so callers copy what they need before anything that may remove the row.
TransferItem* CTransferView::SelectedItem() const {
    const int selected = list_ ? list_->GetSelection() : -1;
    return selected >= 0 && source_ ? source_->GetAt(static_cast<size_t>(selected)) : nullptr;
}

bool CTransferView::CommandEnabled(wnd::UINT id) const { return MenuCommandEnabled(OptionsMenu(), id); }

void CTransferView::UpdateMenus() {
    const wnd::HMENU menu = OptionsMenu();
    // Sorting makes sense from two rows up.
    const bool sortable = list_ && list_->GetItemCount() >= 2;
    for (wnd::UINT id : {kCmdSortName, kCmdSortDate, kCmdSortSize}) EnableMenuCommand(menu, id, sortable);
    const TransferItem* item = SelectedItem();
    const bool received = item && item->direction == 0;
    // With no selection the state is -1, so the comparisons below need no null check of their own.
    const int64_t state = item ? int64_t(item->state) : -1;
    const bool underWay = state == TransferItem::kPaused || state == TransferItem::kInProgress;
    EnableMenuCommand(menu, kCmdMove, received && state == TransferItem::kDone);
    // Pause and resume are offered for sent files only, while either side may cancel. Move is for
    // received files that are complete.
    EnableMenuCommand(menu, kCmdResume, state == TransferItem::kPaused && !received);
    EnableMenuCommand(menu, kCmdPause, state == TransferItem::kInProgress && !received);
    EnableMenuCommand(menu, kCmdCancel, underWay);
    EnableMenuCommand(menu, kCmdRemove, item && !underWay);
    const bool online = host_.IsOnline();
    CCommonStorage* storage = host_.Storage();
    EnableMenuCommand(menu, kCmdSkypeOut, item && online && storage && ServiceEnabled(*storage, kKindSkype));
    EnableMenuCommand(menu, kCmdSip, item && online && storage && ServiceEnabled(*storage, kKindSip));
    EnableMenuCommand(menu, kCmdCellular, item && IsCellularAvailable());
    // The same dialability test as in CallPeer, so the command is offered for peers that the
    // service can call by their id.
    EnableMenuCommand(menu, kCmdCall,
                      item && online && !IsDialableContact(static_cast<int32_t>(item->serviceKind), item->peerId));
    EnableMenuCommand(menu, kCmdChat, item && online && item->serviceKind != 7 && item->serviceKind != 9);
    // The soft key is addressed by command id, not position. It is on for any selected row; Open
    // itself checks whether the file is complete and may be opened.
    if (menuBar) wnd::SHEnableSoftkey(menuBar, kCmdOpen, false, item != nullptr);
}

void CTransferView::SetOnline(bool online) {
    if (statusIcons_) {
        if (online)
            statusIcons_->ShowOnline();
        else
            statusIcons_->ShowOffline();
    }
    // UpdateMenus asks host_.IsOnline() and not this argument, so the host's own state has to
    // change before this call.
    UpdateMenus();
}

// The status row outlines the service of the selected transfer's peer.
void CTransferView::OnSelectionChanged() {
    // With nothing selected the previous mark stays.
    if (const TransferItem* item = SelectedItem(); item && statusIcons_)
        statusIcons_->MarkService(static_cast<int>(item->serviceKind));
    UpdateMenus();
}

void CTransferView::OnShow(bool, bool) {
    // Brings the count, texts and menus up to date each time the view comes up.
    SyncRowCount();
    UpdateMenus();
}

void CTransferView::OnRelayout() {
    if (!list_) return;
    const wnd::RECT& area = host_.ViewCore()->metrics.listArea;
    wnd::MoveWindow(list_->Handle(), area.left, area.top, area.Width(), area.Height(), true);
    if (statusIcons_) statusIcons_->Relayout();
    wnd::InvalidateRect(hwnd_, nullptr, true);
}

// Returns 1 for a key it has used and 0 for one that others may handle.
int CTransferView::OnKey(wnd::UINT key, bool keyDown) {
    if (inMenuLoop_) return 0;  // an open menu takes the keys
    // Both the press and the release of End are used up, but the action comes on the release. This
    // is tested before list_, so End works without a list too.
    if (key == wnd::VK_TEND) {
        // End brings a call that is going on forward.
        if (!keyDown) host_.OnEndKeyReleased();
        return 1;
    }
    if (!keyDown || !list_) return 0;
    switch (key) {
    case wnd::VK_RETURN: Open(); return 1;
    case wnd::VK_UP: list_->SelectPrevious(); return 1;
    case wnd::VK_DOWN: list_->SelectNext(); return 1;
    case wnd::VK_LEFT: host_.SelectNeighbourTab(false); return 1;
    case wnd::VK_RIGHT: host_.SelectNeighbourTab(true); return 1;
    default: return 0;
    }
}

// A received file is data, never a program: only other files go to the desktop's opener, and only
// after the user agreed.
void CTransferView::Open() {
    const TransferItem* item = SelectedItem();
    // Return reaches this method whatever the menu shows, so the state is checked here again. The
    // suffix test uses the path, which is what would be opened, rather than the shown name.
    if (!item || item->state != TransferItem::kDone || !IsOpenableFileName(item->filePath)) return;
    // Copied because the row may go while the question is on the screen.
    const WString path = item->filePath;
    if (!ui::AskYesNoText(Text(res::kTextOpen) + u" " + item->fileName + u"?")) return;
    (void)plat::shell::OpenDocument(plat::fs::ToRealPath(path));  // no program for the file: nothing opens
}

// Moves a completed received file to a place the user chooses, then points the row at it. The row
// changes only after the move has succeeded; a cancelled choice or a failed move leaves it as it
// was.
void CTransferView::Move() {
    TransferItem* item = SelectedItem();
    if (!item || item->direction != 0 || item->state != TransferItem::kDone) return;
    const uint8_t id = item->transferId;
    const WString from = item->filePath;
    WString to;
    if (!host_.ChooseSaveFile(item->fileName, to)) return;
    // The old pointer may be gone by now, so the row is found again by the id copied before the
    // dialog.
    item = source_->FindById(id);  // the choice took a while
    if (!item) return;
    // The same file under another spelling is no move: a copy onto itself and a delete would lose it.
    if (plat::fs::ToRealPath(to) == plat::fs::ToRealPath(from)) return;
    // A result other than 0 means failure.
    if (plat::fs::MoveFileReplacing(from, to) != 0) return;
    item->filePath = to;
    item->fileName = PathFileName(to);
    RefreshRow(id);
}

// The list remembers a position, not a transfer, so the selection is put back by id: if the
// selected transfer moves from row 0 to row 2, row 2 is selected afterwards.
void CTransferView::Sort(wnd::UINT id) {
    if (!source_) return;
    const TransferItem* selected = SelectedItem();
    const uint8_t selectedId = selected ? selected->transferId : 0;
    if (id == kCmdSortName)
        source_->SortByName();
    else if (id == kCmdSortSize)
        source_->SortBySize();
    else
        source_->SortByTime();
    wnd::InvalidateRect(list_->Handle(), nullptr, true);
    size_t index = 0;
    // Here selected only tells whether there was a selection; without it the fallback id 0 could
    // match a real transfer.
    if (selected && source_->FindIndex(selectedId, index)) list_->SetSelection(static_cast<int>(index));
}

void CTransferView::OnCommand(wnd::UINT id) {
    TransferItem* item = SelectedItem();
    IMessagingEngine* engine = host_.Engine();
    switch (id) {
    case kCmdOpen: Open(); break;
    case kCmdPause:
        // Pause, resume and cancel only ask the engine. The row is not changed here; it follows
        // when the provider reports the new state to OnData.
        if (item && engine) engine->PauseFileTransfer(item->transferId);
        break;
    case kCmdResume:
        if (item && engine) engine->ResumeFileTransfer(item->transferId);
        break;
    case kCmdCancel:
        if (item && engine) engine->CancelFileTransfer(item->transferId);
        break;
    case kCmdRemove:
        // The provider cancels a transfer still under way; the rows follow its count.
        if (item && source_) {
            // Removes by position, so it relies on the list and the provider having the same
            // order, as SyncRowCount and Sort keep them.
            source_->Remove(static_cast<size_t>(list_->GetSelection()));
            SyncRowCount();
            UpdateMenus();
            wnd::InvalidateRect(list_->Handle(), nullptr, true);
        }
        break;
    case kCmdMove: Move(); break;
    case kCmdSortName:
    case kCmdSortDate:
    case kCmdSortSize: Sort(id); break;
    case kCmdCall:
    case kCmdCellular:
    case kCmdSkypeOut:
    case kCmdSip:
        if (item) CallPeer(id, *item);
        break;
    case kCmdChat:
        // The connection may have changed since the menu was last updated.
        if (item && host_.IsOnline()) {
            const WString peer = item->peerId;  // the chat's screen may change the provider's items
            host_.ChatWithPeer(int(item->serviceKind), peer);
        }
        break;
    case kCmdClose: host_.CloseTransfersPage(); break;
    default:
        // Commands in the tab range belong to the tab bar, if there is one; other unknown ids are
        // ignored.
        if (id >= ui::kFirstTabCommand && id <= ui::kFirstPageCommand && host_.TabBar()) host_.TabBar()->OnCommand(id);
        break;
    }
}

// The peer of a transfer is called by the kind the user chose. A peer that the service cannot call
// itself, or a gateway that cannot take the peer's id, gets the number editor.
void CTransferView::CallPeer(wnd::UINT id, const TransferItem& item) {
    // Kind and peer are copied first, and item is not used after that.
    const int kind = static_cast<int>(item.serviceKind);
    const WString peer = item.peerId;  // the dialogs below let the provider change its items
    switch (id) {
    case kCmdCall:
        if (host_.IsOnline() && !IsDialableContact(kind, peer))
            (void)host_.PlaceCall(kind, peer, false);
        else
            host_.EditNumberAndCall(kind, u"+");
        // The number editor starts with "+" for the user to complete.
        break;
    case kCmdCellular: host_.CallCellular(kind, peer); break;
    case kCmdSkypeOut: host_.CallThroughGateway(kKindSkype, kind, peer); break;
    case kCmdSip: host_.CallThroughGateway(kKindSip, kind, peer); break;
    default: break;
    }
}

// Back, on its release, goes to the shell.
void CTransferView::OnHotKey(wnd::WPARAM wParam, wnd::LPARAM lParam) {
    // The high word holds the key and the low word the modifiers. The press is ignored, so one
    // keystroke reaches the shell once.
    if (wnd::HIWORD(lParam) == wnd::VK_TBACK && (wnd::LOWORD(lParam) & wnd::MOD_KEYUP))
        wnd::SHSendBackToFocusWindow(wnd::WM_HOTKEY, wParam, lParam);
}

wnd::LRESULT CTransferView::HandleMessage(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) {
    switch (msg) {
    // The low word is the command id; the high word is cut off.
    case wnd::WM_COMMAND: OnCommand(static_cast<wnd::UINT>(wParam & 0xFFFF)); return 0;
    // Answered here without the base class, so closing the window becomes the host's exit.
    case wnd::WM_CLOSE: host_.Exit(true); return 0;
    case wnd::WM_HOTKEY: OnHotKey(wParam, lParam); return 0;
    // While a menu is open OnKey leaves the keys alone; otherwise the arrows would move the list's
    // selection as well.
    case wnd::WM_ENTERMENULOOP: inMenuLoop_ = true; return 0;
    case wnd::WM_EXITMENULOOP: inMenuLoop_ = false; return 0;
    // The Go To menu attached in CreateView is taken out while the options menu still exists. This
    // case breaks instead of returning, so the base class handles the message too.
    case wnd::WM_DESTROY: host_.DetachGoToMenu(OptionsMenu()); break;
    default: break;
    }
    return CBaseView::HandleMessage(msg, wParam, lParam);
}
