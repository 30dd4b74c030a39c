#include "app/module/account_setup_view.h"

#include "app/module/velmo_module.h"
#include "platform/ui/controls.h"
#include "ui/resource_manager.h"

namespace {

// Row rectangles of the form, in the frame's client area.
wnd::RECT Row(const wnd::RECT& client, int n, int height) {
    const int top = 8 + n * (height + 6);
    return {8, top, client.right - 8, top + height};
}

// Texts of the string tables.
constexpr uint32_t kTextTitle = 674;
constexpr uint32_t kTextUserId = 653;
constexpr uint32_t kTextPassword = 655;
constexpr uint32_t kTextSignIn = 637;
constexpr uint32_t kTextExit = 600;

}  // namespace

bool CAccountSetupView::CreateView() {
    const ui::CResourceManager& skin = *module_.Skin();
    if (!CreateFrame(skin.GetString(kTextTitle, true))) return false;
    wnd::RECT client;
    wnd::GetClientRect(hwnd_, &client);
    const auto child = [&](const char16_t* cls, const WString& text, wnd::DWORD style, int row, int id) {
        const wnd::RECT r = Row(client, row, 22);
        return wnd::CreateWindowEx(0, cls, text, wnd::WS_CHILD | wnd::WS_VISIBLE | style, r.left, r.top,
                                   r.right - r.left, r.bottom - r.top, hwnd_,
                                   reinterpret_cast<wnd::HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
    };
    child(u"STATIC", skin.GetString(kTextUserId, true), 0, 0, 0);
    child(u"EDIT", WString(), wnd::WS_BORDER | wnd::ES_AUTOHSCROLL, 1, kUserIdEdit);
    child(u"STATIC", skin.GetString(kTextPassword, true), 0, 2, 0);
    child(u"EDIT", WString(), wnd::WS_BORDER | wnd::ES_AUTOHSCROLL | wnd::ES_PASSWORD, 3, kPasswordEdit);
    child(u"BUTTON", skin.GetString(kTextSignIn, true), 0, 4, kSignInButton);
    child(u"BUTTON", skin.GetString(kTextExit, true), 0, 5, kExitButton);
    wnd::SendDlgItemMessage(hwnd_, kUserIdEdit, wnd::EM_LIMITTEXT, 64, 0);
    wnd::SendDlgItemMessage(hwnd_, kPasswordEdit, wnd::EM_LIMITTEXT, 64, 0);
    wnd::ShowWindow(hwnd_, wnd::SW_HIDE);
    return true;
}

void CAccountSetupView::OnShow(bool, bool) { wnd::SetFocus(wnd::GetDlgItem(hwnd_, kUserIdEdit)); }

void CAccountSetupView::OnRelayout() {}

void CAccountSetupView::Clear() {
    wnd::SetDlgItemText(hwnd_, kUserIdEdit, u"");
    wnd::SetDlgItemText(hwnd_, kPasswordEdit, u"");
}

wnd::LRESULT CAccountSetupView::HandleMessage(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) {
    if (msg == wnd::WM_COMMAND && (wParam >> 16) == wnd::BN_CLICKED) {
        switch (wParam & 0xFFFF) {
        case kSignInButton: {
            const WString userId = wnd::GetDlgItemText(hwnd_, kUserIdEdit);
            const WString password = wnd::GetDlgItemText(hwnd_, kPasswordEdit);
            wnd::SetDlgItemText(hwnd_, kPasswordEdit, u"");
            module_.SignIn(userId, password);
            return 0;
        }
        case kExitButton: module_.Exit(true); return 0;
        default: break;
        }
    }
    return CBaseView::HandleMessage(msg, wParam, lParam);
}
