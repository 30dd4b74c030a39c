/*
 * Builds, filters and paints one list of service accounts and add-ons, and turns keys, menu
 * commands and typed text into subscription requests to the host. Rebuild takes snapshots of both
 * sources into items, SetFilter marks which of them are visible, and row numbers count only the
 * visible ones, so ItemAtRow and RowOf translate between the two. The view keeps its own copy of
 * the selected item, and RefreshMenu and Activate look up its current state again before using it.
 * The list's lock guards items while rows are painted, rebuilt or scanned for blinking. After a
 * Rebuild, SetFilter must run so that the control learns the new row count.
 */
#include "addons/views/addon_management_view.h"

#include <algorithm>

#include "addons/controls/mc_edit.h"
#include "addons/media_channels_manager.h"
#include "addons/views/addon_subscription_view.h"
#include "addons/views/addon_views_host.h"
#include "platform/ui/controls.h"
#include "platform/ui/gdi.h"
#include "platform/ui/menu.h"
#include "ui/form_fields.h"
#include "ui/layout_metrics.h"
#include "ui/mc_image.h"
#include "ui/memory_paint.h"
#include "ui/message_boxes.h"
#include "ui/resource_manager.h"
#include "ui/splash_view.h"
#include "ui/status_icons.h"
#include "ui/tab_control.h"
#include "ui/view_core.h"
#include "resources/string_ids.h"

namespace {

constexpr uint32_t kConfigurationBar = 509, kTabBar = 523;
constexpr wnd::UINT kCmdOptions = 97, kCmdOpen = 244, kCmdUnsubscribe = 117, kCmdAbout = 105, kCmdStyle = 245,
                    kCmdExit = 94;
constexpr int kUnsubscribeWait = 7;
// OpenService sends the service with this id to ShowSipNames; other ids get the service details
// form.
constexpr int kSipService = 7;
constexpr int kSubscribedMarkSlot = 106;
constexpr wnd::COLORREF kTransparent = 0xB48654;
// Any one of these flags is enough to route a new subscription through the form view, so an add-on
// that only uses GPS goes there just like one that needs credentials.
constexpr uint8_t kNeedsForm = kChannelNeedsCredentials | kChannelUsesMicrophone | kChannelUsesCamera | kChannelUsesGps;

ui::CViewCore& Core() { return *ui::CViewCore::Instance(); }
WString Str(uint32_t id) { return Core().skin.GetString(id, true); }

// Folds A to Z only. Accented and non-Latin letters are compared exactly, so they match a filter
// only in the same case.
char16_t Fold(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }

// An empty prefix matches every name, which is how clearing the search field brings the whole list
// back.
bool StartsWithIgnoringCase(WStringView name, WStringView prefix) {
    if (prefix.size() > name.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (Fold(name[i]) != Fold(prefix[i])) return false;
    return true;
}

// Small and large icon slots of a service.
std::pair<int, int> ServiceIconSlots(int serviceId) {
    // An id without its own case gets the default pair 88 and 89, so a service not listed here
    // still has slots to draw from. The first number is used in the small style, the second in the
    // large one: service 7 gives 98 or 99.
    switch (serviceId) {
    case 2: return {90, 91};
    case 5: return {92, 93};
    case 6: return {96, 97};
    case 7: return {98, 99};
    case 8: return {94, 95};
    case 10: return {102, 103};
    case 12: return {100, 101};
    case 13: return {104, 105};
    default: return {88, 89};
    }
}

void SetMenuText(wnd::HMENU menu, wnd::UINT id, WStringView text) {
    wnd::MENUITEMINFO info;
    // With only this mask bit set, the call changes the text and leaves the item's id, state and
    // submenu as they are.
    info.fMask = wnd::MIIM_STRING;
    info.text = WString(text);
    wnd::SetMenuItemInfo(menu, id, false, &info);
}

}  // namespace

// ---- list ----

void CAddOnManagmentListView::Rebuild() {
    // The two counters mark where the next enabled service or subscribed add-on goes; the rest is
    // appended. With services A on, B off, C on, the list becomes A, C, B and enabledEnd is 2.
    // Add-ons X (not subscribed) and Y (subscribed) then give A, C, Y, B, X.
    std::lock_guard guard(lock);
    items.clear();
    size_t enabledEnd = 0;
    const std::vector<AddOnServiceRecord> services = host_.Services();
    for (size_t i = 0; i < services.size(); ++i) {
        // Hidden services are skipped but still counted by i, so an item's index stays valid for
        // the full vector from Services().
        if (services[i].hidden) continue;
        AddOnListItem item{AddOnListItem::kService, int(i), true, services[i].name, services[i].id};
        if (services[i].enabled)
            items.insert(items.begin() + std::ptrdiff_t(enabledEnd++), item);
        else
            items.push_back(item);
    }
    // Subscribed add-ons start right behind the enabled services, which pushes the disabled
    // services already in the list further down.
    size_t subscribedEnd = enabledEnd;
    CMediaChannelsManager* addOns = host_.AddOns();
    const uint16_t count = addOns ? addOns->GetChannelCount() : 0;
    for (uint16_t i = 0; i < count; ++i) {
        const MediaChannelExtraDescription* record = addOns->GetChannel(i);
        if (!record) continue;
        AddOnListItem item{AddOnListItem::kAddOn, int(i), true, record->name, int(record->channelId)};
        if (record->flags & kChannelSubscribed)
            items.insert(items.begin() + std::ptrdiff_t(subscribedEnd++), item);
        else
            items.push_back(item);
    }
}

void CAddOnManagmentListView::SetFilter(WStringView text) {
    int shown = 0;
    {
        std::lock_guard guard(lock);
        filter = WString(text);
        for (AddOnListItem& item : items) {
            item.visible = StartsWithIgnoringCase(item.name, filter);
            shown += item.visible;
        }
    }
    // The control is told the number of visible items, not items.size(), because it asks for rows
    // by number and ItemAtRow has nothing to give past the visible ones.
    if (hwnd_) SetItemCount(shown);
}

// Counts row down over visible items; a hidden item does not touch it, because the test stops at
// the visible flag. With visibility yes, no, yes, row 1 drops to 0 at the first item and matches
// the third. The pointer leads into items, so the next Rebuild makes it invalid.
AddOnListItem* CAddOnManagmentListView::ItemAtRow(int row) {
    if (row < 0) return nullptr;
    for (AddOnListItem& item : items)
        if (item.visible && row-- == 0) return &item;
    return nullptr;
}

// The reverse of ItemAtRow. It gives -1 both for an item that is gone and for one the filter
// hides; Reload treats the two alike.
int CAddOnManagmentListView::RowOf(int kind, int index) const {
    int row = 0;
    for (const AddOnListItem& item : items) {
        if (!item.visible) continue;
        if (item.kind == kind && item.index == index) return row;
        ++row;
    }
    return -1;
}

bool CAddOnManagmentListView::GetItemData(const AddOnListItem& item, AddOnItemData& out) {
    if (item.kind == AddOnListItem::kService) {
        const std::vector<AddOnServiceRecord> services = host_.Services();
        // The item may be older than the services list, which can have shrunk since Rebuild, so
        // the stored index is checked against a fresh copy.
        if (size_t(item.index) >= services.size()) return false;
        const AddOnServiceRecord& s = services[size_t(item.index)];
        const auto slots = ServiceIconSlots(s.id);
        out.bitmap = Core().skin.Image(largeStyle ? slots.second : slots.first);
        out.name = out.description = s.name;
        out.subscribed = s.enabled;
        return true;
    }
    CMediaChannelsManager* addOns = host_.AddOns();
    // The record is read under the manager's lock: an announcement on another thread replaces it.
    return addOns && addOns->ReadChannel(uint32_t(item.id), [&](const MediaChannelExtraDescription& record) {
        out.image = record.iconImage;
        out.name = record.name;
        // A description seen once stays, even when a later announcement brings none.
        ui::CDescriptionWorkaround& descriptions = ui::CDescriptionWorkaround::Instance();
        // Storing comes before the lookup below, so a record with a description refreshes the
        // remembered text and one without falls back to it.
        if (!record.description.empty()) descriptions.Store(uint32_t(item.id), record.description);
        out.description = record.description.empty() ? descriptions.Lookup(uint32_t(item.id)) : record.description;
        out.subscribed = record.flags & kChannelSubscribed;
        out.blinking = record.state == 1;
    });
}

void CAddOnManagmentListView::MeasureItem(wnd::MEASUREITEMSTRUCT& item) {
    const ui::CLayoutMetrics& m = Core().metrics;
    item.itemHeight = wnd::UINT(largeStyle ? m.addOnLargeRowHeight : m.addOnSmallRowHeight);
}

void CAddOnManagmentListView::PaintItem(wnd::HDC dc, const wnd::DRAWITEMSTRUCT& item) {
    const bool selected = item.itemState & wnd::ODS_SELECTED;
    // The background is painted before the item is looked up, so a row whose item has vanished is
    // left blank instead of showing old pixels.
    wnd::FillRect(dc, &item.rcItem, selected ? selectionBrush : backgroundBrush);
    AddOnItemData data;
    {
        // The lock covers only the copying of the row's data; the drawing below works on that
        // copy. The lock is recursive, so a thread that already holds it can still get here.
        std::lock_guard guard(lock);
        const AddOnListItem* entry = ItemAtRow(int(item.itemID));
        if (!entry || !GetItemData(*entry, data)) return;
    }
    const ui::CLayoutMetrics& m = Core().metrics;
    const wnd::RECT& r = item.rcItem;
    // The icon cell is a square as wide as the row is high, and the texts start 4 pixels to its
    // right.
    const wnd::RECT cell{r.left, r.top, r.left + r.Height(), r.bottom};
    auto fit = [&](wnd::SIZE size) {
        // An image too large in either direction is given the whole cell; a smaller one is centred
        // at its own size. In a 40 by 40 cell a 16 by 16 image lands 12 pixels in from the left
        // and top.
        if (size.cx > cell.Width() || size.cy > cell.Height()) return cell;
        const int x = cell.left + (cell.Width() - size.cx) / 2, y = cell.top + (cell.Height() - size.cy) / 2;
        return wnd::RECT{x, y, x + size.cx, y + size.cy};
    };
    // A blinking item loses its icon in one of the two blink phases while its text and subscribed
    // mark stay; other items ignore the phase.
    if (!data.blinking || host_.BlinkPhase()) {
        if (data.image) {
            wnd::SIZE size = data.image->GetSize(true);
            // The check on the small height prevents a division by zero. Multiplying before
            // dividing keeps the fraction: with heights 40 and 60, a width of 16 becomes 16 * 60 /
            // 40 = 24, whereas 60 / 40 first would round to 1.
            if (largeStyle && m.addOnSmallRowHeight > 0) {
                size.cx = size.cx * m.addOnLargeRowHeight / m.addOnSmallRowHeight;
                size.cy = size.cy * m.addOnLargeRowHeight / m.addOnSmallRowHeight;
            }
            data.image->Draw(dc, fit(size));
        } else if (data.bitmap && data.bitmap->bitmap) {
            wnd::SIZE size;
            wnd::GetBitmapSize(data.bitmap->bitmap, &size);
            ui::DrawBitmapPart(dc, fit(size), data.bitmap->bitmap, wnd::RECT{0, 0, size.cx, size.cy}, kTransparent,
                               true);
        }
    }
    // The mark is drawn after the icon so that it lies on top of it, at its own size in the bottom
    // right corner of the cell.
    if (data.subscribed) {
        if (ui::ImageHolder* mark = Core().skin.Image(kSubscribedMarkSlot); mark && mark->bitmap) {
            wnd::SIZE size;
            wnd::GetBitmapSize(mark->bitmap, &size);
            const wnd::RECT to{cell.right - size.cx, cell.bottom - size.cy, cell.right, cell.bottom};
            ui::DrawBitmapPart(dc, to, mark->bitmap, wnd::RECT{0, 0, size.cx, size.cy});
        }
    }
    // The name takes a band of the small row's height, which in the small style is the whole row.
    // In the large style the description gets what is left below. At scales under 1.0 the band
    // gives up 8 pixels to it: a height of 30 puts the description at 22.
    int band = m.addOnSmallRowHeight;
    if (m.scale < 1.0 && largeStyle) band -= 8;
    DrawMarqueeText(dc, cell.right + 4, r.top, r.right, r.top + band, data.name, m.fonts[10].font, selected);
    if (largeStyle) {
        const wnd::RECT below{cell.right + 4, r.top + band, r.right, r.bottom};
        ui::DrawTextWithFont(dc, below, data.description, wnd::DT_SINGLELINE | wnd::DT_VCENTER | wnd::DT_END_ELLIPSIS,
                             m.fonts[11].font, 0, true);
    }
}

// ---- view ----

CAddOnManagementView::CAddOnManagementView(IAddOnViewsHost& host, int viewMode) : mode(viewMode), host_(host) {}

// Defined here because the header only forward-declares CMCEdit and CStatusIcons, and their
// unique_ptr members need the full types to delete them.
CAddOnManagementView::~CAddOnManagementView() = default;

// Gives null when the menu bar could not be created, which CreateView tolerates, so callers test
// the result before using it.
wnd::HMENU CAddOnManagementView::OptionsMenu() const {
    return menuBar ? wnd::HMENU(wnd::SendMessage(menuBar, wnd::SHCMBM_GETSUBMENU, 0, kCmdOptions)) : nullptr;
}

const wnd::RECT& CAddOnManagementView::ListRect() const {
    const ui::CLayoutMetrics& m = Core().metrics;
    return mode == 1 ? m.addOnList : m.contentList;
}

const wnd::RECT& CAddOnManagementView::SearchRect() const {
    const ui::CLayoutMetrics& m = Core().metrics;
    return mode == 1 ? m.addOnSearchLine : m.searchLine;
}

// Null until CreateView has made the search field. Messages can reach the window before that, so
// HandleMessage tests this handle first.
wnd::HWND CAddOnManagementView::SearchWindow() const { return searchEdit ? searchEdit->Handle() : nullptr; }

bool CAddOnManagementView::CreateView() {
    if (!CreateFrame()) return false;
    (void)CreateMenuBar(hwnd_, mode == 1 ? kConfigurationBar : kTabBar);  // a view without its bar still takes its keys
    ui::OverrideBackKey(menuBar);
    list = new CAddOnManagmentListView(this, host_);
    // Set before Create because MeasureItem picks the row height by this flag.
    list->largeStyle = host_.GetAddOnsViewStyle() == 1;
    const wnd::RECT& r = ListRect();
    if (!list->Create(hwnd_, r.left, r.top, r.right, r.bottom, Str(res::kTextNoItems))) return false;
    if (mode == 1) {
        header = new ui::CMCHeader(Str(res::kTextServicesConfiguration));
        if (!header->CreateHeader(hwnd_, Core().metrics.header)) return false;
    } else {
        statusIcons = std::make_unique<ui::CStatusIcons>();
        (void)statusIcons->Create(hwnd_);  // a missing icon leaves its slot blank
        // MF_POPUP makes AppendMenu take a menu handle where a command id would go, so the tab
        // control's menu becomes a submenu of Options.
        if (ui::CTabControl* tabs = host_.TabBar(); tabs && tabs->goToMenu)
            if (wnd::HMENU options = OptionsMenu())
                wnd::AppendMenu(options, wnd::MF_POPUP, reinterpret_cast<wnd::UINT_PTR>(tabs->goToMenu),
                                Str(res::kTextGoTo));
    }
    searchEdit = std::make_unique<CMCEdit>();
    searchEdit->CreateEdit(hwnd_, SearchRect(), ui::kPlainFieldStyle);
    searchText = std::make_unique<ui::CSearchFieldText>(SearchWindow());
    // The entry names the style it switches to, not the one in use; ToggleViewStyle keeps to the
    // same rule.
    if (wnd::HMENU options = OptionsMenu())
        SetMenuText(options, kCmdStyle, Str(list->largeStyle ? res::kTextSmallIcons : res::kTextLargeIcons));
    return true;
}

void CAddOnManagementView::Reload() {
    if (!list) return;
    // Copied first because OnSelectionChanged at the end overwrites the member. The copy's kind
    // and index then find the item's new row; if it is gone or filtered out, row 0 is selected.
    const AddOnListItem before = selected;
    const bool had = hasSelection;
    list->Rebuild();
    list->SetFilter(searchText ? searchText->GetText() : WString());
    int row = had ? list->RowOf(before.kind, before.index) : -1;
    if (row < 0) row = 0;
    if (list->GetItemCount() > 0) {
        list->SetSelection(row);
        wnd::SendMessage(list->Handle(), wnd::LVM_ENSUREVISIBLE, wnd::WPARAM(row), 0);
    }
    // Called directly so that hasSelection is also cleared when the list came out empty and no row
    // was selected above.
    OnSelectionChanged();
}

// Keeps a copy instead of a pointer, since Rebuild replaces the items. With no item under the
// selection, selected and the menu keep their old contents, so hasSelection must be checked before
// selected is used.
void CAddOnManagementView::OnSelectionChanged() {
    const AddOnListItem* item = list ? list->ItemAtRow(list->GetSelection()) : nullptr;
    hasSelection = item != nullptr;
    if (item) {
        selected = *item;
        RefreshMenu();
    }
}

void CAddOnManagementView::RefreshMenu() {
    AddOnItemData data;
    {
        std::lock_guard guard(list->lock);
        if (!list->GetItemData(selected, data)) return;
    }
    wnd::HMENU options = OptionsMenu();
    if (!options) return;
    // Removed on each refresh and inserted again only where it applies; otherwise every selection
    // change would add another Unsubscribe entry.
    wnd::DeleteMenu(options, kCmdUnsubscribe, wnd::MF_BYCOMMAND);
    wnd::EnableMenuItem(options, kCmdAbout, data.description.empty() ? wnd::MF_GRAYED : wnd::MF_ENABLED);
    // The label has to match what Activate(true) will do: subscribe to an inactive item, open a
    // subscribed add-on in mode 0, and unsubscribe in the other cases. Only where the label
    // becomes Open does unsubscribing need its own entry.
    uint32_t text = res::kTextSubscribe;
    if (data.subscribed) {
        text = res::kTextUnsubscribe;
        if (mode == 0 && selected.kind == AddOnListItem::kAddOn) {
            text = res::kTextOpen;
            wnd::InsertMenu(options, 0, wnd::MF_BYPOSITION | wnd::MF_STRING, kCmdUnsubscribe,
                            Str(res::kTextUnsubscribe));
        }
    }
    // In mode 1 the command is an entry of the Options menu; in mode 0 it is a soft key on the
    // menu bar, so the text is set in a different place.
    if (mode == 1)
        SetMenuText(options, kCmdOpen, Str(text));
    else
        ui::SetSoftKeyText(menuBar, kCmdOpen, Str(text));
}

void CAddOnManagementView::OpenService(const AddOnListItem& item) {
    if (item.id == kSipService)
        host_.ShowSipNames();
    else
        host_.ShowServiceDetails(item.id, item.name, -1);
}

void CAddOnManagementView::Unsubscribe(uint16_t channelId) {
    host_.ChangeAddOnSubscription(channelId, false, WString(), WString());
}

// Enter and list activation pass false, the menu command passes true. The difference matters only
// for an enabled service: the command unsubscribes from it, while Enter leaves it alone.
void CAddOnManagementView::Activate(bool command) {
    if (!Core().IsOnline()) {
        ui::ShowErrorMessage(res::kTextReconnectingToServerPlease);
        return;
    }
    if (!hasSelection) return;
    // Works on a copy because a Reload or selection change overwrites selected, and the id must
    // stay the same through the calls below.
    const AddOnListItem item = selected;
    if (item.kind == AddOnListItem::kService) {
        const std::vector<AddOnServiceRecord> services = host_.Services();
        if (size_t(item.index) >= services.size()) return;
        if (!services[size_t(item.index)].enabled) {
            OpenService(item);
        } else if (command) {
            Core().RequestWaitDialog(res::kTextUnsubscribing, kUnsubscribeWait, false, false);
            host_.ChangeServiceState(2, item.id, WString(), WString());
        }
        return;
    }
    CMediaChannelsManager* addOns = host_.AddOns();
    uint32_t flags = 0;
    // Only the flags are copied out of the record inside the callback, so the host calls and view
    // switch below do not run within it. An add-on that no longer exists ends the method here.
    if (!addOns || !addOns->ReadChannel(uint32_t(item.id), [&](const auto& record) { flags = record.flags; })) return;
    const uint16_t id = uint16_t(item.id);
    if (flags & kChannelSubscribed) {
        if (mode == 0)
            host_.RequestMediaChannelMessage(id, 2);
        else
            Unsubscribe(id);
    } else if ((flags & kNeedsForm) && subscriptionView_) {
        // The form is prepared for this add-on before it is shown, and the current view is
        // recorded before SetActiveView replaces it.
        subscriptionView_->Prepare(id);
        subscriptionView_->previousView = Core().CurrentView();
        Core().SetActiveView(subscriptionView_);
    } else {
        // Reached when the add-on needs none of the form's flags, or when no subscription view has
        // been set; the request then goes out with both strings empty.
        host_.ChangeAddOnSubscription(id, true, WString(), WString());
    }
}

void CAddOnManagementView::ToggleViewStyle() {
    // Any stored value other than 1 counts as the small style, so the first toggle from such a
    // value gives the large one.
    const int style = host_.GetAddOnsViewStyle() == 1 ? 0 : 1;
    host_.SetAddOnsViewStyle(style);
    list->largeStyle = style == 1;
    if (wnd::HMENU options = OptionsMenu())
        SetMenuText(options, kCmdStyle, Str(list->largeStyle ? res::kTextSmallIcons : res::kTextLargeIcons));
    // Moving the list makes it measure its rows again.
    const wnd::RECT& r = ListRect();
    // The first move is one pixel short on purpose: moving the window to the rectangle it already
    // has would change nothing, and the rows would keep their old height.
    wnd::MoveWindow(list->Handle(), r.left, r.top, r.Width(), r.Height() - 1, true);
    wnd::MoveWindow(list->Handle(), r.left, r.top, r.Width(), r.Height(), true);
}

// Disabling the command does not cover the Enter key, which reaches Activate without it; that is
// why Activate checks the connection itself.
void CAddOnManagementView::SetOnline(bool online) {
    online_ = online;
    if (statusIcons) online ? statusIcons->ShowOnline() : statusIcons->ShowOffline();
    if (mode == 1) {
        if (wnd::HMENU options = OptionsMenu())
            wnd::EnableMenuItem(options, kCmdOpen, online ? wnd::MF_ENABLED : wnd::MF_GRAYED);
    } else if (menuBar) {
        wnd::SHEnableSoftkey(menuBar, kCmdOpen, false, online);
    }
}

void CAddOnManagementView::OnBlinkTimer() {
    if (!list) return;
    std::vector<int> rows;
    {
        // Rows are collected under the lock and redrawn after it is released. The counter advances
        // for visible items only, so it matches the row numbers that the control uses.
        std::lock_guard guard(list->lock);
        int row = 0;
        for (const AddOnListItem& item : list->items) {
            if (!item.visible) continue;
            AddOnItemData data;
            if (item.kind == AddOnListItem::kAddOn && list->GetItemData(item, data) && data.blinking)
                rows.push_back(row);
            ++row;
        }
    }
    // The message takes a first and a last row; passing the same number twice redraws just that
    // row.
    for (int row : rows) wnd::SendMessage(list->Handle(), wnd::LVM_REDRAWITEMS, wnd::WPARAM(row), row);
}

// The sources may have changed while the view was hidden, so the list is rebuilt on each showing.
// In mode 1 this also undoes the closed flag that the close command sets.
void CAddOnManagementView::OnShow(bool, bool) {
    if (mode == 1) closed = false;
    Reload();
}

// Each child is tested because the header exists only in mode 1, the status icons only in mode 0,
// and the list is cleared when the window is destroyed.
void CAddOnManagementView::OnRelayout() {
    const wnd::RECT& r = ListRect();
    if (list) wnd::MoveWindow(list->Handle(), r.left, r.top, r.Width(), r.Height(), true);
    const wnd::RECT& s = SearchRect();
    if (SearchWindow()) wnd::MoveWindow(SearchWindow(), s.left, s.top, s.Width(), s.Height(), true);
    if (statusIcons) statusIcons->Relayout();
    const ui::CLayoutMetrics& m = Core().metrics;
    if (header)
        wnd::MoveWindow(header->Handle(), m.header.left, m.header.top, m.header.Width(), m.header.Height(), true);
    wnd::InvalidateRect(hwnd_, nullptr, true);
}

// Returns 1 when the key was used up here and 0 when it should go on to whichever window has the
// focus.
int CAddOnManagementView::OnKey(wnd::UINT vk, bool keyDown) {
    if (menuOpen_) return 0;  // keys belong to the open menu
    if (vk == wnd::VK_F4) {
        // Acts when the key is released, but the press is consumed as well so that nothing else
        // reacts to it.
        if (!keyDown) host_.ShowActiveCall();
        return 1;
    }
    if (!keyDown) return 0;
    switch (vk) {
    case wnd::VK_RETURN: Activate(false); return 1;
    case wnd::VK_LEFT:
    case wnd::VK_RIGHT: {
        const wnd::HWND search = SearchWindow();
        if (search && wnd::GetFocus() == search) {
            wnd::DWORD start = 0, end = 0;
            wnd::SendMessage(search, wnd::EM_GETSEL, reinterpret_cast<wnd::WPARAM>(&start),
                             reinterpret_cast<wnd::LPARAM>(&end));
            const size_t length = wnd::GetWindowText(search).size();
            // The arrows belong to the search field until the caret reaches its edge. With "abc"
            // and the caret at 1, Left returns 0 and moves the caret; at 0 it changes tabs, as
            // Right does at 3. An empty field lets both change tabs at once.
            if (vk == wnd::VK_LEFT ? start > 0 : end < length) return 0;
        }
        ui::CTabControl* tabs = host_.TabBar();
        if (!tabs) return 0;
        if (vk == wnd::VK_LEFT)
            tabs->SelectTab(tabs->current - 1);
        else
            tabs->SelectNextTab();
        return 1;
    }
    case wnd::VK_UP: list->SelectPrevious(); return 1;
    case wnd::VK_DOWN: list->SelectNext(); return 1;
    default: return 0;
    }
}

void CAddOnManagementView::OnCommand(wnd::UINT id) {
    switch (id) {
    case kCmdOpen: Activate(true); return;
    case kCmdUnsubscribe:
        // This command does not pass through Activate, so it makes its own connection check.
        // Services are ignored, in line with RefreshMenu, which offers the entry for add-ons only.
        if (!Core().IsOnline()) {
            ui::ShowErrorMessage(res::kTextReconnectingToServerPlease);
        } else if (hasSelection && selected.kind == AddOnListItem::kAddOn) {
            Unsubscribe(uint16_t(selected.id));
        }
        return;
    case kCmdAbout: {
        AddOnItemData data;
        bool found = false;
        {
            // The data is copied under the lock and the message shown after its release, so the
            // list is not locked while the user reads.
            std::lock_guard guard(list->lock);
            found = hasSelection && list->GetItemData(selected, data);
        }
        if (found && !data.description.empty()) ui::ShowInfoMessageText(data.description);
        return;
    }
    case kCmdStyle: ToggleViewStyle(); return;
    case ui::kCmdClose:
        // The buddies view is brought up before the tab is removed. In mode 1 there is no tab to
        // remove, so only the flag records the closing.
        host_.ShowBuddiesView();
        if (mode == 0) {
            if (ui::CTabControl* tabs = host_.TabBar()) tabs->RemoveTab(this);
        } else {
            closed = true;
        }
        return;
    case kCmdExit: host_.Exit(false); return;
    default:
        if (id >= ui::kFirstTabCommand && id <= ui::kFirstPageCommand)
            if (ui::CTabControl* tabs = host_.TabBar()) tabs->OnCommand(id);
        return;
    }
}

wnd::LRESULT CAddOnManagementView::HandleMessage(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) {
    switch (msg) {
    case wnd::WM_ENTERMENULOOP:
    // Lets OnKey leave the keys to an open menu. The message still goes on to the base class.
    case wnd::WM_EXITMENULOOP: menuOpen_ = msg == wnd::WM_ENTERMENULOOP; break;
    case wnd::WM_COMMAND: {
        // For a notification from a control, lParam holds that control's window; for a menu
        // command it is zero. That separates the search field's messages from the command ids
        // handled by OnCommand.
        const wnd::HWND from = reinterpret_cast<wnd::HWND>(lParam);
        if (from && from == SearchWindow()) {
            if (wnd::HIWORD(wParam) == wnd::EN_CHANGE && searchText && searchText->OnEditChange(from)) {
                list->SetFilter(searchText->GetText());
                // Filtering can leave rows without a selection, so the first one is taken.
                // OnSelectionChanged follows in any case, because the same row number may now
                // stand for a different item.
                if (list->GetItemCount() > 0 && list->GetSelection() < 0) list->SetSelection(0);
                OnSelectionChanged();
            }
            return 0;
        }
        OnCommand(wnd::LOWORD(wParam));
        return 0;
    }
    case wnd::WM_CHAR:
        // Characters that arrive at the view are passed to the search field, so typing filters the
        // list even when the field does not have the focus.
        if (SearchWindow()) wnd::SendMessage(SearchWindow(), msg, wParam, lParam);
        return 0;
    case wnd::WM_SETFOCUS:
        // The field holds the focus instead of the view; the list is still operated by the Up,
        // Down and Enter handling in OnKey.
        if (SearchWindow()) wnd::SetFocus(SearchWindow());
        return 0;
    case wnd::WM_HOTKEY:
        // The search field gets the Back key first; the view is left only when the field did not
        // take it.
        if (!ui::BackKeyToField(SearchWindow(), wParam, lParam)) host_.ShowBuddiesView();
        return 0;
    case wnd::WM_PAINT:
        // Only mode 1 draws a prompt of its own; mode 0 leaves painting to the base class.
        if (mode == 1) {
            wnd::PAINTSTRUCT ps;
            wnd::HDC dc = wnd::BeginPaint(hwnd_, &ps);
            const ui::CLayoutMetrics& m = Core().metrics;
            ui::DrawTextWithFont(dc, m.captionA, Str(res::kTextPleaseSelectServicesYou),
                                 wnd::DT_CENTER | wnd::DT_VCENTER | wnd::DT_WORDBREAK, m.fonts[5].font, 0, true);
            wnd::EndPaint(hwnd_, &ps);
            return 0;
        }
        break;
    // Returning without the base class keeps default handling from destroying the window here; the
    // host decides through Exit.
    case wnd::WM_CLOSE: host_.Exit(true); return 0;
    case wnd::WM_DESTROY:
        if (SearchWindow() && wnd::IsWindow(SearchWindow())) wnd::DestroyWindow(SearchWindow());
        if (list && wnd::IsWindow(list->Handle())) wnd::DestroyWindow(list->Handle());
        // The list object belongs to its window, so the pointer must not outlive it. Reload,
        // OnBlinkTimer and OnRelayout test for null and do nothing with the list from here on.
        list = nullptr;
        break;
    default: break;
    }
    return CBaseView::HandleMessage(msg, wParam, lParam);
}
