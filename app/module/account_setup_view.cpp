/*
 * Shows a heading, an explanatory text and a menu bar with two commands, and leaves every decision
 * to the host. CreateView builds the frame, the bar and the header, then leaves the window hidden.
 * After that the view only reacts: a command opens one of two registration forms, and a close
 * request is turned into a question to the host.
 */
#include "app/module/account_setup_view.h"

#include "app/module/account_forms_host.h"
#include "app/module/velmo_module.h"
#include "platform/ui/gdi.h"
#include "ui/form_fields.h"
#include "ui/layout_metrics.h"
#include "ui/resource_manager.h"
#include "ui/status_icons.h"
#include "ui/view_core.h"
#include "resources/string_ids.h"

namespace {

constexpr uint32_t kBar = 514;

const ui::CLayoutMetrics& Metrics() { return ui::CViewCore::Instance()->metrics; }
WString Str(uint32_t id) { return ui::CViewCore::Instance()->skin.GetString(id, true); }

}  // namespace

bool CAccountSetupView::CreateView() {
    languageIndex = host_.LanguageIndex();
    if (!CreateFrame(Str(res::kTextAccountSetup))) return false;
    // A missing menu bar does not fail the creation, while a missing header does.
    if (CreateMenuBar(hwnd_, kBar)) ui::OverrideBackKey(menuBar);
    header_ = new ui::CMCHeader(Str(res::kTextAccountSetup));
    if (!header_->CreateHeader(hwnd_, Metrics().header)) return false;
    wnd::ShowWindow(hwnd_, wnd::SW_HIDE);
    return true;
}

void CAccountSetupView::OnRelayout() {
    const wnd::RECT& h = Metrics().header;
    // header_ is null until CreateView has made it; a relayout before that only repaints.
    if (header_ && wnd::IsWindow(header_->Handle()))
        wnd::MoveWindow(header_->Handle(), h.left, h.top, h.Width(), h.Height(), true);
    wnd::InvalidateRect(hwnd_, nullptr, true);
}

void CAccountSetupView::OnPaint() {
    wnd::PAINTSTRUCT ps;
    const wnd::HDC dc = wnd::BeginPaint(hwnd_, &ps);
    // Word breaking lets a longer translation wrap inside the start area.
    ui::DrawTextWithFont(dc, Metrics().startArea, Str(res::kTextIfYouAreA), wnd::DT_CENTER | wnd::DT_WORDBREAK,
                         Metrics().fonts[5].font, 0, true);
    wnd::EndPaint(hwnd_, &ps);
}

wnd::LRESULT CAccountSetupView::HandleMessage(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) {
    switch (msg) {
    case wnd::WM_COMMAND:
        // The low word holds the command id; ids not handled here go on to the base class.
        if (wnd::LOWORD(wParam) == kCmdNewUser) {
            host_.ShowRegistrationForm(kFormFreeSignUp);
            return 0;
        }
        if (wnd::LOWORD(wParam) == kCmdExistingUser) {
            host_.ShowRegistrationForm(kFormLogin);
            return 0;
        }
        break;
    case wnd::WM_HOTKEY: return 0;  // Back does nothing here
    case wnd::WM_CTLCOLOREDIT:
        return reinterpret_cast<wnd::LRESULT>(ui::SetViewControlColors(reinterpret_cast<wnd::HDC>(wParam)));
    case wnd::WM_ERASEBKGND: return ui::EraseViewBackground(hwnd_, reinterpret_cast<wnd::HDC>(wParam));
    case wnd::WM_PAINT: OnPaint(); return 0;
    // Not passed on, so the close request by itself does not destroy the window.
    case wnd::WM_CLOSE: host_.Exit(true); return 0;
    default: break;
    }
    return CBaseView::HandleMessage(msg, wParam, lParam);
}
