/*
 * Turns an add-on's list model into a frame window holding a list and, when the model asks for it,
 * a search box below the rows. Create builds the records from the model once, then gives the list
 * one item per record at the same index; selection, commands and late pictures all rely on that
 * shared order. An edit in the search box comes to the frame as EN_CHANGE and only flips the
 * visible flags of the items, so a row number counts visible items and is no index into the
 * records. DestroyWindows drops the windows but keeps the records, and AssignModel clears them.
 */
#include "addons/controls/list_controls.h"

#include <algorithm>

#include "addon_model/clone.h"
#include "platform/ui/controls.h"
#include "platform/ui/screen.h"
#include "platform/ui/gdi.h"
#include "ui/base_view.h"
#include "ui/layout_metrics.h"
#include "ui/resource_manager.h"
#include "platform/ui/menu.h"
#include "platform/ui/verify_gui.h"

namespace {

constexpr uint32_t kStrNoItems = 844;
constexpr wnd::DWORD kFrameStyle = 0x50010000, kSearchStyle = 0x50810080;
constexpr wnd::COLORREF kItemTextColour = 0x006C0A07;
constexpr wnd::UINT kEndEllipsisCentred = 0x8024;

ui::CViewCore* Core() { return ui::CViewCore::Instance(); }
wnd::HFONT Font(int index) { return Core() ? Core()->metrics.fonts[size_t(index)].font : nullptr; }

// Folds only A to Z, so "AL" matches "alice", while any other letter must match exactly. An empty
// prefix matches every text, which brings all rows back once the search box is cleared.
bool StartsWithNoCase(WStringView text, WStringView prefix) {
    if (prefix.size() > text.size()) return false;
    auto fold = [](WChar c) { return c >= u'A' && c <= u'Z' ? WChar(c + 32) : c; };
    for (size_t i = 0; i < prefix.size(); ++i)
        if (fold(text[i]) != fold(prefix[i])) return false;
    return true;
}

}  // namespace

// ---- the lists ----

CMCList::CMCList(ui::IListEvent* listenerIn, IEditTapCallback* tap, bool withIcons)
    : ui::CBaseListView(listenerIn), tapCallback(tap), icons(withIcons) {
    redrawSelectionOnCreate = true;
}

// The items are freed here, but not their pictures, which belong to the control's records.
CMCList::~CMCList() {
    for (MEDIA_LIST_ITEM* item : items) delete item;
}

// Counts the row down over visible items only. With items A, hidden B and C, row 1 drops to 0 at
// A, passes B untouched and returns C. A row past the last visible item gives null, as does the -1
// of an empty selection.
CMCList::MEDIA_LIST_ITEM* CMCList::VisibleItem(int row) const {
    if (row < 0) return nullptr;
    for (MEDIA_LIST_ITEM* item : items)
        if (item->visible && row-- == 0) return item;
    return nullptr;
}

// The list window must be given this count again after any change of a visible flag, because its
// rows stand for visible items.
int CMCList::VisibleCount() const {
    return int(std::count_if(items.begin(), items.end(), [](const MEDIA_LIST_ITEM* i) { return i->visible; }));
}

// The floor of 8 pixels keeps rows usable when the metrics hold a tiny or zero height; 18 serves
// when there is no core yet.
void CMCList::MeasureItem(wnd::MEASUREITEMSTRUCT& item) {
    item.itemHeight = wnd::UINT(Core() ? std::max(Core()->metrics.listItemHeight, 8) : 18);
}

// The background is filled before the item is looked up, so a row that no longer has an item is
// still painted, just empty.
void CMCList::PaintItem(wnd::HDC dc, const wnd::DRAWITEMSTRUCT& item) {
    const bool selected = item.itemState & wnd::ODS_SELECTED;
    wnd::FillRect(dc, &item.rcItem, selected ? selectionBrush : backgroundBrush);
    MEDIA_LIST_ITEM* entry = VisibleItem(int(item.itemID));
    if (!entry) return;
    const wnd::RECT& r = item.rcItem;
    int left = r.left + 2;
    if (icons && entry->image) {
        // The picture is a square with 2 pixels free on each side: a row 18 high gives a side of
        // 14, and the label then starts 18 pixels from the left edge.
        const int side = (r.bottom - r.top) - 4;
        wnd::RECT square{r.left + 2, r.top + 2, r.left + 2 + side, r.top + 2 + side};
        entry->image->Draw(dc, square);
        left = square.right + 2;
    }
    wnd::SetTextColor(dc, kItemTextColour);
    DrawMarqueeText(dc, left, r.top + 2, r.right - 2, r.bottom - 2, entry->label, Font(1), selected);
}

// The base class handles the press before the gesture is tested, and the tap is reported last.
// Tap-and-hold becomes a double click sent to the same window instead of a call to OnTap.
// SHRG_RETURNCMD makes the recogniser hand back its result, which the comparison needs.
wnd::LRESULT CMCList::HandleMessage(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) {
    if (msg != wnd::WM_LBUTTONDOWN) return CBaseListView::HandleMessage(msg, wParam, lParam);
    const wnd::HWND self = hwnd_;
    const wnd::LRESULT r = CBaseListView::HandleMessage(msg, wParam, lParam);
    wnd::SHRGINFO info;
    info.hwndClient = self;
    info.ptDown = wnd::POINT{wnd::GET_X_LPARAM(lParam), wnd::GET_Y_LPARAM(lParam)};
    info.dwFlags = wnd::SHRG_RETURNCMD;
    if (wnd::SHRecognizeGesture(&info) == wnd::GN_CONTEXTMENU)
        wnd::SendMessage(self, wnd::WM_LBUTTONDBLCLK, wParam, lParam);
    else if (tapCallback && wnd::IsWindow(self))
        tapCallback->OnTap(self);
    return r;
}

void CMCExtendedList::MeasureItem(wnd::MEASUREITEMSTRUCT& item) {
    item.itemHeight = wnd::UINT(Core() ? std::max(Core()->metrics.addOnLargeRowHeight, 8) : 36);
}

// Draws the picture at the left, the label in an upper band and the detail as a marquee below it.
// The cast to the extended item holds because Create puts only that kind into an extended list;
// adding a plain item here would break it.
void CMCExtendedList::PaintItem(wnd::HDC dc, const wnd::DRAWITEMSTRUCT& item) {
    const bool selected = item.itemState & wnd::ODS_SELECTED;
    wnd::FillRect(dc, &item.rcItem, selected ? selectionBrush : backgroundBrush);
    auto* entry = static_cast<MEDIA_LIST_ITEM_EX*>(VisibleItem(int(item.itemID)));
    if (!entry) return;
    const wnd::RECT& r = item.rcItem;
    const int side = r.bottom - r.top;
    const double scale = Core() ? Core()->metrics.scale : 1.0;
    const int inset = int(2 * scale);
    // An odd blink value leaves the picture out. The label position does not depend on it, so the
    // text stays where it is.
    if (entry->image && !(entry->blink & 1)) {
        wnd::RECT square{r.left + inset, r.top + inset, r.left + side - inset, r.top + side - inset};
        entry->image->Draw(dc, square);
    }
    // Without a core a row 36 high gives 18 pixels to the label and 18 to the detail. Scaled
    // screens take 8 off the band, and the later max keeps the label at least one pixel high.
    int band = Core() ? Core()->metrics.addOnSmallRowHeight : side / 2;
    if (scale != 1.0) band -= 8;
    wnd::SetTextColor(dc, kItemTextColour);
    wnd::SetBkMode(dc, wnd::TRANSPARENT);
    wnd::RECT labelRect{r.left + side + 4, r.top, r.right - 2, r.top + std::max(band, 1)};
    const wnd::HGDIOBJ old = wnd::SelectObject(dc, Font(10));
    wnd::DrawText(dc, entry->label, &labelRect, kEndEllipsisCentred);
    wnd::SelectObject(dc, old);
    DrawMarqueeText(dc, labelRect.left, labelRect.bottom, r.right - 2, r.bottom, entry->detail, Font(11), selected);
}

// ---- the control ----

CMCIconTextListControl::ItemRecord::~ItemRecord() = default;

// The creator must pass an AddOnFiles in parameters.extra, as the cast cannot check it. The model
// is already set by the base class here, so its type can decide about icons.
CMCIconTextListControl::CMCIconTextListControl(const TCreationParameters& parameters)
    : CMediaBaseControl(parameters),
      downloads_(reinterpret_cast<const AddOnFiles*>(parameters.extra), parameters.channel,
                 [this](const WString& key, const WString& path, bool success) { OnIconArrived(key, path, success); }) {
    icons = model->type == kControlIconList || model->type == kControlIconListEx;
}

// The same teardown as Hide, but without telling the host that the control became invisible.
CMCIconTextListControl::~CMCIconTextListControl() { DestroyWindows(); }

// The clone comes first, so a failed copy leaves the control as it was. The windows go before the
// old model and records, because the list items borrow pictures from the records and the records
// point into the model. The created flag is saved up front since DestroyWindows resets it.
void CMCIconTextListControl::AssignModel(const MediaChannelControl& replacement) {
    MediaChannelControl* clone = CloneMediaChannelControl(&replacement);
    if (!clone) return;
    const bool wasCreated = created;
    if (wasCreated) DestroyWindows();
    delete model;
    model = clone;
    records.clear();
    recordsBuilt_ = false;
    icons = model->type == kControlIconList || model->type == kControlIconListEx;
    if (wasCreated) Create();
}

// Texts are resolved once, here; a text changed in the model later shows up only after AssignModel
// has cleared the records. Null entries in the model are skipped, so a record index can differ
// from the index in the model.
void CMCIconTextListControl::BuildRecords() {
    recordsBuilt_ = true;
    auto add = [&](IBaseListItem* source, const MediaChannelParameter* id, const MediaChannelParameter* label,
                   const MediaChannelParameter* detail, const MediaChannelParameter* icon) {
        auto record = std::make_unique<ItemRecord>();
        record->model = source;
        record->id = ResolveText(id);
        record->label = ResolveText(label);
        record->detail = ResolveText(detail);
        const WString address = PictureAddress(icon);
        // A cached picture is used at once. Otherwise the request carries the record's id as its
        // key, by which OnIconArrived finds the record again.
        if (!address.empty()) {
            record->icon.reset(downloads_.LoadCached(address));
            if (!record->icon) (void)downloads_.Request(address, record->id);  // a refused address keeps no icon
        }
        records.push_back(std::move(record));
    };
    // Each kind orders its parameters differently: label, id for plain items; label, icon, id for
    // icon items; icon, label, detail, id for extended ones.
    switch (model->type) {
    case kControlList:
        hasSearchBox = static_cast<MediaChannelControlList*>(model)->flag;
        for (MediaChannelControlText* i : static_cast<MediaChannelControlList*>(model)->items)
            if (i) add(i, i->parameters[1], i->parameters[0], nullptr, nullptr);
        break;
    case kControlIconList:
        hasSearchBox = static_cast<MediaChannelControlIconList*>(model)->flag;
        for (MediaChannelIconListItem* i : static_cast<MediaChannelControlIconList*>(model)->items)
            if (i) add(i, i->parameters[2], i->parameters[0], nullptr, i->parameters[1]);
        break;
    case kControlIconListEx:
        hasSearchBox = static_cast<MediaChannelControlIconListEx*>(model)->flag;
        for (MediaChannelIconListItemEx* i : static_cast<MediaChannelControlIconListEx*>(model)->items)
            if (i) add(i, i->parameters[3], i->parameters[1], i->parameters[2], i->parameters[0]);
        break;
    default: break;
    }
}

// The flag is set before any window exists and stays set when the model type is unsupported or a
// window fails, so the other methods must test list as well as created.
void CMCIconTextListControl::Create() {
    if (created) return;
    created = true;
    if (model->type != kControlList && model->type != kControlIconList && model->type != kControlIconListEx) return;
    if (!recordsBuilt_) BuildRecords();
    const bool extended = model->type == kControlIconListEx;
    list = extended ? new CMCExtendedList(this, this) : new CMCList(this, this, icons);
    for (const auto& record : records) {
        CMCList::MEDIA_LIST_ITEM* item =
            extended ? new CMCExtendedList::MEDIA_LIST_ITEM_EX : new CMCList::MEDIA_LIST_ITEM;
        item->id = record->id;
        item->label = record->label;
        item->image = record->icon.get();
        if (extended) static_cast<CMCExtendedList::MEDIA_LIST_ITEM_EX*>(item)->detail = record->detail;
        list->items.push_back(item);
    }
    const wnd::HWND parent = host ? host->GetHostWindow() : nullptr;
    // The frame takes the control's place in the host, and the children sit inside it. It is their
    // parent, so their notifications arrive in HandleMessage.
    wnd::WindowObject::Create(ui::kViewClass, parent, wnd::RECT{x, y, x + width, y + height}, u"", kFrameStyle);
    const WString empty = Core() ? Core()->skin.GetString(kStrNoItems, true) : WString(u"< No items >");
    if (!hwnd_ || !list->Create(hwnd_, 0, 0, width, height, empty)) {
        delete list;  // never got a window to own it
        list = nullptr;
        return;
    }
    focusedChild = list->Handle();
    if (hasSearchBox) {
        searchBox = new CMCEdit(this);
        // The height of 1 is a placeholder; Place gives the box its real strip a few lines below.
        // The text helper needs the edit's handle and so comes after this call.
        searchBox->CreateEdit(hwnd_, wnd::RECT{0, 0, width, 1}, kSearchStyle);
        searchState = std::make_unique<ui::CSearchFieldText>(searchBox->Handle());
        focusedChild = searchBox->Handle();
    }
    // The frame has just been created at its position, so only the children need laying out.
    Place(0, false);
    // The items are new and start out visible, so a filter set before a Hide does not carry over.
    list->SetItemCount(list->VisibleCount());
    wnd::SetWindowPos(hwnd_, wnd::HWND_TOP, 0, 0, 0, 0, wnd::SWP_NOMOVE | wnd::SWP_NOSIZE);
}

// Lays out from the bottom: with a height of 100 and a strip of 20, the search box starts at 80
// and the list gets 78, leaving a gap of 2. The offset dy is added to y without changing it, so it
// is the distance from the unscrolled position, not a step since the last call.
void CMCIconTextListControl::Place(int dy, bool move) {
    if (!hwnd_ || !list) return;
    if (move) wnd::MoveWindow(hwnd_, x, y + dy, width, height, true);
    int listBottom = height;
    if (searchBox && searchBox->Handle()) {
        const wnd::RECT line = Core() ? Core()->metrics.chatEditLine : wnd::RECT{0, 0, 0, 20};
        const int strip = std::max(int(line.bottom - line.top), 10);
        wnd::MoveWindow(searchBox->Handle(), 0, height - strip, width, strip, true);
        wnd::SendMessage(searchBox->Handle(), wnd::WM_SETFONT, reinterpret_cast<wnd::WPARAM>(Font(1)), 1);
        listBottom = height - strip - 2;
    }
    // A control lower than the search strip would give a negative height, hence the floor of 0.
    wnd::MoveWindow(list->Handle(), 0, 0, width, std::max(listBottom, 0), true);
}

void CMCIconTextListControl::Scroll(int dy) {
    if (created) Place(dy, true);
}

// Only the frame changes its parent; the list and the search box move along as its children.
void CMCIconTextListControl::Reparent() {
    if (hwnd_ && host) wnd::SetParent(hwnd_, host->GetHostWindow());
}

// Losing the focus needs no work. Gaining it goes to the child used last, and only while that
// child is visible.
void CMCIconTextListControl::SetFocus(bool on) {
    if (created && on && focusedChild && wnd::IsWindowVisible(focusedChild)) wnd::SetFocus(focusedChild);
}

// Returns true when the key was used up. The search box lies below the rows, so Down runs through
// the rows into the box and Up runs back; Up on the first row and Down in the box report the key
// as unused.
bool CMCIconTextListControl::HandleKey(wnd::UINT vk) {
    if (!created || !list || !list->Handle()) return false;
    const wnd::HWND search = searchBox ? searchBox->Handle() : nullptr;
    const bool inSearch = search && focusedChild == search;
    const int sel = list->GetSelection();
    const int count = list->GetItemCount();
    switch (vk) {
    case wnd::VK_UP:
        // Leaving the box upwards lands on the last row. An empty list still takes the focus, with
        // nothing selected.
        if (inSearch) {
            focusedChild = list->Handle();
            wnd::SetFocus(focusedChild);
            if (count > 0) list->SetSelection(count - 1);
            return true;
        }
        if (sel > 0) {
            list->SetSelection(sel - 1);
            return true;
        }
        return false;
    case wnd::VK_DOWN:
        if (inSearch) return false;
        if (sel < 0 && count > 0) {
            list->SetSelection(0);
            return true;
        }
        // With 3 rows, row 1 moves on to row 2; from row 2 the test 3 < 3 fails and the search box
        // is next, if there is one.
        if (sel >= 0 && sel + 1 < count) {
            list->SetSelection(sel + 1);
            return true;
        }
        if (search) {
            focusedChild = search;
            wnd::SetFocus(search);
            return true;
        }
        return false;
    case wnd::VK_LEFT:
    case wnd::VK_RIGHT: {
        // The caret is moved by hand from the start of the selection, which also collapses it:
        // with characters 1 to 3 selected, Left puts the caret at 0 and Right at 2. At either end
        // of the text the key is reported as unused.
        if (!inSearch) return false;
        wnd::DWORD start = 0, end = 0;
        wnd::SendMessage(search, wnd::EM_GETSEL, reinterpret_cast<wnd::WPARAM>(&start),
                         reinterpret_cast<wnd::LPARAM>(&end));
        const wnd::DWORD length = wnd::DWORD(wnd::GetWindowText(search).size());
        if (vk == wnd::VK_LEFT && start == 0) return false;
        if (vk == wnd::VK_RIGHT && start >= length) return false;
        const wnd::DWORD caret = vk == wnd::VK_LEFT ? start - 1 : start + 1;
        wnd::SendMessage(search, wnd::EM_SETSEL, caret, caret);
        wnd::SendMessage(search, wnd::EM_SCROLLCARET);
        return true;
    }
    default: return false;
    }
}

// Inserts at the caret or over the selection through a message, so the search box need not have
// the focus. The 1 lets the edit undo the insertion.
bool CMCIconTextListControl::HandleChar(WChar ch) {
    if (!searchBox || !searchBox->Handle()) return false;
    const WString text(1, ch);
    wnd::SendMessage(searchBox->Handle(), wnd::EM_REPLACESEL, 1, reinterpret_cast<wnd::LPARAM>(text.c_str()));
    return true;
}

// The text is checked before the backspace is sent, so erasing the last remaining character still
// returns true; only a box that was already empty returns false.
bool CMCIconTextListControl::EraseSearchChar() {
    if (!searchBox || !searchBox->Handle() ||
        (wnd::GetWindowLong(searchBox->Handle(), wnd::GWL_STYLE) & wnd::ES_READONLY))
        return false;
    const bool hadText = !wnd::GetWindowText(searchBox->Handle()).empty();
    wnd::SendMessage(searchBox->Handle(), wnd::WM_CHAR, 8);
    return hadText;
}

// Goes from the selected row to its visible item, then finds that item's index by pointer. If a
// filter hides item 0, row 0 gives index 1. Without a list or a selection the result is -1.
int CMCIconTextListControl::SelectedRecord() const {
    if (!list || !list->Handle()) return -1;
    const CMCList::MEDIA_LIST_ITEM* item = list->VisibleItem(list->GetSelection());
    for (size_t i = 0; item && i < list->items.size() && i < records.size(); ++i)
        if (list->items[i] == item) return int(i);
    return -1;
}

void CMCIconTextListControl::GetCommands(MediaChannelCommandList& out) {
    const int index = SelectedRecord();
    if (index < 0) return;
    // The item's own list in the control's model, where the add-on's scripts add and remove commands.
    for (MediaChannelCommand* c : *records[size_t(index)]->model->GetCommands())
        if (c) out.push_back(c);
}

// The pointer belongs to the model and ends with it at the next AssignModel.
MediaChannelParameter* CMCIconTextListControl::GetSelectedItemId() {
    // The selection and the records change on the GUI thread only.
    VERIFY_GUI_THREAD();
    const int index = SelectedRecord();
    return index < 0 ? nullptr : records[size_t(index)]->model->GetLastParameter();
}

// The reverse of SelectedRecord: the index is turned into a row by walking the visible items, so
// with item 0 hidden, record 2 is row 1. If the first record with that id is filtered out, the
// search stops there with false.
bool CMCIconTextListControl::FocusItem(WStringView id) {
    if (!list || !list->Handle()) return false;
    for (size_t i = 0; i < records.size() && i < list->items.size(); ++i) {
        if (records[i]->id != id) continue;
        for (int row = 0; row < list->VisibleCount(); ++row) {
            if (list->VisibleItem(row) != list->items[i]) continue;
            list->SetSelection(row);
            wnd::SendMessage(list->Handle(), wnd::LVM_ENSUREVISIBLE, wnd::WPARAM(row), 0);
            return true;
        }
        return false;
    }
    return false;
}

// The flags must be set before the count is taken, and the repaint follows because the same row
// may now stand for another item.
void CMCIconTextListControl::ApplyFilter(WStringView filter) {
    if (!list) return;
    for (CMCList::MEDIA_LIST_ITEM* item : list->items) item->visible = StartsWithNoCase(item->label, filter);
    list->SetItemCount(list->VisibleCount());
    wnd::InvalidateRect(list->Handle(), nullptr, true);
}

void CMCIconTextListControl::OnItemActivate() {
    if (SelectedRecord() >= 0 && host && host->GetEventHandler())
        host->GetEventHandler()->ShowControlMenuFor(uint16_t(channel), Name());
}

void CMCIconTextListControl::OnSelectionChanged() {
    // The test for the active control keeps each move of the selection inside an already active
    // list from activating it again.
    if (SelectedRecord() >= 0 && host && host->GetActiveControl() != this) host->ActivateControl(Name());
}

// The tapped child is noted before the activation, so that a SetFocus following from it reaches
// that child.
void CMCIconTextListControl::OnTap(wnd::HWND window) {
    if (list && window == list->Handle()) focusedChild = window;
    if (searchBox && window == searchBox->Handle()) focusedChild = window;
    if (host && host->GetEventHandler()) host->GetEventHandler()->ActivateControl(uint16_t(channel), Name());
}

void CMCIconTextListControl::OnIconArrived(const WString& key, const WString& path, bool success) {
    if (!success) return;
    for (size_t i = 0; i < records.size(); ++i) {
        if (records[i]->id != key) continue;
        ui::CMCImage* image = ui::CMCImage::FromFile(path);
        if (!image) return;
        // The reset frees the record's old picture, so the pointer lent to the list item must be
        // replaced before anything is painted.
        records[i]->icon.reset(image);
        if (list && i < list->items.size()) list->items[i]->image = image;
        if (hwnd_) wnd::RedrawWindow(hwnd_, nullptr, nullptr, 0x105);
        return;
    }
}

wnd::LRESULT CMCIconTextListControl::HandleMessage(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) {
    // An EN_CHANGE from the search box becomes a new filter once the text helper exists and
    // accepts it. Other notifications are offered back to the child that sent them before the
    // default handling.
    if (msg == wnd::WM_COMMAND && wnd::HIWORD(wParam) == wnd::EN_CHANGE && created && searchState &&
        searchState->OnEditChange(reinterpret_cast<wnd::HWND>(lParam))) {
        ApplyFilter(searchState->GetText());
        return 0;
    }
    wnd::LRESULT reflected = 0;
    if (wnd::ReflectNotification(hwnd_, msg, wParam, lParam, &reflected)) return reflected;
    return DefaultHandle(msg, wParam, lParam);
}

// The children go before the frame. Destroying the frame first would take the list window with it,
// and the list frees itself with its window, so the handle check would then read a dead object.
// The edit object does not end with its window and is deleted by hand, as is a list without a
// frame.
void CMCIconTextListControl::DestroyWindows() {
    if (searchBox) {
        if (searchBox->Handle()) wnd::DestroyWindow(searchBox->Handle());
        delete searchBox;
        searchBox = nullptr;
    }
    searchState.reset();
    if (hwnd_) {
        if (list && list->Handle()) wnd::DestroyWindow(list->Handle());  // the list frees itself
        wnd::DestroyWindow(hwnd_);
    } else {
        delete list;
    }
    list = nullptr;
    focusedChild = nullptr;
    downloads_.Cancel();
    created = false;
}

// Returns early when nothing was created, so the host is not told twice.
void CMCIconTextListControl::Hide() {
    if (!created) return;
    DestroyWindows();
    if (host && host->GetEventHandler()) host->GetEventHandler()->SetControlVisible(uint16_t(channel), Name(), false);
}
