/*
 * Runs a picker screen: a list with an optional prefix search, a header and soft keys, with
 * contents and reactions supplied by a strategy. Showing the view sends kMsgRefill, and Refill
 * asks the strategy for names, icons and soft keys. Contacts take a longer way: LoadContacts
 * queues a generation number, the receiver stores the records under loadLock_ and posts to the GUI
 * thread, and OnContactsArrived passes them on if the strategy that asked is still in place. The
 * list filters by index, so strategies get positions in their own order.
 */
#include "ui/names_view.h"

#include <algorithm>

#include "platform/ui/controls.h"
#include "platform/ui/gdi.h"
#include "platform/ui/menu.h"
#include "ui/account_views_host.h"
#include "ui/form_fields.h"
#include "ui/layout_metrics.h"
#include "ui/resource_manager.h"
#include "ui/status_icons.h"
#include "resources/string_ids.h"

namespace ui {

namespace {

constexpr uint32_t kBar = 507;
constexpr wnd::UINT kMsgRefill = wnd::WM_USER + 7;
constexpr int kSearchLimit = 64;

CViewCore& Core() { return *CViewCore::Instance(); }
WString Str(uint32_t id) { return Core().skin.GetString(id, true); }

// Lowers A to Z only, so B (66) becomes b (98); other letters, accented ones included, must match
// exactly.
char16_t Fold(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }

bool StartsWithIgnoringCase(WStringView name, WStringView prefix) {
    if (prefix.size() > name.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (Fold(name[i]) != Fold(prefix[i])) return false;
    return true;
}

}  // namespace

// ---- list ----

void CNameSelectionList::SetNames(std::vector<WString> names) {
    allNames_ = std::move(names);
    // shown_ holds one index into allNames_ for each visible row. New names start unfiltered, so a
    // caller with search text has to filter again.
    shown_.clear();
    for (size_t i = 0; i < allNames_.size(); ++i) shown_.push_back(i);
}

void CNameSelectionList::SetIcons(std::vector<NameIcon> icons) {
    icons_ = std::move(icons);
    // A lone icon serves all rows; otherwise icons_ is indexed like allNames_.
    singleIcon_ = icons_.size() == 1;
}

// Starts from the full list each time, so shortening the text brings rows back, and an empty text
// shows everything. The control's row count is not touched here; ShowRows has to follow.
void CNameSelectionList::SetFilter(WStringView text) {
    shown_.clear();
    for (size_t i = 0; i < allNames_.size(); ++i)
        if (StartsWithIgnoringCase(allNames_[i], text)) shown_.push_back(i);
}

WString CNameSelectionList::GetSelectedText() const {
    const int row = GetSelection();
    return row >= 0 && size_t(row) < shown_.size() ? allNames_[shown_[size_t(row)]] : WString();
}

// Returns the position in allNames_, not the row. With alpha, beta, bravo filtered by b, shown_ is
// 1, 2, so row 1 gives 2. Without a valid row the result is -1.
int CNameSelectionList::GetSelectedIndex() const {
    const int row = GetSelection();
    return row >= 0 && size_t(row) < shown_.size() ? int(shown_[size_t(row)]) : -1;
}

void CNameSelectionList::RedrawAll() {
    const int n = GetItemCount();
    if (n > 0) wnd::SendMessage(hwnd_, wnd::LVM_REDRAWITEMS, 0, n - 1);
}

void CNameSelectionList::MeasureItem(wnd::MEASUREITEMSTRUCT& item) {
    item.itemHeight = wnd::UINT(Core().metrics.pickerRowHeight);
}

void CNameSelectionList::PaintItem(wnd::HDC dc, const wnd::DRAWITEMSTRUCT& item) {
    const bool selected = item.itemState & wnd::ODS_SELECTED;
    wnd::FillRect(dc, &item.rcItem, selected ? selectionBrush : backgroundBrush);
    // Until SetItemCount runs, the control can ask for a row that a shorter filter result no
    // longer has; such a row gets only its background.
    if (item.itemID >= shown_.size()) return;
    const size_t source = shown_[item.itemID];
    const wnd::RECT& r = item.rcItem;
    const int h = r.Height();
    int left = r.left + 10, right = r.right;
    if (!icons_.empty()) {
        const size_t n = singleIcon_ ? 0 : source;
        if (n < icons_.size() && icons_[n].bitmap) {
            wnd::SIZE s;
            wnd::GetBitmapSize(icons_[n].bitmap, &s);
            wnd::HDC src = wnd::CreateCompatibleDC(dc);
            wnd::HGDIOBJ old = wnd::SelectObject(src, icons_[n].bitmap);
            // Each side is capped at the row height on its own: a 32 by 16 icon in a row 20 high
            // is drawn 20 by 16, centred in a square of 20 and so 2 pixels down.
            const int w = std::min(int(s.cx), h), ih = std::min(int(s.cy), h);
            wnd::TransparentImage(dc, r.left + (h - w) / 2, r.top + (h - ih) / 2, w, ih, src, 0, 0, s.cx, s.cy,
                                  icons_[n].transparent);
            wnd::SelectObject(src, old);
            wnd::DeleteDC(src);
        }
        // The text starts past the icon square even if this row's own icon is missing, which keeps
        // the rows aligned.
        left = r.left + h + 4;
        right = r.right - 4;
    }
    DrawMarqueeText(dc, left, r.top, right, r.bottom, allNames_[source], Core().metrics.fonts[7].font, selected,
                    kNameTextColour);
}

// ---- strategy defaults ----

void CNamesViewStrategy::OnContactsLoaded(std::vector<PhoneBookContact>, std::vector<WString>&) {}

void CNamesViewStrategy::SetupSoftKeys(wnd::HWND bar) {
    SetSoftKeyText(bar, kCmdOk, Str(res::kTextOk));
    SetSoftKeyText(bar, kCmdCancel, Str(res::kTextCancel));
}

// By default activating a row does the same as the OK command. A strategy overrides this to change
// a setting without leaving the screen.
void CNamesViewStrategy::OnActivate(CNameSelectionList& list) {
    OnItemChosen(list.GetSelectedIndex(), list.GetSelectedText());
}

// ---- view ----

CNamesView::CNamesView(INamesViewHost& host, IPhoneBookLoader* phoneBook) : host_(host), phoneBook_(phoneBook) {}

// The same object serves as view host and as phone book loader.
CNamesView::CNamesView(IAccountViewsHost& host) : CNamesView(host, &host) {}

CNamesView::~CNamesView() {
    // No loader may call the receiver once the view is gone.
    if (phoneBook_) phoneBook_->WaitForPhoneBook();
}

bool CNamesView::CreateView() {
    if (!CreateFrame()) return false;
    (void)CreateMenuBar(hwnd_, kBar);  // a view without its bar still takes its keys
    OverrideBackKey(menuBar);
    const CLayoutMetrics& m = Core().metrics;
    list = new CNameSelectionList(this);
    const wnd::RECT& r = m.pickerList;
    if (!list->Create(hwnd_, r.left, r.top, r.right, r.bottom, Str(res::kTextNoItems))) return false;
    header = new CMCHeader();
    if (!header->CreateHeader(hwnd_, m.header)) return false;
    // A strategy may be set before or after the window is created; in the second case SetStrategy
    // writes the title.
    if (strategy_) header->SetText(Str(strategy_->GetTitleId()));
    return true;
}

void CNamesView::SetStrategy(CNamesViewStrategy* strategy) {
    // Takes ownership of the new strategy and deletes the previous one.
    strategy_.reset(strategy);
    // Loads requested under the old number no longer match, so a late answer cannot reach the new
    // strategy.
    ++generation_;
    if (strategy_ && header) header->SetText(Str(strategy_->GetTitleId()));
}

bool CNamesView::LoadContacts() {
    {
        std::lock_guard lock(loadLock_);
        // Queued before the load starts, since the answer may come before LoadPhoneBook returns.
        // The lock is released in between because the receiver takes it too.
        requested_.push_back(generation_);
    }
    if (phoneBook_ && phoneBook_->LoadPhoneBook(&receiver_)) {
        ++unansweredLoads_;
        return true;
    }
    std::lock_guard lock(loadLock_);
    // Takes back the entry just queued; left there, it would be paired with the answer to a later
    // load.
    requested_.pop_back();
    return false;
}

// Takes ownership of the records: each one is copied and then deleted, so the pointers are dead on
// return. The list is not touched here but left to the GUI thread.
void CNamesView::Receiver::OnPhoneBookContacts(const std::vector<PhoneBookContact*>& records) {
    std::vector<PhoneBookContact> contacts;
    contacts.reserve(records.size());
    for (PhoneBookContact* c : records) {
        contacts.push_back(*c);
        delete c;
    }
    uint64_t generation = 0;
    {
        std::lock_guard lock(view_.loadLock_);
        // Answers are paired with requests in order, the oldest first.
        if (!view_.requested_.empty()) {
            generation = view_.requested_.front();
            view_.requested_.pop_front();
        }
        view_.loaded_ = std::move(contacts);
        view_.loadGeneration_ = generation;
    }
    // Refused only when the window is gone.
    (void)CGuiThread::Post(&view_, view_.alive_, wnd::UINT(generation));
}

void CNamesView::Run(wnd::UINT msg, wnd::WPARAM, wnd::LPARAM) { OnContactsArrived(msg); }

void CNamesView::OnContactsArrived(uint64_t generation) {
    if (unansweredLoads_ > 0) --unansweredLoads_;
    std::vector<PhoneBookContact> contacts;
    {
        std::lock_guard lock(loadLock_);
        // There is a single slot for loaded records. If an answer of another generation has
        // replaced the contents, they are left for the message that belongs to them.
        if (loadGeneration_ != generation) return;
        contacts = std::move(loaded_);
        loaded_.clear();
    }
    // A load for a strategy that has been replaced since is dropped.
    if (wnd::UINT(generation_) != wnd::UINT(generation) || !strategy_) return;
    std::vector<WString> names;
    strategy_->OnContactsLoaded(std::move(contacts), names);
    list->SetNames(std::move(names));
    // SetNames has dropped the filter, and the user may have typed while the load was running.
    if (searchText) list->SetFilter(searchText->GetText());
    ShowRows();
    if (phoneBook_) phoneBook_->EndPhoneBookWait();
}

// Has to follow each change of names or filter: only here does the control learn the new row
// count. The first row is selected if there is one.
void CNamesView::ShowRows() {
    list->SetItemCount(int(list->ShownCount()));
    if (list->ShownCount() > 0) list->SetSelection(0);
}

void CNamesView::OnShow(bool, bool) { wnd::SendMessage(hwnd_, kMsgRefill); }

void CNamesView::Refill() {
    if (!strategy_) return;
    // Created only when missing, so a second refill keeps the field and what was typed; OnHide
    // destroys it.
    if (strategy_->HasSearchField() && !searchEdit) {
        const CLayoutMetrics& m = Core().metrics;
        searchEdit = CreateField(hwnd_, kPlainFieldStyle, kSearchLimit);
        wnd::SendMessage(searchEdit, wnd::WM_SETFONT, reinterpret_cast<wnd::WPARAM>(m.fonts[8].font), 0);
        searchText = std::make_unique<CSearchFieldText>(searchEdit);
    }
    std::vector<WString> names;
    // False means the names are complete now. True means they come later through
    // OnContactsArrived, so the present rows stay until then.
    if (!strategy_->GetNames(names, *this)) {
        list->SetNames(std::move(names));
        ShowRows();
    }
    std::vector<NameIcon> icons;
    strategy_->GetIcons(icons);
    list->SetIcons(std::move(icons));
    strategy_->SetupSoftKeys(menuBar);
    // The list is shorter when a search field exists, so the layout is redone once that is
    // settled.
    if (wnd::IsWindow(hwnd_)) OnRelayout();
}

void CNamesView::DestroySearchEdit() {
    if (searchEdit && wnd::IsWindow(searchEdit)) wnd::DestroyWindow(searchEdit);
    searchEdit = nullptr;
    // searchText works on this field, so it goes together with it.
    searchText.reset();
}

void CNamesView::OnHide() { DestroySearchEdit(); }

void CNamesView::OnRelayout() {
    const CLayoutMetrics& m = Core().metrics;
    // Rows and search line end where the frame ends (on a Smartphone the soft-key bar is not part
    // of the metrics' work area).
    const int overflow = std::max(0, int(m.pickerList.bottom - (VisibleArea(hwnd_).bottom - 2)));
    // With a list bottom of 300 and a visible bottom of 280, overflow is 300 - 278 = 22 and the
    // list ends at 278. With a search field, that line moves up by 22 instead and the list ends 2
    // pixels above it.
    wnd::RECT r = m.pickerList;
    r.bottom -= overflow;
    if (searchEdit) {
        wnd::RECT s = m.pickerSearchLine;
        wnd::OffsetRect(&s, 0, -overflow);
        r.bottom = s.top - 2;
        wnd::MoveWindow(searchEdit, s.left, s.top, s.Width(), s.Height(), true);
        wnd::SendMessage(searchEdit, wnd::WM_SETFONT, reinterpret_cast<wnd::WPARAM>(m.fonts[8].font), 0);
    }
    if (list) wnd::MoveWindow(list->Handle(), r.left, r.top, r.Width(), r.Height(), true);
    if (header)
        wnd::MoveWindow(header->Handle(), m.header.left, m.header.top, m.header.Width(), m.header.Height(), true);
    wnd::InvalidateRect(hwnd_, nullptr, true);
}

int CNamesView::OnKey(wnd::UINT vk, bool keyDown) {
    if (!keyDown || !strategy_) return 0;
    switch (vk) {
    case wnd::VK_RETURN: strategy_->OnActivate(*list); return 0;
    case wnd::VK_UP: list->SelectPrevious(); return 0;
    case wnd::VK_DOWN: list->SelectNext(); return 0;
    default: return 0;
    }
}

void CNamesView::OnItemActivate() {
    if (strategy_) strategy_->OnActivate(*list);
}

wnd::LRESULT CNamesView::HandleMessage(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) {
    switch (msg) {
    case kMsgRefill: Refill(); return 0;
    case wnd::WM_COMMAND: {
        const wnd::UINT id = wnd::LOWORD(wParam);
        // OK goes straight to OnItemChosen, whereas Return and item activation go through
        // OnActivate. In the privacy list the first saves and the other two only toggle a row.
        if (id == kCmdOk && strategy_) {
            strategy_->OnItemChosen(list->GetSelectedIndex(), list->GetSelectedText());
            return 0;
        }
        if (id == kCmdCancel && strategy_) {
            strategy_->OnBack();
            return 0;
        }
        // Other commands reach the base class first; after that, a text change in the search field
        // filters the rows if OnEditChange returns true.
        const wnd::LRESULT result = CBaseView::HandleMessage(msg, wParam, lParam);
        const wnd::HWND from = reinterpret_cast<wnd::HWND>(lParam);
        if (searchEdit && from == searchEdit && wnd::HIWORD(wParam) == wnd::EN_CHANGE && searchText &&
            searchText->OnEditChange(from)) {
            list->SetFilter(searchText->GetText());
            ShowRows();
        }
        return result;
    }
    case wnd::WM_HOTKEY:
        // The search field is offered the back key first, and the strategy goes back only when the
        // field did not take it.
        if (!BackKeyToField(searchEdit, wParam, lParam) && strategy_) strategy_->OnBack();
        return 0;
    case wnd::WM_SETFOCUS:
        // Passes the focus on, so that typing goes into the search field.
        if (searchEdit) wnd::SetFocus(searchEdit);
        return 0;
    case wnd::WM_CLOSE: host_.Exit(true); return 0;
    case wnd::WM_DESTROY:
        DestroySearchEdit();
        if (list && wnd::IsWindow(list->Handle())) wnd::DestroyWindow(list->Handle());
        // With the pointer cleared, a later OnRelayout skips the list.
        list = nullptr;
        break;
    default: break;
    }
    return CBaseView::HandleMessage(msg, wParam, lParam);
}

}  // namespace ui
