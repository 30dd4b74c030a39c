/*
 * Builds, validates and submits the account forms on one shared base; the derived classes only
 * supply row indices, string ids, field styles and the initial texts. CreateView must run first,
 * since it fills the window list that focus movement, layout, painting and submission index by
 * row. Each showing copies the settings into the fields, and a submission goes the other way:
 * field texts, then the checks, then the settings, then the host with the form's registration
 * kind. Rows are placed by one grid from the layout metrics, so a row index selects the label, the
 * field and the window alike.
 */
#include "app/module/registration_dialog.h"

#include <algorithm>

#include "app/module/account_forms_host.h"
#include "app/settings.h"
#include "platform/ui/controls.h"
#include "platform/ui/gdi.h"
#include "platform/ui/menu.h"
#include "ui/form_fields.h"
#include "ui/layout_metrics.h"
#include "ui/message_boxes.h"
#include "ui/resource_manager.h"
#include "ui/status_icons.h"
#include "ui/view_core.h"

namespace {

constexpr wnd::DWORD kReadOnlyFieldStyle = 0x50810880;
constexpr int kUserIdLimit = 50, kNicknameLimit = 83, kPasswordLimit = 15, kEmailLimit = 50;

const ui::CLayoutMetrics& Metrics() { return ui::CViewCore::Instance()->metrics; }
WString Str(uint32_t id) { return ui::CViewCore::Instance()->skin.GetString(id, true); }

bool IsAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool IsAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Row n of a form: pair n of the registration grid (label, then field).
const wnd::RECT& LabelRect(int row) { return Metrics().registrationGrid[size_t(2 * row)]; }
// Row 2, for example, has its label at grid entry 4 and its field at entry 5. The row must lie
// within the grid.
const wnd::RECT& FieldRect(int row) { return Metrics().registrationGrid[size_t(2 * row + 1)]; }

}  // namespace

// ---- field rules ----

namespace account_rules {

uint32_t CheckUserId(WStringView text) {
    if (text.empty()) return 780;
    for (char16_t c : text)
        if (!IsAsciiLetter(c) && !IsAsciiDigit(c)) return 781;
    return 0;
}

// Runs the common rule first, so an empty text has already been refused when text[0] is read.
// "1abc" passes CheckUserId but gets 793 here.
uint32_t CheckFreeUserId(WStringView text) {
    if (const uint32_t id = CheckUserId(text)) return id;
    return IsAsciiLetter(text[0]) ? 0 : 793;
}

uint32_t CheckNickname(WStringView text) { return text.empty() ? 774 : 0; }

// Length is tested before content, so "a b" is reported as too short (773) and "ab cd" as holding
// a bad character (799). Codes 33 to 127 pass, both ends included; a space is 32.
uint32_t CheckPassword(WStringView text) {
    if (text.size() < 4) return 773;
    for (char16_t c : text)
        if (c < 33 || c > 127) return 799;
    return 0;
}

uint32_t CheckEmail(WStringView text) {
    // The address is optional: leaving it empty passes.
    if (text.empty()) return 0;
    const size_t at = text.find(u'@');
    if (at == WStringView::npos || at == 0) return 863;
    const size_t dot = text.find(u'.', at);
    if (dot == WStringView::npos || dot <= at + 1 || dot >= text.size() - 1) return 863;
    return 0;
}

}  // namespace account_rules

// ---- the form ----

CRegistrationDlg::~CRegistrationDlg() = default;

// Returns false when the frame or the header cannot be created. The fields come before the scroll
// bar because ContentHeight measures the rows that exist.
bool CRegistrationDlg::CreateView() {
    languageIndex = ui::CViewCore::Instance()->skin.languageIndex;
    if (!CreateFrame(Str(GetTitleId()))) return false;
    if (CreateMenuBar(hwnd_, GetMenuBarId())) ui::OverrideBackKey(menuBar);
    CreateFields(fields_);
    focusedField_ = Field(GetFirstFieldIndex());
    const wnd::RECT visible = ui::VisibleArea(hwnd_);
    CreateScrollBar(ContentHeight(), Metrics().GetScrollBarRect(visible), visible);
    header_ = new ui::CMCHeader(Str(674));
    if (!header_->CreateHeader(hwnd_, Metrics().header)) return false;
    return true;
}

// A failed creation returns null, and the callers still store it, so the later rows keep their
// indices. The position is that of an unscrolled form.
wnd::HWND CRegistrationDlg::MakeField(int row, wnd::DWORD style, int limit) {
    const wnd::HWND field = ui::CreateField(hwnd_, style, limit);
    const wnd::RECT& r = FieldRect(row);
    if (field) wnd::MoveWindow(field, r.left, r.top, r.Width(), r.Height(), false);
    return field;
}

// Takes the lowest bottom edge of the rows in use, whatever their order in the grid; 0 while there
// are no fields.
int CRegistrationDlg::ContentHeight() const {
    int bottom = 0;
    for (int n = 0; n < FieldCount(); ++n) bottom = std::max(bottom, int(FieldRect(n).bottom));
    return bottom;
}

void CRegistrationDlg::OnShow(bool, bool) {
    // Replaces whatever was typed before with the stored settings on every showing.
    FillFields(fields_);
    if (focusedField_) wnd::SetFocus(focusedField_);
}

// The next showing starts at the first editable field again, not where the user left off.
void CRegistrationDlg::OnHide() { focusedField_ = Field(GetFirstFieldIndex()); }

void CRegistrationDlg::OnRelayout() {
    // Scroll back first: the grid rectangles below are unscrolled positions, and a leftover offset
    // would put fields and labels out of step.
    ScrollTo(0);
    for (int n = 0; n < FieldCount(); ++n) {
        const wnd::RECT& r = FieldRect(n);
        wnd::MoveWindow(Field(n), r.left, r.top, r.Width(), r.Height(), true);
    }
    const wnd::RECT visible = ui::VisibleArea(hwnd_);
    SetLayout(ContentHeight(), Metrics().GetScrollBarRect(visible), visible);
    const wnd::RECT& h = Metrics().header;
    if (header_ && wnd::IsWindow(header_->Handle()))
        wnd::MoveWindow(header_->Handle(), h.left, h.top, h.Width(), h.Height(), true);
    wnd::InvalidateRect(hwnd_, nullptr, true);
}

void CRegistrationDlg::FocusField(int n) {
    focusedField_ = Field(n);
    wnd::SetFocus(focusedField_);
}

// Moves the focus between rows with Up and Down and wraps at both ends, scrolling to follow. Rows
// before GetFirstFieldIndex are skipped: with four rows and a first index of 1, Up from row 1 goes
// to row 3 and Down from row 3 goes to row 1. It returns 0 whether or not the focus moved.
int CRegistrationDlg::OnKey(wnd::UINT vk, bool keyDown) {
    if (!keyDown || (vk != wnd::VK_UP && vk != wnd::VK_DOWN)) return 0;
    const wnd::HWND focus = wnd::GetFocus();
    int i = -1;
    for (int n = 0; n < FieldCount(); ++n)
        if (Field(n) == focus) i = n;
    if (i < 0) return 0;
    const int n = FieldCount(), f = GetFirstFieldIndex();
    int last = 0;
    if (scrollBar) {
        wnd::SCROLLINFO info;
        info.fMask = wnd::SIF_ALL;
        wnd::GetScrollInfo(scrollBar, wnd::SB_CTL, &info);
        // Index of the last row visible while the form is scrolled to the top. With a page of 3
        // this is 2, so Down into row 3 scrolls one line.
        last = int(info.nPage) - 1;
        scrollInfo = info;
    }
    const bool shown = scrollBar && wnd::IsWindowVisible(scrollBar);
    const auto scroll = [&](wnd::WORD code) { wnd::SendMessage(hwnd_, wnd::WM_VSCROLL, code, 0); };
    if (vk == wnd::VK_DOWN) {
        if (i < n - 1) {
            FocusField(i + 1);
            if (shown && i + 1 > last) scroll(wnd::SB_LINEDOWN);
        } else {
            FocusField(f);
            if (shown) scroll(wnd::SB_TOP);
        }
    } else if (i > f) {
        FocusField(i - 1);
        // The mirror of the Down case: with nMax 3 and last 2 the bound is 1, so only moving up
        // into row 0 scrolls.
        if (shown && i - 1 < scrollInfo.nMax - last) scroll(wnd::SB_LINEUP);
    } else {
        FocusField(n - 1);
        if (shown) scroll(wnd::SB_BOTTOM);
    }
    return 0;
}

bool CRegistrationDlg::Passes(uint32_t textId) {
    if (textId == 0) return true;
    ui::ShowWarningMessage(textId);
    return false;
}

// These four are virtual so that a form can tighten one rule and leave OnRegister as it is.
bool CRegistrationDlg::ValidateUserId(WStringView text) { return Passes(account_rules::CheckUserId(text)); }
bool CRegistrationDlg::ValidateNickname(WStringView text) { return Passes(account_rules::CheckNickname(text)); }
bool CRegistrationDlg::ValidatePassword(WStringView text) { return Passes(account_rules::CheckPassword(text)); }
bool CRegistrationDlg::ValidateEmail(WStringView text) { return Passes(account_rules::CheckEmail(text)); }

void CRegistrationDlg::OnRegister() {
    const WString userId = ui::FieldText(Field(GetUserIdField()));
    // The login form has no nickname row and names row 0 here, so its user-ID is also sent as the
    // nickname.
    const WString nickname = ui::FieldText(Field(GetNicknameField()));
    const WString password = ui::FieldText(Field(GetPasswordField()));
    // The login form's e-mail index also points at row 0; reading it would put the user-ID through
    // the e-mail check, so the text is left empty, which passes.
    const WString email =
        GetRegistrationKind() == kRegistrationLogin ? WString() : ui::FieldText(Field(GetEmailField()));
    // Stops at the first failing check, so the user sees one warning at a time and the settings
    // stay untouched.
    if (!ValidateUserId(userId) || !ValidateNickname(nickname) || !ValidatePassword(password) || !ValidateEmail(email))
        return;
    CSettings& settings = host_.Settings();
    settings.userId = userId;
    settings.nick = nickname;
    settings.password = password;
    settings.email = email;
    host_.Register(GetRegistrationKind());
}

void CRegistrationDlg::OnPaint() {
    wnd::PAINTSTRUCT ps;
    const wnd::HDC dc = wnd::BeginPaint(hwnd_, &ps);
    // The header was created with string 674; setting it here gives each form its own title.
    if (header_) header_->SetText(Str(GetTitleId()));
    // Labels are painted, not windows, so they must be shifted by hand to stay beside the scrolled
    // fields: position 2 with a line height of 20 draws them 40 higher.
    const int y = scrollBarShown ? -(scrollInfo.nPos * lineHeight) : 0;
    for (int n = 0; n < FieldCount(); ++n) {
        const int label = GetFieldLabelId(n);
        // A negative id marks a row without a label.
        if (label < 0) continue;
        wnd::RECT r = LabelRect(n);
        wnd::OffsetRect(&r, 0, y);
        ui::DrawTextWithFont(dc, r, Str(uint32_t(label)), wnd::DT_SINGLELINE | wnd::DT_VCENTER, Metrics().fonts[5].font,
                             0, true);
    }
    wnd::EndPaint(hwnd_, &ps);
}

wnd::LRESULT CRegistrationDlg::HandleMessage(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) {
    switch (msg) {
    case wnd::WM_COMMAND:
        switch (wnd::LOWORD(wParam)) {
        case kCmdRegister: OnRegister(); return 0;
        case kCmdExit: host_.Exit(false); return 0;
        case kCmdBack:
            host_.ShowAccountSetup();
            host_.PublishNotRegistered();
            return 0;
        default: break;
        }
        break;
    case wnd::WM_HOTKEY:
        // The focused field gets the Back key first; only when it does not take the key does the
        // form give way to the account set-up. Unlike the Back command above, this path publishes
        // nothing.
        if (!ui::BackKeyToField(wnd::GetFocus(), wParam, lParam)) host_.ShowAccountSetup();
        return 0;
    case wnd::WM_SETFOCUS:
        // The frame itself takes no typing, so focus and stray characters are passed on to the
        // remembered field.
        if (focusedField_) wnd::SetFocus(focusedField_);
        return 0;
    case wnd::WM_CHAR:
        if (focusedField_) wnd::SendMessage(focusedField_, wnd::WM_CHAR, wParam, lParam);
        return 0;
    case wnd::WM_CTLCOLOREDIT:
    case wnd::WM_CTLCOLORBTN:
    case wnd::WM_CTLCOLORSTATIC:
        return reinterpret_cast<wnd::LRESULT>(ui::SetViewControlColors(reinterpret_cast<wnd::HDC>(wParam)));
    case wnd::WM_ERASEBKGND: return ui::EraseViewBackground(hwnd_, reinterpret_cast<wnd::HDC>(wParam));
    case wnd::WM_PAINT: OnPaint(); return 0;
    case wnd::WM_TIMER:
        if (wParam == kRegistrationWaitTimer) {
            host_.OnRegistrationWaitTimeout();
            return 0;
        }
        break;
    case wnd::WM_CLOSE: host_.Exit(true); return 0;
    case wnd::WM_DESTROY:
        // Clears the handles together with the windows, so Field returns null and nothing later
        // reaches a destroyed window. The base class still gets the message.
        for (wnd::HWND& f : fields_)
            if (wnd::IsWindow(f)) wnd::DestroyWindow(f);
        fields_.clear();
        focusedField_ = nullptr;
        break;
    default: break;
    }
    return CScrollableView::HandleMessage(msg, wParam, lParam);
}

// ---- the three forms ----

int CValidatedRegistrationDialog::GetFieldLabelId(int field) const {
    static constexpr int kLabels[] = {653, 654, 655, 861};
    return field >= 0 && field < 4 ? kLabels[field] : -1;
}

void CValidatedRegistrationDialog::CreateFields(std::vector<wnd::HWND>& fields) {
    fields = {MakeField(0, kReadOnlyFieldStyle, kUserIdLimit), MakeField(1, ui::kPlainFieldStyle, kNicknameLimit),
              MakeField(2, ui::kPasswordFieldStyle, kPasswordLimit), MakeField(3, ui::kPlainFieldStyle, kEmailLimit)};
}

void CValidatedRegistrationDialog::FillFields(std::vector<wnd::HWND>& fields) {
    const CSettings& settings = host_.Settings();
    const WString* texts[] = {&settings.userId, &settings.nick, &settings.password, &settings.email};
    // The order of the texts must match the rows made in CreateFields.
    for (size_t n = 0; n < fields.size() && n < 4; ++n) wnd::SetWindowText(fields[n], *texts[n]);
}

// Reuses the base form's rows and swaps only row 0, destroying the read-only field first so that
// two windows do not share one rectangle. If row 0 was not created, the rows stay as they are.
void CNonValidatedRegistrationDialog::CreateFields(std::vector<wnd::HWND>& fields) {
    CValidatedRegistrationDialog::CreateFields(fields);
    if (fields.empty() || !fields[0]) return;
    // The user-ID is the user's to choose here.
    wnd::DestroyWindow(fields[0]);
    fields[0] = MakeField(0, ui::kPlainFieldStyle, kUserIdLimit);
    wnd::SetWindowText(fields[0], host_.Settings().userId);
}

bool CNonValidatedRegistrationDialog::ValidateUserId(WStringView text) {
    return Passes(account_rules::CheckFreeUserId(text));
}

int CExistingRegistrationDialog::GetFieldLabelId(int field) const { return field == 0 ? 653 : field == 1 ? 655 : -1; }

void CExistingRegistrationDialog::CreateFields(std::vector<wnd::HWND>& fields) {
    fields = {MakeField(0, ui::kPlainFieldStyle, kUserIdLimit), MakeField(1, ui::kPasswordFieldStyle, kPasswordLimit)};
}

// Runs on each showing, so the Back command is enabled again every time the login form appears,
// provided the menu bar and its submenu exist.
void CExistingRegistrationDialog::FillFields(std::vector<wnd::HWND>& fields) {
    const CSettings& settings = host_.Settings();
    if (fields.size() == 2) {
        wnd::SetWindowText(fields[0], settings.userId);
        wnd::SetWindowText(fields[1], settings.password);
    }
    if (menuBar) {
        const auto menu = reinterpret_cast<wnd::HMENU>(wnd::SendMessage(menuBar, wnd::SHCMBM_GETSUBMENU, 0, 97));
        if (menu) wnd::EnableMenuItem(menu, kCmdBack, wnd::MF_BYCOMMAND | wnd::MF_ENABLED);
    }
}
