/*
 * Asks for a user name and a password and passes the pair, or the user's refusal, to a requester
 * that it does not own. Create builds the key bar, the two edit fields and the header;
 * SetRequester writes its title into that header, so it belongs after Create. Showing the view
 * empties the fields. Soft keys arrive as WM_COMMAND and lead to Ok or OnCancel, the Back key
 * arrives as WM_HOTKEY, and Up and Down come through OnKey.
 */
#include "connection/views/wispr_credentials_view.h"

#include <utility>

#include "addons/controls/mc_edit.h"
#include "platform/ui/controls.h"
#include "platform/ui/gdi.h"
#include "connection/views/soft_keys.h"
#include "platform/ui/menu.h"
#include "ui/form_fields.h"
#include "ui/layout_metrics.h"
#include "ui/resource_manager.h"
#include "ui/status_icons.h"
#include "ui/view_core.h"
#include "resources/string_ids.h"

namespace connviews {
namespace {

constexpr uint32_t kEntryBar = 507;
constexpr wnd::UINT kCmdOk = 116, kCmdCancel = 106;

ui::CViewCore& Core() { return *ui::CViewCore::Instance(); }
WString Text(uint32_t id) { return Core().skin.GetString(id, true); }

}  // namespace

CWISPrCredentialsView::CWISPrCredentialsView(std::function<void(uint32_t)> showWarning)
    : showWarning_(std::move(showWarning)) {}

CWISPrCredentialsView::~CWISPrCredentialsView() = default;

bool CWISPrCredentialsView::Create() {
    if (!CreateFrame() || !CreateScreenBar(*this, kEntryBar)) return false;
    const ui::CLayoutMetrics& m = Core().metrics;
    for (int i = 0; i < 2; ++i) {
        // The grid cells alternate between label and field: field 0 takes cell 1 and field 1 takes
        // cell 3, while Paint writes the labels into cells 0 and 2.
        const wnd::RECT& r = m.gridC[size_t(1 + 2 * i)];
        const wnd::DWORD style = wnd::WS_CHILD | wnd::WS_VISIBLE | wnd::WS_BORDER | wnd::WS_TABSTOP |
                                 wnd::ES_AUTOHSCROLL | (i == 1 ? wnd::ES_PASSWORD : 0);
        edits_[i] = std::make_unique<CMCEdit>();
        field[i] = edits_[i]->CreateEdit(Handle(), r, style, 100 + i);
        if (!field[i]) return false;
        wnd::SendMessage(field[i], wnd::EM_LIMITTEXT, kCredentialLimit, 0);
    }
    auto* header = new ui::CMCHeader();
    if (!header->CreateHeader(Handle(), m.header)) return false;
    header_ = header->Handle();
    return true;
}

void CWISPrCredentialsView::SetRequester(ICredentialsCallback* requester, WStringView title) {
    requester_ = requester;
    // The header object is looked up again from its window handle. If that yields no CMCHeader,
    // the title is dropped but the requester is still set.
    if (auto* header = dynamic_cast<ui::CMCHeader*>(wnd::WindowObject::FromHandle(header_))) header->SetText(title);
}

void CWISPrCredentialsView::OnShow(bool, bool) {
    // Clears what an earlier showing left, so an old password is not sent for a new request.
    for (wnd::HWND f : field) wnd::SetWindowText(f, u"");
    wnd::SetFocus(field[0]);
}

void CWISPrCredentialsView::Ok() {
    const WString user = wnd::GetWindowText(field[0]), password = wnd::GetWindowText(field[1]);
    // Just the fully empty pair is refused; "bob" with an empty password goes through.
    if (user.empty() && password.empty()) {
        if (showWarning_) showWarning_(res::kTextLoginAndPasswordCan);
        return;
    }
    OnCredentials(user, password);
}

// Forwards the pair without leaving the screen; the view stays active until other code switches
// it.
void CWISPrCredentialsView::OnCredentials(const WString& userName, const WString& password) {
    if (requester_) requester_->OnCredentials(userName, password);
}

void CWISPrCredentialsView::OnCancel() {
    // The switch comes before the callback, so a view that the requester activates in OnCancel is
    // not replaced by previousView.
    if (previousView) Core().SetActiveView(previousView);
    if (requester_) requester_->OnCancel();
}

int CWISPrCredentialsView::OnKey(wnd::UINT vk, bool keyDown) {
    // Key releases are ignored, otherwise one press would move the focus twice and end where it
    // began. 0 means the key was not used.
    if (!keyDown || (vk != wnd::VK_UP && vk != wnd::VK_DOWN)) return 0;
    wnd::SetFocus(wnd::GetFocus() == field[0] ? field[1] : field[0]);  // two fields: both keys wrap
    return 1;
}

void CWISPrCredentialsView::Paint(wnd::HDC dc) {
    const ui::CLayoutMetrics& m = Core().metrics;
    wnd::SetBkMode(dc, wnd::TRANSPARENT);
    wnd::SetTextColor(dc, 0);
    // The old font goes back into the DC at the end, because the metrics own this one and it must
    // not stay selected.
    wnd::HGDIOBJ old = wnd::SelectObject(dc, m.fonts[5].font);
    wnd::RECT prompt = m.captionC, user = m.gridC[0], password = m.gridC[2];
    wnd::DrawText(dc, Text(res::kTextPleaseEnterYourUser), &prompt, wnd::DT_CENTER | wnd::DT_WORDBREAK);
    wnd::DrawText(dc, Text(res::kTextUserID), &user, wnd::DT_SINGLELINE | wnd::DT_VCENTER);
    wnd::DrawText(dc, Text(res::kTextPassword), &password, wnd::DT_SINGLELINE | wnd::DT_VCENTER);
    wnd::SelectObject(dc, old);
}

wnd::LRESULT CWISPrCredentialsView::HandleMessage(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) {
    switch (msg) {
    case wnd::WM_COMMAND:
        if (wnd::LOWORD(wParam) == kCmdOk)
            Ok();
        else if (wnd::LOWORD(wParam) == kCmdCancel)
            OnCancel();
        return 0;
    case wnd::WM_HOTKEY:
        // Back deletes in a field with text; with nothing to delete it leaves like Cancel.
        if (!ui::BackKeyToField(wnd::GetFocus(), wParam, lParam)) OnCancel();
        return 0;
    case wnd::WM_DESTROY:
        // The edit windows go before the base class handles the message. IsWindow skips fields
        // that were never created or are already gone, and clearing the handles keeps later code
        // from using dead windows. The CMCEdit objects themselves live on in edits_ until the view
        // is destroyed.
        for (wnd::HWND& f : field) {
            if (wnd::IsWindow(f)) wnd::DestroyWindow(f);
            f = nullptr;
        }
        return CBaseView::HandleMessage(msg, wParam, lParam);
    case wnd::WM_PAINT: {
        // BeginPaint also marks the area as painted; without the pair, WM_PAINT would keep coming.
        wnd::PAINTSTRUCT ps;
        wnd::HDC dc = wnd::BeginPaint(Handle(), &ps);
        Paint(dc);
        wnd::EndPaint(Handle(), &ps);
        return 0;
    }
    default: return CBaseView::HandleMessage(msg, wParam, lParam);
    }
}

}  // namespace connviews
