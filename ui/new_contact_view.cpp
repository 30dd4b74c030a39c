/*
 * Turns typed text into a contact search and turns the outcome into an added buddy, another try or
 * an SMS invitation. OnAdd checks the text, stores searchText, invitationNumber and numberFlag,
 * opens a wait dialog and starts the search through the host. OnSearchFinished picks up those
 * stored values later, so the two halves meet only in the members. A non-empty searchText marks a
 * search under way; once it is cleared, a late finish is ignored. CreateView has to succeed first,
 * because the other steps use the edit window it makes.
 */
#include "ui/new_contact_view.h"

#include "platform/ui/controls.h"
#include "platform/ui/gdi.h"
#include "ui/account_views_host.h"
#include "ui/form_fields.h"
#include "ui/layout_metrics.h"
#include "ui/message_boxes.h"
#include "ui/resource_manager.h"
#include "ui/status_icons.h"
#include "ui/view_core.h"
#include "resources/string_ids.h"

namespace ui {

namespace {

constexpr uint32_t kBar = 516;
constexpr int kLimit = 50;
constexpr int kSearchWaitKind = 3, kSendWaitKind = 0;
constexpr WStringView kSeparators = u" ()*-_&$!<>%=";

CViewCore& Core() { return *CViewCore::Instance(); }
WString Str(uint32_t id) { return Core().skin.GetString(id, true); }

WString Without(WStringView text, WStringView drop) {
    WString out;
    for (char16_t c : text)
        if (drop.find(c) == WStringView::npos) out += c;
    return out;
}

bool IsAsciiDigitOrLetter(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

}  // namespace

CNewContactView::CNewContactView(INewContactHost& host) : host_(host) {}

CNewContactView::~CNewContactView() = default;

// "+49 (170) 12-3" becomes "49170123" here, while InvitationNumberOf keeps it as "+49170123".
WString CNewContactView::SearchTextOf(WStringView typed) { return Without(Without(typed, u"+"), kSeparators); }

WString CNewContactView::InvitationNumberOf(WStringView typed) { return Without(typed, kSeparators); }

bool CNewContactView::CreateView() {
    if (!CreateFrame()) return false;
    (void)CreateMenuBar(hwnd_, kBar);  // a view without its bar still takes its keys
    OverrideBackKey(menuBar);
    const CLayoutMetrics& m = Core().metrics;
    edit = CreateField(hwnd_, kPlainFieldStyle, kLimit);
    header = new CMCHeader(Str(res::kTextAddNewBuddy));
    if (!header->CreateHeader(hwnd_, m.header)) return false;
    // The edit was created without a position, so OnRelayout has to run once the edit, the header
    // and the scroll bar exist.
    CreateScrollBar(EntryRect().bottom, m.GetScrollBarRect(VisibleArea(hwnd_)), VisibleArea(hwnd_));
    OnRelayout();
    return true;
}

wnd::RECT CNewContactView::EntryRect() const {
    // The entry ends above the soft-key bar (on a Smartphone the metrics' work area reaches under it).
    wnd::RECT e = Core().metrics.newBuddyEntry;
    // The entry should end at least 4 pixels above the visible bottom. With an entry of 200 to 222
    // and a visible bottom of 216, the overflow is 222 - 212 = 10 and the entry moves to 190 to
    // 212. It stays where it is when the move would bring its top up to the help text.
    const int overflow = int(e.bottom) - int(VisibleArea(hwnd_).bottom - 4);
    if (overflow > 0 && e.top - overflow > Core().metrics.newBuddyHelp.bottom) wnd::OffsetRect(&e, 0, -overflow);
    return e;
}

void CNewContactView::Fill(WStringView number) {
    wnd::SetWindowText(edit, number);
    // When this view is already current, the old previousView is kept; otherwise the view would
    // name itself as its predecessor.
    if (Core().CurrentView() != this) previousView = Core().CurrentView();
    Core().SetActiveView(this);
}

void CNewContactView::OnShow(bool, bool) {
    numberFlag = true;
    // The keypad's numbers mode is not set: here it refuses letters, and user-IDs must stay typeable.
    const int end = int(FieldText(edit).size());
    // Equal start and end select nothing and put the caret behind the last character, so typing
    // continues the text.
    wnd::SendMessage(edit, wnd::EM_SETSEL, wnd::WPARAM(end), wnd::LPARAM(end));
    EnsureVisible(edit);
}

void CNewContactView::OnRelayout() {
    // Drawing is off while the children move; the RedrawWindow at the end repaints them in one go.
    wnd::SendMessage(hwnd_, wnd::WM_SETREDRAW, 0);
    const CLayoutMetrics& m = Core().metrics;
    // Child positions below are those of the unscrolled page, so the scroll offset has to be
    // undone before they are applied.
    ScrollTo(0);
    wnd::RECT e = EntryRect();
    wnd::MoveWindow(edit, e.left, e.top, e.Width(), e.Height(), false);
    if (header)
        wnd::MoveWindow(header->Handle(), m.header.left, m.header.top, m.header.Width(), m.header.Height(), false);
    SetLayout(e.bottom, m.GetScrollBarRect(VisibleArea(hwnd_)), VisibleArea(hwnd_));
    EnsureVisible(edit);
    wnd::SendMessage(hwnd_, wnd::WM_SETREDRAW, 1);
    wnd::RedrawWindow(hwnd_, nullptr, nullptr, wnd::RDW_INVALIDATE | wnd::RDW_ERASE | wnd::RDW_UPDATENOW);
}

int CNewContactView::OnKey(wnd::UINT vk, bool keyDown) {
    if (!keyDown) return 0;
    switch (vk) {
    case wnd::VK_RETURN:
        if (FieldText(edit).empty())
            host_.ShowPhoneBookNames();
        else
            OnAdd();
        return 1;
    case wnd::VK_UP:
    case wnd::VK_DOWN:
        if (scrollBarShown) ScrollTo(scrollInfo.nPos + (vk == wnd::VK_DOWN ? 1 : -1));
        return 1;
    default: return 0;
    }
}

void CNewContactView::OnAdd() {
    const WString typed = FieldText(edit);
    const WString text = SearchTextOf(typed);
    // Input made only of "+" and separators, such as "+ -", also counts as empty.
    if (text.empty()) {
        ShowErrorMessage(res::kTextPleaseEnterNumberTo);
        return;
    }
    // Separators are gone by now, so any other sign, such as "." or "@", ends the attempt before a
    // member changes.
    for (char16_t c : text) {
        if (!IsAsciiDigitOrLetter(c)) {
            ShowWarningMessage(res::kTextInvalidCharactersDetectedPlease798);
            return;
        }
    }
    if (!Core().IsOnline()) {
        ShowErrorMessage(res::kTextReconnectingToServerPlease);
        return;
    }
    // "49170123" sets the flag and "anna5" clears it; only a set flag can lead to an invitation
    // later.
    numberFlag = text.find_first_not_of(u"+1234567890") == WString::npos;
    searchText = text;
    invitationNumber = InvitationNumberOf(typed);
    // The wait's id is stored before the search starts, since OnSearchFinished needs it to end the
    // dialog. Earlier results are dropped first so that an old hit is not taken for a new one.
    searchWait_ = Core().RequestWaitDialog(res::kTextSearchingUser, kSearchWaitKind, false, false);
    host_.ClearSearchResults();
    host_.SearchContact(searchText);
}

void CNewContactView::OnSearchFinished() {
    if (searchText.empty()) return;
    Core().EndWait(searchWait_);
    WString id;
    if (host_.GetFirstSearchResult(id)) {
        host_.AddContact(id);
        searchText.clear();
        host_.ShowBuddiesView();
        return;
    }
    const bool canInvite = numberFlag && host_.IsCellularAvailable();
    // Cleared before a question opens, so a further finish call during the dialog returns at the
    // top.
    searchText.clear();
    if (!canInvite) {
        // Yes leaves the view open for another try; no goes back to the buddies.
        if (!AskYesNo(res::kTextBuddyWasNotFound)) host_.ShowBuddiesView();
        return;
    }
    if (AskYesNo(res::kTextBuddyWasNotFound785)) Invite();
}

// Uses the invitationNumber stored by OnAdd, not the current field text. The wait ends before the
// result is looked at, so it closes on failure too, and after a failure the view stays open.
void CNewContactView::Invite() {
    if (host_.GetInvitationCount() == 0) {
        ShowErrorMessage(res::kTextYourInvitationsLimitHas);
        return;
    }
    const uint64_t wait = Core().RequestWaitDialog(res::kTextSending, kSendWaitKind, false, false);
    WString error;
    const bool sent = host_.SendInvitationSms(invitationNumber, error);
    Core().EndWait(wait);
    if (sent)
        host_.ShowBuddiesView();
    else
        ShowErrorMessageText(error);
}

void CNewContactView::OnPaint() {
    wnd::PAINTSTRUCT ps;
    wnd::HDC dc = wnd::BeginPaint(hwnd_, &ps);
    const CLayoutMetrics& m = Core().metrics;
    wnd::RECT r = m.newBuddyHelp;
    // Without a scroll bar OffsetRectForScroll would shift the text sideways, hence the check.
    if (scrollBarShown) OffsetRectForScroll(r);
    DrawTextWithFont(dc, r, Str(res::kTextToAddANew), wnd::DT_VCENTER | wnd::DT_WORDBREAK, m.fonts[5].font, 0, true);
    wnd::EndPaint(hwnd_, &ps);
}

wnd::LRESULT CNewContactView::HandleMessage(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) {
    switch (msg) {
    case wnd::WM_COMMAND:
        switch (wnd::LOWORD(wParam)) {
        case kCmdOk: OnAdd(); return 0;
        case kCmdCancel:
        case kCmdClose: host_.ShowBuddiesView(); return 0;
        default: break;
        }
        break;
    case wnd::WM_HOTKEY:
        // Back leaves the view only when BackKeyToField reports that the field did not take the
        // key.
        if (!BackKeyToField(edit, wParam, lParam)) host_.ShowBuddiesView();
        return 0;
    case wnd::WM_SETFOCUS: wnd::SetFocus(edit); return 0;
    case wnd::WM_PAINT: OnPaint(); return 0;
    case wnd::WM_CLOSE: host_.Exit(true); return 0;
    default: break;
    }
    return CScrollableView::HandleMessage(msg, wParam, lParam);
}

}  // namespace ui
