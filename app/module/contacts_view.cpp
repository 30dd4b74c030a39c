/*
 * Draws the buddy rows and runs the screen around them, and turns keys, menu commands and search
 * text into calls on the host. Rows hold no buddy data: a row number is looked up in the storage
 * under buddyLock, and the record is copied so that the rest of the work runs without the lock. A
 * changed selection goes through UpdateSelection and then UpdateMenus, which set the menu items
 * and the left soft key. Changes in the store stop the list's drawing, adjust its row count and
 * end in RestoreSelection, which starts the drawing again. CreateView has to succeed before the
 * view is used, and WM_DESTROY takes the child windows and borrowed menus apart.
 */
#include "app/module/contacts_view.h"

#include <algorithm>

#include "addons/controls/image_menu_controls.h"
#include "app/device_quirks.h"
#include "app/device_utils.h"
#include "app/dialable.h"
#include "app/module/module_addons.h"
#include "app/module/contacts_view_host.h"
#include "app/module/view_drawing.h"
#include "app/settings.h"
#include "app/ui_utils.h"
#include "platform/ui/controls.h"
#include "platform/ui/gdi.h"
#include "platform/ui/menu.h"
#include "ui/dialogs.h"
#include "ui/form_fields.h"
#include "ui/layout_metrics.h"
#include "ui/message_boxes.h"
#include "ui/resource_manager.h"
#include "ui/status_icons.h"
#include "ui/tab_control.h"
#include "ui/view_core.h"
#include "resources/string_ids.h"
#include "platform/ui/verify_gui.h"

namespace {

constexpr uint32_t kBar = 500;
constexpr int kAddOnKind = 4, kPhoneKind = 9;
// kOffline blocks sending files to a buddy; kUnknownPresence leaves the row without presence and
// network icons.
constexpr int kOffline = 6, kUnknownPresence = 7;

// Presences not listed give an empty word, which RowTexts takes as the sign to leave out the dash.
WStringView PresenceWord(int32_t presence) {
    switch (presence) {
    case PRESENCE_ONLINE: return u"online";
    case PRESENCE_IN_CALL:
    case PRESENCE_IN_CELLULAR_CALL: return u"in a call";
    case PRESENCE_AWAY: return u"away";
    case PRESENCE_DND: return u"do not disturb";
    case PRESENCE_OFFLINE: return u"offline";
    default: return u"";
    }
}

// The network code the client's own connection allows: the worse of it and the buddy's is shown.
int OwnNetworkCode(int connectionKind) {
    // A negative kind and one above 6 both give 5, the highest code here, so the maximum taken in
    // PaintItem is then at least 5. Kind 4 gives 1, so there a buddy's code of 3 decides and the
    // row shows slot 26.
    if (connectionKind < 0) return 5;
    if (connectionKind <= 1) return 3;
    if (connectionKind == 2) return 2;
    if (connectionKind <= 6) return 1;
    return 5;
}

// Slots run against the codes, 1 to 28 down to 4 to 25. Code 5, 0 and anything else share slot 24.
int NetworkSlot(int code) {
    switch (code) {
    case 1: return 28;
    case 2: return 27;
    case 3: return 26;
    case 4: return 25;
    default: return 24;
    }
}

// The type is the record's phoneBookField. Several types share a picture, and an unlisted one gets
// slot 32 instead of failing.
int PhoneNumberSlot(int type) {
    switch (type) {
    case 0:
    case 3: return 29;
    case 2:
    case 5:
    case 6: return 31;
    case 8: return 30;
    default: return 32;
    }
}

}  // namespace

// ---- list ----

void CContactsListView::MeasureItem(wnd::MEASUREITEMSTRUCT& item) {
    const double s = host_.Metrics().scale;
    // Both products are cut to whole pixels, the inner one being the icon side that PaintItem
    // uses. Scale 1.0 gives 16 and then 22; scale 1.5 gives 24 and then 33.
    item.itemHeight = wnd::UINT(int(int(16 * s) * 1.4));
}

void CContactsListView::PaintItem(wnd::HDC dc, const wnd::DRAWITEMSTRUCT& item) {
    const bool selected = item.itemState & wnd::ODS_SELECTED;
    wnd::RECT r = item.rcItem;
    wnd::FillRect(dc, &r, selected ? selectionBrush : backgroundBrush);
    // Kept for CallSelected, which opens the call menu at the bottom edge of this rectangle. It
    // changes when a selected row is painted, not when the selection moves.
    if (selected) selectedRowRect = r;
    BuddyRecord buddy;
    {
        // The pointer leads into the store, so the record is copied before the lock goes and all
        // the drawing works on the copy.
        CScopedLock lock(storage->buddyLock);
        const BuddyRecord* record = storage->GetVisibleBuddy(int32_t(item.itemID));
        // The list may still have a row that the store no longer has; such a row keeps its plain
        // background.
        if (!record) return;
        buddy = *record;
    }
    // The inset comes after the fill, so the background still reaches both edges of the row.
    r.left += 2;
    r.right -= 2;
    const int h = r.Height();
    const ui::CResourceManager& skin = host_.Skin();
    const int icon = int(16 * host_.Metrics().scale);
    const wnd::RECT leftSquare{r.left, r.top, r.left + h, r.bottom};
    const wnd::RECT rightSquare{r.right - h, r.top, r.right, r.bottom};
    if (buddy.kind == kPhoneKind) {
        DrawImageCentred(dc, skin.Image(PhoneNumberSlot(buddy.phoneBookField)), rightSquare, 0);
    } else if (buddy.kind == kAddOnKind) {
        const int x = leftSquare.left + (leftSquare.Width() - icon) / 2;
        const int y = leftSquare.top + (leftSquare.Height() - icon) / 2;
        // A false result also covers an icon that is blinked off at the moment, so skin image 15
        // stands in during that phase too.
        if (!DrawAddOnImage(dc, buddy, wnd::RECT{x, y, x + icon, y + icon}))
            DrawImageCentred(dc, skin.Image(15), leftSquare, icon);
    } else if (buddy.presence != kUnknownPresence) {
        DrawImageCentred(dc, skin.GetPresenceIcon(buddy.presence, buddy.unreadChat), leftSquare, icon);
        // The higher code is the worse one. With connection kind 2 the own code is 2, so a buddy
        // with code 1 is shown with slot 27.
        const int code = std::max<int>(buddy.network, OwnNetworkCode(storage->connectionKind));
        DrawImageCentred(dc, skin.Image(NetworkSlot(code)), rightSquare, 0);
    }
    // Both icon columns stay free even when a row has no icon there, so names line up across
    // kinds. In a row from 0 to 240 with h 22, the left square ends at 24, the text runs from 26
    // to 212 and the right square starts at 216.
    const wnd::RECT text{h + 4, r.top, r.right - h - 4, r.bottom};
    // The saved state brings back the caller's font, text colour and background mode after the
    // name is drawn.
    const int saved = wnd::SaveDC(dc);
    wnd::SelectObject(dc, host_.Metrics().fonts[1].font);
    wnd::SetTextColor(dc, 0);
    wnd::SetBkMode(dc, wnd::TRANSPARENT);
    wnd::RECT cell = text;
    // DT_NOPREFIX keeps an ampersand in a name as a character instead of an underline mark, and a
    // name too long for the cell ends in dots.
    wnd::DrawText(dc, buddy.name, &cell,
                  wnd::DT_SINGLELINE | wnd::DT_VCENTER | wnd::DT_NOPREFIX | wnd::DT_END_ELLIPSIS);
    wnd::RestoreDC(dc, saved);
}

// ---- view ----

CContactsView::CContactsView(IContactsViewHost& host) : host_(host) {}

// The call menu is not attached to a window, so nothing else destroys it. mainMenu belongs to the
// menu bar and is left to it.
CContactsView::~CContactsView() {
    if (callTypeMenu) wnd::DestroyMenu(callTypeMenu);
}

// The frame must exist first because OnCreate makes its children inside hwnd_. The finished view
// stays hidden until it is shown.
bool CContactsView::CreateView() {
    if (!CreateFrame(host_.Skin().GetString(res::kTextBuddies, true))) return false;
    if (!OnCreate()) return false;
    wnd::ShowWindow(hwnd_, wnd::SW_HIDE);
    return true;
}

bool CContactsView::IsOnline() const { return host_.IsOnline(); }

bool CContactsView::OnCreate() {
    const ui::CResourceManager& skin = host_.Skin();
    const ui::CLayoutMetrics& m = host_.Metrics();
    // Without a menu bar mainMenu stays null and creation goes on; the later menu steps test for
    // that. Of the parts made here, a failed list is the one that makes OnCreate return false.
    if (CreateMenuBar(hwnd_, kBar)) {
        const wnd::WORD flags = wnd::SHMBOF_NODEFAULT | wnd::SHMBOF_NOTIFY;
        // The override takes Back and Talk away from their default handling and has them sent to
        // this window as WM_HOTKEY, where OnHotKey picks them up. The flags are passed twice, as
        // the mask and as the values.
        wnd::SendMessage(menuBar, wnd::SHCMBM_OVERRIDEKEY, wnd::VK_TBACK, wnd::MAKELPARAM(flags, flags));
        wnd::SendMessage(menuBar, wnd::SHCMBM_OVERRIDEKEY, wnd::VK_TTALK, wnd::MAKELPARAM(flags, flags));
        mainMenu = reinterpret_cast<wnd::HMENU>(wnd::SendMessage(menuBar, wnd::SHCMBM_GETSUBMENU, 0, kCmdMenu));
    }
    callTypeMenu = CreateCallTypeMenu(skin);
    statusIcons = std::make_unique<ui::CStatusIcons>();
    (void)statusIcons->Create(hwnd_);  // a missing icon leaves its slot blank
    list = new CContactsListView(this, host_.Storage(), host_);
    const wnd::RECT& l = m.contentList;
    if (!list->Create(hwnd_, l.left, l.top, l.right, l.bottom, skin.GetString(res::kTextNoBuddies, true))) {
        // The list normally deletes itself with its window. Here no window came up to do that, so
        // it is deleted by hand and the pointer cleared.
        delete list;
        list = nullptr;
        return false;
    }
    searchEdit = wnd::CreateWindowEx(0, u"EDIT", u"", ui::kPlainFieldStyle, m.searchLine.left, m.searchLine.top,
                                     m.searchLine.Width(), m.searchLine.Height(), hwnd_, nullptr, nullptr, nullptr);
    // Typing stops at 64 characters, which also bounds what a user can type as the filter text.
    wnd::SendMessage(searchEdit, wnd::EM_LIMITTEXT, kSearchLimit);
    wnd::SendMessage(searchEdit, wnd::WM_SETFONT, reinterpret_cast<wnd::WPARAM>(m.fonts[5].font), 0);
    searchText = std::make_unique<ui::CSearchFieldText>(searchEdit);
    UpdateAutostartMenu();
    // The earpiece switch stays in the menu for device class 1 and is deleted for the others.
    if (GetHtcDeviceClass() != 1) {
        if (mainMenu) wnd::DeleteMenu(mainMenu, kCmdEarpiece, wnd::MF_BYCOMMAND);
    } else {
        UpdateEarpieceMenu();
    }
    UpdatePhoneContactsMenu();
    if (mainMenu && !host_.HasConnectionManager()) {
        wnd::DeleteMenu(mainMenu, kCmdChangeConnection, wnd::MF_BYCOMMAND);
        wnd::DeleteMenu(mainMenu, kCmdConnectionManager, wnd::MF_BYCOMMAND);
    }
    // The add-on management screen comes with the add-on runtime; nothing carries its command yet.
    if (const wnd::HMENU goTo = host_.GoToMenu(); mainMenu && goTo)
        wnd::InsertMenu(mainMenu, 8, wnd::MF_BYPOSITION | wnd::MF_POPUP, reinterpret_cast<wnd::UINT_PTR>(goTo),
                        skin.GetString(res::kTextGoTo, true));
    // Brings the items in line with the first selection, or greys them when there is none; it
    // needs the menus and the list to be in place.
    UpdateSelection();
    return true;
}

void CContactsView::OnRelayout() {
    const ui::CLayoutMetrics& m = host_.Metrics();
    // The children are tested because they are null before OnCreate and again after WM_DESTROY.
    if (list)
        wnd::MoveWindow(list->Handle(), m.contentList.left, m.contentList.top, m.contentList.Width(),
                        m.contentList.Height(), true);
    if (searchEdit)
        wnd::MoveWindow(searchEdit, m.searchLine.left, m.searchLine.top, m.searchLine.Width(), m.searchLine.Height(),
                        true);
    if (statusIcons) statusIcons->Relayout();
    wnd::InvalidateRect(hwnd_, nullptr, true);
}

// The host must already report the new state: UpdateSelection asks IsOnline again and does not see
// this argument.
void CContactsView::SetOnline(bool online) {
    if (statusIcons) {
        if (online)
            statusIcons->ShowOnline();
        else
            statusIcons->ShowOffline();
    }
    for (wnd::UINT id : {wnd::UINT(kCmdAddBuddy), wnd::UINT(kCmdPrivacy), wnd::UINT(kCmdAddOns)})
        EnableItem(id, online);
    for (wnd::UINT id = kCmdSendImages; id <= kCmdSendBrowse; ++id) EnableItem(id, online);
    // Has to follow the loop above, which sets the send items by the connection alone; this call
    // then sets them by the selected buddy.
    UpdateSelection();
    // Closes a menu that is open now, since its items were set for the old connection state.
    wnd::PostMessage(wnd::HWND_BROADCAST, wnd::WM_CANCELMODE);
    // The network icons depend on the client's own connection, so the rows are painted again
    // although no buddy changed.
    if (list) wnd::InvalidateRect(list->Handle(), nullptr, true);
}

// ---- store changes ----

void CContactsView::OnBuddyInserted(int index) {
    VERIFY_GUI_THREAD();
    if (!list) return;
    // Drawing stays off until RestoreSelection turns it on, so a return between the two would
    // leave the list frozen. The store must hold the new buddy already, because the selection is
    // looked up there.
    wnd::SendMessage(list->Handle(), wnd::WM_SETREDRAW, 0);
    list->AddItem(index, false);
    RestoreSelection();
}

void CContactsView::OnBuddiesAppended(int count) {
    VERIFY_GUI_THREAD();
    if (!list) return;
    wnd::SendMessage(list->Handle(), wnd::WM_SETREDRAW, 0);
    list->AppendItems(count, false);
    RestoreSelection();
}

void CContactsView::RedrawBuddies(int first, int last) {
    VERIFY_GUI_THREAD();
    if (!list) return;
    wnd::SendMessage(list->Handle(), wnd::WM_SETREDRAW, 0);
    // A negative last means through the final row: with 10 rows, -1 becomes 9. In an empty list it
    // stays -1, so a first of 0 fails the next test and no redraw is asked for.
    if (last < 0) last = list->GetItemCount() - 1;
    if (first <= last) wnd::SendMessage(list->Handle(), wnd::LVM_REDRAWITEMS, wnd::WPARAM(first), last);
    RestoreSelection();
}

void CContactsView::OnBuddyRemoved() {
    VERIFY_GUI_THREAD();
    if (!list) return;
    wnd::SendMessage(list->Handle(), wnd::WM_SETREDRAW, 0);
    // The last row goes whichever buddy left, because rows are drawn by index. With 10 rows and
    // buddy 3 gone from the store, rows 3 to 8 show the buddies that followed it and row 9 is
    // dropped.
    list->RemoveLastItem(false);
    RestoreSelection();
}

void CContactsView::OnBuddiesRemoved(int count) {
    VERIFY_GUI_THREAD();
    if (!list) return;
    wnd::SendMessage(list->Handle(), wnd::WM_SETREDRAW, 0);
    list->RemoveItems(count, false);
    RestoreSelection();
}

void CContactsView::Reload() {
    VERIFY_GUI_THREAD();
    if (!list) return;
    // Takes the count afresh instead of adjusting it, so it fits when the change cannot be told as
    // rows added or removed. Without a store the old count stays.
    if (host_.Storage()) list->SetItemCount(host_.Storage()->CountVisibleBuddies());
    wnd::SendMessage(list->Handle(), wnd::WM_SETREDRAW, 0);
    RestoreSelection();
}

// Ends each store change: call it with a list present and drawing switched off. It finds the
// remembered buddy by identity, not by row number, because rows may have moved.
void CContactsView::RestoreSelection() {
    CCommonStorage* storage = host_.Storage();
    int index = -1;
    if (selectedCopy && storage) {
        CScopedLock lock(storage->buddyLock);
        index = storage->GetVisibleIndexOf(*selectedCopy);
    }
    // SetSelection can lead to OnSelectionChanged, which overwrites selectedCopy, so the value is
    // put aside first. A buddy hidden for a while is thus selected again when a later store change
    // finds it visible.
    const std::optional<BuddyRecord> remembered = selectedCopy;
    // The index comes from the store and the limit from the list, as the two counts need not agree
    // at this moment.
    if (index >= 0 && index < list->GetItemCount()) {
        list->SetSelection(index);
    } else if (list->GetItemCount() > 0) {
        list->SetSelection(0);
        // The first row is selected for the user; the remembered buddy stays as it was.
        selectedCopy = remembered;
    }
    // Changes made while drawing was off were not painted, so turning it on is followed by a full
    // repaint.
    wnd::SendMessage(list->Handle(), wnd::WM_SETREDRAW, 1);
    wnd::InvalidateRect(list->Handle(), nullptr, true);
    UpdateSelection();
    if (active) wnd::PostMessage(wnd::HWND_BROADCAST, wnd::WM_CANCELMODE);
}

std::optional<BuddyRecord> CContactsView::GetSelectedBuddy() const {
    CCommonStorage* storage = host_.Storage();
    const int row = SelectedRow();
    // No store and no selection both give an empty result, as does a row past the visible buddies
    // below. Callers can hold the returned copy without the lock.
    if (!storage || row < 0) return std::nullopt;
    CScopedLock lock(storage->buddyLock);
    const BuddyRecord* buddy = storage->GetVisibleBuddy(row);
    if (!buddy) return std::nullopt;
    return *buddy;
}

int CContactsView::SelectedRow() const { return list ? list->GetSelection() : -1; }

std::vector<WString> CContactsView::RowTexts() const {
    std::vector<WString> texts;
    CCommonStorage* storage = host_.Storage();
    if (!list || !storage) return texts;
    // Held over the whole loop, so all the texts come from one state of the store.
    CScopedLock lock(storage->buddyLock);
    for (int i = 0, n = list->GetItemCount(); i < n; ++i) {
        const BuddyRecord* buddy = storage->GetVisibleBuddy(i);
        if (!buddy) {
            // A placeholder keeps the positions in the result equal to the row numbers.
            texts.emplace_back(u"?");
            continue;
        }
        // An online buddy with unread chat gives "name - online *"; with a presence that has no
        // word it is "name *".
        WString text = buddy->name;
        const WStringView presence = PresenceWord(buddy->presence);
        if (!presence.empty()) text += u" - " + WString(presence);
        if (buddy->unreadChat) text += u" *";
        texts.push_back(std::move(text));
    }
    return texts;
}

void CContactsView::OnSelectionChanged() {
    // This copy is what RestoreSelection searches for after the next store change.
    selectedCopy = GetSelectedBuddy();
    UpdateSelection();
}

// ---- menus ----

void CContactsView::EnableItem(wnd::UINT id, bool enable) {
    // The same id goes to both menus; a menu that lacks the item ignores the call.
    const wnd::UINT flags = wnd::MF_BYCOMMAND | (enable ? wnd::MF_ENABLED : wnd::MF_GRAYED);
    if (mainMenu) wnd::EnableMenuItem(mainMenu, id, flags);
    if (callTypeMenu) wnd::EnableMenuItem(callTypeMenu, id, flags);
}

void CContactsView::SetItemText(wnd::UINT id, uint32_t textId) {
    if (mainMenu) (void)SetMenuItemText(mainMenu, id, host_.Skin().GetString(textId, true));  // false: no such item
}

void CContactsView::UpdateAutostartMenu() { SetItemText(kCmdAutostart, host_.Settings().autostart ? 644 : 643); }

void CContactsView::UpdateEarpieceMenu() { SetItemText(kCmdEarpiece, host_.Settings().earpieceEnabled ? 952 : 951); }

void CContactsView::UpdatePhoneContactsMenu() {
    SetItemText(kCmdPhoneContacts, host_.Settings().contactsSupport ? 670 : 669);
}

void CContactsView::UpdateBluetoothMenu(bool connected) {
    const TDeviceQuirks quirks = GetDeviceQuirks();
    if ((quirks & 0x4) || (quirks & 0x8) || !mainMenu) return;
    // An unchanged state ends here just when the Bluetooth output is missing too. Otherwise the
    // call goes on, and btItemInserted keeps a repeated connect from adding the item twice.
    if (connected == headsetState && host_.BluetoothOutputMissing()) return;
    if (connected) {
        if (!btItemInserted) {
            const uint32_t text = host_.Settings().btHeadset ? res::kTextDisableBTHeadset : res::kTextEnableBTHeadset;
            // By command, the new item goes in front of the user id item, wherever that one
            // stands.
            wnd::InsertMenu(mainMenu, kCmdShowUserId, wnd::MF_BYCOMMAND | wnd::MF_STRING, kCmdBTHeadset,
                            host_.Skin().GetString(text, true));
            btItemInserted = true;
        }
    } else if (btItemInserted) {
        wnd::DeleteMenu(mainMenu, kCmdBTHeadset, wnd::MF_BYCOMMAND);
        btItemInserted = false;
    }
    headsetState = connected;
}

void CContactsView::UpdateSelection() {
    const std::optional<BuddyRecord> buddy = GetSelectedBuddy();
    const bool online = IsOnline();
    // With nothing selected the items that act on a buddy are greyed, and UpdateMenus puts the
    // plain labels back.
    if (!buddy) {
        UpdateAddOnMenu(nullptr);
        EnableItem(kCmdRemove, false);
        EnableItem(kCmdChat, false);
        for (wnd::UINT id = kCmdSendImages; id <= kCmdSendBrowse; ++id) EnableItem(id, false);
        UpdateMenus();
        return;
    }
    UpdateAddOnMenu(&*buddy);
    if (statusIcons) statusIcons->MarkService(buddy->kind);
    EnableItem(kCmdChat, online && buddy->kind != 7 && buddy->kind != kPhoneKind);
    // An add-on may pass here while offline, but UpdateMenus runs last and greys the item again in
    // that case.
    EnableItem(kCmdRemove, buddy->kind == kAddOnKind || (buddy->kind == 1 && online));
    // Sending goes by the buddy's presence and kind; kinds 0, 3, 9 and 10 are left out.
    const bool canSend = buddy->presence != kOffline && buddy->kind != 0 && buddy->kind != 3 &&
                         buddy->kind != kPhoneKind && buddy->kind != 10;
    for (wnd::UINT id = kCmdSendImages; id <= kCmdSendBrowse; ++id) EnableItem(id, canSend);
    UpdateMenus();
}

void CContactsView::UpdateMenus() {
    const ui::CResourceManager& skin = host_.Skin();
    const std::optional<BuddyRecord> buddy = GetSelectedBuddy();
    const bool online = IsOnline();
    if (buddy) {
        // A selected buddy implies a store, since GetSelectedBuddy returns nothing without one.
        CCommonStorage& storage = *host_.Storage();
        // Services have a lock of their own, and the flag is read while it is held. A service that
        // is not found counts as off.
        const auto serviceOn = [&](int id) {
            CScopedLock lock(storage.serviceLock);
            const ServiceRecord* record = storage.FindService(id);
            return record && record->enabled;
        };
        EnableItem(kCmdSkypeOut, online && serviceOn(2));
        EnableItem(kCmdSipCall, online && serviceOn(7));
        // A cellular call does not need the client's connection, so online plays no part.
        EnableItem(kCmdCellularCall, IsCellularAvailable());
        // This command runs CallSelected, which for a dialable contact would open the call menu
        // again instead of calling, so the item is greyed for those.
        EnableItem(kCmdVelmoCall, online && !IsDialableContact(buddy->kind, buddy->id));
        // Resets the label that an add-on selected earlier may have changed.
        SetItemText(kCmdChat, res::kTextChat);
        if (buddy->kind == kAddOnKind) {
            EnableItem(kCmdVelmoCall, false);
            SetItemText(kCmdChat, res::kTextView);
            SetItemText(kCmdRemove, res::kTextUnsubscribeAddOn);
            if (online) {
                SetMenuBarButtonText(menuBar, kCmdLeftKey, skin.GetString(res::kTextView, true));
            } else {
                SetMenuBarButtonText(menuBar, kCmdLeftKey, u"");
                // These two undo what UpdateSelection enabled before it called this method, so the
                // order of the two methods matters.
                EnableItem(kCmdChat, false);
                EnableItem(kCmdRemove, false);
            }
            // Leaves before the lines below, which would put the ordinary call and remove labels
            // back over the add-on ones.
            return;
        }
    }
    // Reached for ordinary buddies and also when nothing is selected.
    SetMenuBarButtonText(menuBar, kCmdLeftKey, skin.GetString(res::kTextCall, true));
    SetItemText(kCmdRemove, res::kTextRemoveBuddy);
}

// ---- actions ----

int CContactsView::ActivateSelected() {
    const std::optional<BuddyRecord> buddy = GetSelectedBuddy();
    if (!buddy) return 0;
    if (buddy->kind == kAddOnKind) {
        OpenAddOn(*buddy);
        return 0;
    }
    // Setting 0 opens a chat, except on phone rows, which are called instead. The returned number
    // becomes the result of OnKey for the Return key.
    if (host_.Settings().joystickAction == 0) {
        if (buddy->kind == kPhoneKind)
            CallSelected();
        else
            (void)host_.OpenChat(buddy->kind, buddy->id);  // offline or a kind without chats: nothing opens
        return 1;
    }
    CallSelected();
    return 0;
}

void CContactsView::CallSelected() {
    const std::optional<BuddyRecord> buddy = GetSelectedBuddy();
    // While a menu is open a second call or popup must not start on top of it.
    if (!buddy || inMenuLoop) return;
    if (IsOnline() && !IsDialableContact(buddy->kind, buddy->id)) {
        if (buddy->kind == kAddOnKind)
            OpenAddOn(*buddy);
        else
            (void)host_.PlaceCall(buddy->kind, buddy->id, false);
        return;
    }
    // Offline, or with a dialable contact, the user picks the way to call. The choice comes back
    // to this window as WM_COMMAND and is handled in OnCommand.
    if (!callTypeMenu) return;
    const wnd::RECT& work = host_.Metrics().workArea;
    const wnd::RECT& row = list ? list->selectedRowRect : work;
    wnd::TrackPopupMenuEx(callTypeMenu, 0, work.Width() / 3, row.bottom, hwnd_);
}

void CContactsView::RemoveSelected() {
    CCommonStorage* storage = host_.Storage();
    const int row = SelectedRow();
    // Checked here as well as in the menu state, because the connection or the rows may have
    // changed since the items were set.
    if (!IsOnline() || !storage || row < 0 || row >= storage->CountVisibleBuddies()) return;
    const std::optional<BuddyRecord> buddy = GetSelectedBuddy();
    if (!buddy || buddy->kind == kPhoneKind) return;
    if (buddy->kind == kAddOnKind) {
        // The row stays for now; it goes when the service has answered.
        LeaveAddOn(*buddy);
        return;
    }
    host_.RemoveContact(buddy->kind, buddy->id);
    {
        CScopedLock lock(storage->buddyLock);
        storage->RemoveVisibleBuddy(row);
    }
    // Must be cleared before OnBuddyRemoved, or RestoreSelection would look for the buddy just
    // removed. With nothing remembered, the first row of a list that still has rows is selected.
    selectedCopy.reset();
    OnBuddyRemoved();
}

void CContactsView::ApplySearchFilter(const WString& text) {
    CCommonStorage* storage = host_.Storage();
    if (!storage || !list) return;
    int32_t visible = 0;
    {
        CScopedLock lock(storage->buddyLock);
        visible = storage->SetSearchFilter(text);
    }
    // The list is changed after the lock is released, as painting and selection handling take
    // buddyLock themselves.
    list->SetItemCount(visible);
    if (visible > 0 && list->GetSelection() < 0) list->SetSelection(0);
    // The same row number may stand for another buddy under the new filter, so the menus are set
    // again even if the selection did not move.
    UpdateSelection();
}

int CContactsView::OnKey(wnd::UINT vk, bool keyDown) {
    if (inMenuLoop) return 0;  // an open menu takes the keys
    if (vk == wnd::VK_TEND) {
        // The end key acts on release, yet both press and release are reported as handled.
        if (!keyDown) host_.OnEndKeyReleased();
        return 1;
    }
    if (!keyDown) return 0;
    bool handled = false;
    switch (vk) {
    case wnd::VK_RETURN: return ActivateSelected();
    case wnd::VK_UP:
        // The arrows move the row selection even though the keyboard focus sits in the search
        // field.
        if (list) list->SelectPrevious();
        return 1;
    case wnd::VK_DOWN:
        if (list) list->SelectNext();
        return 1;
    case wnd::VK_LEFT: EditLeftKeyToTab(searchEdit, host_.TabNavigation(), handled); return handled ? 1 : 0;
    case wnd::VK_RIGHT: EditRightKeyToTab(searchEdit, host_.TabNavigation(), handled); return handled ? 1 : 0;
    default: return 0;
    }
}

void CContactsView::OnHotKey(wnd::WPARAM, wnd::LPARAM lParam) {
    // The high word of a hot key message holds the key and the low word its flags, with 0x1000 set
    // on release.
    const wnd::UINT vk = wnd::HIWORD(lParam);
    const bool released = (wnd::LOWORD(lParam) & 0x1000) != 0;
    if (vk == wnd::VK_TBACK) {
        if (!released) return;
        // Back is passed on as a delete key while the search field has both focus and text;
        // otherwise it does nothing.
        if (wnd::GetFocus() == searchEdit && !wnd::GetWindowText(searchEdit).empty())
            wnd::SHSendBackToFocusWindow(wnd::WM_HOTKEY, wnd::WPARAM(0), lParam);
        return;
    }
    if (vk == wnd::VK_TTALK) host_.OnListTalkKey(lParam, [this] { CallSelected(); });
}

void CContactsView::OnCommand(wnd::UINT id, wnd::UINT code, wnd::HWND from) {
    // One copy is taken up front, so each case works on the same buddy even if the store changes
    // meanwhile.
    const std::optional<BuddyRecord> buddy = GetSelectedBuddy();
    CSettings& settings = host_.Settings();
    switch (id) {
    case kCmdLeftKey:
        if (buddy && buddy->kind == kAddOnKind)
            OpenAddOn(*buddy);
        else if (buddy)
            CallSelected();
        return;
    case kCmdChat:
        if (buddy && buddy->kind == kAddOnKind)
            OpenAddOn(*buddy);
        else if (buddy)
            (void)host_.OpenChat(buddy->kind, buddy->id);  // offline or a kind without chats: nothing opens
        return;
    case kCmdVelmoCall: CallSelected(); return;
    // With no selection the host gets kind -1 and an empty id.
    case kCmdCellularCall: host_.CallCellular(buddy ? buddy->kind : -1, buddy ? buddy->id : WString()); return;
    case kCmdSkypeOut:
    case kCmdSipCall:
        // 2 and 7 are the service ids whose state UpdateMenus checks for these two items.
        host_.CallThroughGateway(id == kCmdSkypeOut ? 2 : 7, buddy ? buddy->kind : -1, buddy ? buddy->id : WString());
        return;
    case kCmdAddBuddy: host_.ShowPhoneBookNames(); return;
    case kCmdAddOns:
        if (CModuleAddOns* addOns = host_.AddOns()) addOns->ShowServicesView();
        return;
    case kCmdRemove: RemoveSelected(); return;
    case kCmdPrivacy: host_.ShowPrivacySettings(); return;
    case kCmdJoystick: host_.ShowJoystickSettings(); return;
    case kCmdLanguage: host_.ShowLanguages(); return;
    case kCmdChangeConnection: host_.RequestConnectionChoice(); return;
    case kCmdConnectionManager: host_.ShowConnectionMenu(); return;
    case kCmdPhoneContacts:
        settings.SetContactsSupport(!settings.contactsSupport);
        // The label is read back from the settings, so it must be updated after the switch.
        UpdatePhoneContactsMenu();
        return;
    case kCmdAutostart:
        settings.SetAutostart();
        UpdateAutostartMenu();
        return;
    case kCmdEarpiece:
        settings.SetEarpieceEnabled(!settings.earpieceEnabled);
        UpdateEarpieceMenu();
        return;
    case kCmdBTHeadset: {
        settings.SetBTHeadsetStatus(!settings.btHeadset);
        const TDeviceQuirks quirks = GetDeviceQuirks();
        // On devices with either of these quirks UpdateBluetoothMenu does not insert the item, so
        // there is no label to change.
        if (!(quirks & 0x4) && !(quirks & 0x8))
            SetItemText(kCmdBTHeadset, settings.btHeadset ? res::kTextDisableBTHeadset : res::kTextEnableBTHeadset);
        return;
    }
    case kCmdShowUserId:
        ui::ShowInfoMessageText(host_.Skin().GetString(res::kTextYourUserID, true) + settings.userId);
        return;
    case kCmdLockKeypad: LockDeviceKeys(); return;
    case kCmdAbout: {
        ui::CAboutDlg about;
        about.DoModal(wnd::GetActiveWindow());
        // Sends the focus back through the view, whose handler passes it on to the search field.
        wnd::SendMessage(hwnd_, wnd::WM_SETFOCUS);
        return;
    }
    case kCmdLogout: host_.SignOut(); return;
    case kCmdExit: host_.Exit(false); return;
    case kCmdSendImages:
    case kCmdSendImages + 1:
    case kCmdSendImages + 2:
    case kCmdSendBrowse:
        // The file kind counts from 1: command 219 gives 1 and 222 gives 4.
        if (buddy) (void)host_.SendFile(buddy->id, buddy->kind, int(id - kCmdSendImages) + 1);
        return;
    default: break;
    }
    if (id >= ui::kFirstTabCommand && id <= ui::kFirstPageCommand) {
        host_.OnTabCommand(id);
        return;
    }
    // The field was created without a control id, so it is recognised by its window handle and the
    // change code.
    if (from == searchEdit && code == wnd::EN_CHANGE && searchText && searchText->OnEditChange(from)) {
        ApplySearchFilter(searchText->GetText());
        return;
    }
    (void)RunMenuItemCommand(*this, GetMenu(4), id);  // an item without an add-on command does nothing
}

wnd::LRESULT CContactsView::HandleMessage(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) {
    switch (msg) {
    case wnd::WM_COMMAND:
        OnCommand(wnd::LOWORD(wParam), wnd::HIWORD(wParam), reinterpret_cast<wnd::HWND>(lParam));
        return 0;
    case wnd::WM_HOTKEY: OnHotKey(wParam, lParam); return 0;
    case wnd::WM_SETFOCUS:
        // Focus goes on to the search field, so typing filters the rows at once.
        if (searchEdit) wnd::SetFocus(searchEdit);
        if (list && list->GetSelection() < 0 && list->GetItemCount() > 0) list->SetSelection(0);
        return 0;
    // The flag set here holds back OnKey and CallSelected until the menu closes.
    case wnd::WM_ENTERMENULOOP: inMenuLoop = true; return 0;
    case wnd::WM_EXITMENULOOP: inMenuLoop = false; return 0;
    // Closing the window asks for confirmation, unlike the Exit command, which passes false.
    case wnd::WM_CLOSE: host_.Exit(true); return 0;
    case wnd::WM_CTLCOLOREDIT:
        return reinterpret_cast<wnd::LRESULT>(ui::SetViewControlColors(reinterpret_cast<wnd::HDC>(wParam)));
    case wnd::WM_ERASEBKGND: return ui::EraseViewBackground(hwnd_, reinterpret_cast<wnd::HDC>(wParam));
    case wnd::WM_DESTROY:
        RemoveAddOnControls();
        // The Go To menu belongs to the tab bar: detach it before the bar's menu goes.
        if (const wnd::HMENU goTo = host_.GoToMenu(); mainMenu && goTo) {
            // Runs backwards so that a removal does not shift positions still to be checked.
            // RemoveMenu detaches the popup, whereas DeleteMenu would destroy it as well.
            for (int p = wnd::GetMenuItemCount(mainMenu) - 1; p >= 0; --p)
                if (wnd::GetSubMenu(mainMenu, p) == goTo) wnd::RemoveMenu(mainMenu, wnd::UINT(p), wnd::MF_BYPOSITION);
        }
        if (list && wnd::IsWindow(list->Handle())) wnd::DestroyWindow(list->Handle());
        // The list object deletes itself with its window, so the pointer is dropped and not
        // deleted.
        list = nullptr;
        if (searchEdit && wnd::IsWindow(searchEdit)) wnd::DestroyWindow(searchEdit);
        searchEdit = nullptr;
        // The base class still has to see the message, so this case goes on to its handler instead
        // of returning.
        break;
    default: break;
    }
    return CBaseView::HandleMessage(msg, wParam, lParam);
}
