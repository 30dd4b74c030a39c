/*
 * Runs a sign-in form with two fields, or three for SIP, and turns Ok into a state change request
 * to the host. Fill stores the service and its mode before it makes the view active; sip then
 * decides the field count, the rectangles and the labels. CreateView has to come first, because it
 * creates the field windows that OnShow and OnRelayout use. OnSubmit records pendingServiceId and
 * pendingWait, and OnServiceStateResult compares the answer with them before it closes the wait or
 * leaves the form.
 */
#include "ui/services_detail_view.h"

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

constexpr uint32_t kBar = 507;
// Both tables are indexed by Field, so their order must stay user, password, proxy.
constexpr int kLimits[] = {149, 250, 100};
constexpr wnd::DWORD kStyles[] = {kPlainFieldStyle, kPasswordFieldStyle, kPlainFieldStyle};
constexpr uint32_t kIntroText = 667, kUserLabel = 653, kPasswordLabel = 655, kSipUserLabel = 795, kProxyLabel = 722;
constexpr int kWaitKind = 6;

CViewCore& Core() { return *CViewCore::Instance(); }
WString Str(uint32_t id) { return Core().skin.GetString(id, true); }

// Stops at the first code unit above 127: '~' (126) passes, 'é' (233) does not. An empty text
// gives false.
bool HasNonAscii(WStringView text) {
    for (char16_t c : text)
        if (c > 127) return true;
    return false;
}

}  // namespace

CServicesDetailView::CServicesDetailView(IServiceDetailsHost& host) : host_(host) {}

CServicesDetailView::~CServicesDetailView() = default;

bool CServicesDetailView::CreateView() {
    if (!CreateFrame()) return false;
    (void)CreateMenuBar(hwnd_, kBar);  // a view without its bar still takes its keys
    OverrideBackKey(menuBar);
    OnCreate();
    return true;
}

// All three fields are created whatever the mode, since each Fill can switch between SIP and the
// two-field form.
void CServicesDetailView::OnCreate() {
    for (size_t i = 0; i < fields.size(); ++i) fields[i] = CreateField(hwnd_, kStyles[i], kLimits[i]);
    header = new CMCHeader(title);
    if (!header->CreateHeader(hwnd_, Core().metrics.header)) return;
    const CLayoutMetrics& m = Core().metrics;
    // The content height is not known until Fill sets the mode, so the bar starts at 0 and
    // OnRelayout supplies the real height.
    CreateScrollBar(0, m.GetScrollBarRect(VisibleArea(hwnd_)), VisibleArea(hwnd_));
}

void CServicesDetailView::Fill(int id, WStringView text, int proxyStringId) {
    serviceId = id;
    title = WString(text);
    // The sign is tested before the cast, so a negative id means no default proxy and is not
    // looked up as a huge string id.
    defaultProxy = proxyStringId < 0 ? WString() : Str(uint32_t(proxyStringId));
    sip = id == kSipServiceId;
    if (header) header->SetText(title);
    // When the form is refilled while it is already the current view, the earlier predecessor is
    // kept; otherwise the view would become its own previous view.
    previousView = Core().CurrentView() != this ? Core().CurrentView() : previousView;
    Core().SetActiveView(this);
}

// Labels and fields alternate in the grids: label i is at 2 * i and field i at 2 * i + 1, so the
// password field (1) is at index 3.
const wnd::RECT& CServicesDetailView::FieldRect(int field) const {
    const CLayoutMetrics& m = Core().metrics;
    return sip ? m.grid6[size_t(2 * field + 1)] : m.gridC[size_t(2 * field + 1)];
}

// Each showing starts with empty credentials; the proxy is reset to the service's default, or
// emptied and hidden outside SIP.
void CServicesDetailView::OnShow(bool, bool) {
    wnd::SetWindowText(fields[kUser], u"");
    wnd::SetWindowText(fields[kPassword], u"");
    wnd::SetWindowText(fields[kProxy], sip ? defaultProxy : WString());
    wnd::ShowWindow(fields[kProxy], sip ? wnd::SW_SHOW : wnd::SW_HIDE);
    if (wnd::IsWindow(hwnd_)) OnRelayout();
}

void CServicesDetailView::OnRelayout() {
    const CLayoutMetrics& m = Core().metrics;
    // The content ends four scaled pixels below the last field: a bottom of 200 at scale 1.5 gives
    // 206.
    const int contentHeight = FieldRect(FieldCount() - 1).bottom + int(4 * m.scale);
    // Must precede the loop, because it decides scrollBarShown, which the loop reads.
    SetLayout(contentHeight, m.GetScrollBarRect(VisibleArea(hwnd_)), VisibleArea(hwnd_));
    for (int i = 0; i < FieldCount(); ++i) {
        // A copy, because OffsetRectForScroll changes its argument and the shared metrics must
        // stay unscrolled.
        wnd::RECT r = FieldRect(i);
        if (scrollBarShown) OffsetRectForScroll(r);
        wnd::MoveWindow(fields[size_t(i)], r.left, r.top, r.Width(), r.Height(), true);
    }
    if (header)
        wnd::MoveWindow(header->Handle(), m.header.left, m.header.top, m.header.Width(), m.header.Height(), true);
    wnd::InvalidateRect(hwnd_, nullptr, true);
}

// Up and Down move the focus between the fields in use. Past either end they scroll by one line
// instead, so Down on the password of a two-field form never reaches the hidden proxy field.
int CServicesDetailView::OnKey(wnd::UINT vk, bool keyDown) {
    if (!keyDown || (vk != wnd::VK_UP && vk != wnd::VK_DOWN)) return 0;
    const wnd::HWND focus = wnd::GetFocus();
    int at = -1;
    for (int i = 0; i < FieldCount(); ++i)
        if (fields[size_t(i)] == focus) at = i;
    if (at < 0) return 0;
    const int next = vk == wnd::VK_DOWN ? at + 1 : at - 1;
    if (next >= 0 && next < FieldCount()) {
        wnd::SetFocus(fields[size_t(next)]);
        EnsureVisible(fields[size_t(next)]);
    } else if (scrollBarShown) {
        ScrollTo(scrollInfo.nPos + (vk == wnd::VK_DOWN ? 1 : -1));
    }
    return 0;
}

void CServicesDetailView::OnSubmit() {
    WString user = FieldText(fields[kUser]);
    const WString password = FieldText(fields[kPassword]);
    // For SIP the proxy is joined to the user name as user@proxy, and the check below therefore
    // covers the proxy text too.
    if (sip) user += u"@" + FieldText(fields[kProxy]);
    if (HasNonAscii(user) || HasNonAscii(password)) {
        ShowWarningMessage(res::kTextInvalidCharactersDetectedPlease798);
        return;
    }
    if (!Core().IsOnline()) {
        ShowErrorMessage(res::kTextReconnectingToServerPlease);
        return;
    }
    // Set before the request goes out, so that an answer arriving during the call already finds
    // its match.
    pendingServiceId = serviceId;
    pendingWait = Core().RequestWaitDialog(res::kTextSubscribing, kWaitKind, false, false);
    host_.ChangeServiceState(0, serviceId, user, password);
}

void CServicesDetailView::OnServiceStateResult(int id, bool ok) {
    // Stays true for an answer this form is not waiting for, such as one that comes after
    // ClearPending. That answer can still mark the service enabled, but it neither changes the
    // view nor shows a warning.
    bool busy = true;
    if (id == pendingServiceId && pendingServiceId != 0) {
        // During an active call the wait is closed, but the user is neither moved to the list nor
        // shown the warning. An unset hasActiveCall counts as no call.
        busy = Core().hasActiveCall && Core().hasActiveCall();
        Core().EndWait(pendingWait);
        pendingServiceId = 0;
    }
    if (ok) {
        host_.MarkServiceEnabled(id);
        if (!busy) host_.ShowServicesList();
    } else if (!busy) {
        ShowWarningMessage(res::kTextServiceRegistrationFailedCheck);
    }
}

void CServicesDetailView::OnPaint() {
    wnd::PAINTSTRUCT ps;
    wnd::HDC dc = wnd::BeginPaint(hwnd_, &ps);
    const CLayoutMetrics& m = Core().metrics;
    const wnd::HFONT font = m.fonts[5].font;
    // The rectangle is taken by value, so the scroll offset is applied to a copy, and the labels
    // move together with the fields placed by OnRelayout.
    auto draw = [&](wnd::RECT r, uint32_t id, wnd::UINT format) {
        if (scrollBarShown) OffsetRectForScroll(r);
        DrawTextWithFont(dc, r, Str(id), format, font, 0, true);
    };
    if (sip) {
        const uint32_t labels[] = {kSipUserLabel, kPasswordLabel, kProxyLabel};
        for (size_t i = 0; i < 3; ++i) draw(m.grid6[2 * i], labels[i], wnd::DT_VCENTER | wnd::DT_WORDBREAK);
    } else {
        draw(m.captionC, kIntroText, wnd::DT_CENTER | wnd::DT_VCENTER | wnd::DT_WORDBREAK);
        draw(m.gridC[0], kUserLabel, wnd::DT_VCENTER | wnd::DT_SINGLELINE);
        draw(m.gridC[2], kPasswordLabel, wnd::DT_VCENTER | wnd::DT_SINGLELINE);
    }
    wnd::EndPaint(hwnd_, &ps);
}

wnd::LRESULT CServicesDetailView::HandleMessage(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) {
    switch (msg) {
    case wnd::WM_COMMAND:
        if (wnd::LOWORD(wParam) == kCmdOk) {
            OnSubmit();
            return 0;
        }
        if (wnd::LOWORD(wParam) == kCmdCancel) {
            host_.ShowServicesList();
            return 0;
        }
        break;
    case wnd::WM_HOTKEY:
        // The focused field gets the Back key first; the form is left only if the field does not
        // take it.
        if (!BackKeyToField(wnd::GetFocus(), wParam, lParam)) host_.ShowServicesList();
        return 0;
    case wnd::WM_SETFOCUS: wnd::SetFocus(fields[kUser]); return 0;
    case wnd::WM_PAINT: OnPaint(); return 0;
    case wnd::WM_CLOSE: host_.Exit(true); return 0;
    case wnd::WM_DESTROY:
        for (wnd::HWND& f : fields) {
            if (wnd::IsWindow(f)) wnd::DestroyWindow(f);
            f = nullptr;
        }
        break;
    default: break;
    }
    return CScrollableView::HandleMessage(msg, wParam, lParam);
}

}  // namespace ui
