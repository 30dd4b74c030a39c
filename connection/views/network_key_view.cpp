/*
 * Asks for the key of one Wi-Fi network and reports it to whoever asked. Ask notes the network and
 * the receiver, OnShow empties the field, and both soft keys go through Answer, which leaves the
 * screen and then calls the receiver. Create has to come first, since it makes the field and the
 * header the other methods use.
 */
#include "connection/views/network_key_view.h"

#include "foundation/strings.h"
#include "platform/ui/controls.h"
#include "platform/ui/menu.h"
#include "ui/layout_metrics.h"
#include "ui/status_icons.h"
#include "ui/view_core.h"

namespace connviews {
namespace {

constexpr uint32_t kEntryBar = 507;
constexpr wnd::UINT kCmdOk = 116, kCmdCancel = 106;
constexpr int kKeyLimit = 64;  // the longest WPA passphrase in hex

}  // namespace

bool CNetworkKeyView::Create() {
    if (!CreateFrame() || !CreateMenuBar(Handle(), kEntryBar)) return false;
    const ui::CLayoutMetrics& m = ui::CViewCore::Instance()->metrics;
    const wnd::RECT& r = m.gridC[1];
    field = wnd::CreateWindowEx(
        0, u"EDIT", u"",
        wnd::WS_CHILD | wnd::WS_VISIBLE | wnd::WS_BORDER | wnd::WS_TABSTOP | wnd::ES_AUTOHSCROLL | wnd::ES_PASSWORD,
        r.left, r.top, r.right - r.left, r.bottom - r.top, Handle(), wnd::HMENU(uintptr_t(100)), nullptr, nullptr);
    if (!field) return false;
    wnd::SendMessage(field, wnd::EM_LIMITTEXT, kKeyLimit, 0);
    auto* header = new ui::CMCHeader();
    if (!header->CreateHeader(Handle(), m.header)) return false;
    header_ = header->Handle();
    return true;
}

void CNetworkKeyView::Ask(const std::string& ssid, IEnterNetworkKeyResult* result) {
    ssid_ = ssid;
    result_ = result;
    if (auto* header = dynamic_cast<ui::CMCHeader*>(wnd::WindowObject::FromHandle(header_)))
        header->SetText(AnsiToWide(ssid));
}

void CNetworkKeyView::OnShow(bool, bool) {
    // A key typed for an earlier network must not be offered for this one.
    wnd::SetWindowText(field, u"");
    wnd::SetFocus(field);
}

void CNetworkKeyView::Answer(const WString& key) {
    IEnterNetworkKeyResult* result = result_;
    result_ = nullptr;  // one answer per question
    // The view changes before the receiver is called, so a screen the receiver opens is not
    // replaced by the previous one.
    if (previousView) ui::CViewCore::Instance()->SetActiveView(previousView);
    if (result) result->OnNetworkKeyEntered(ssid_, key);
}

wnd::LRESULT CNetworkKeyView::HandleMessage(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) {
    if (msg == wnd::WM_COMMAND) {
        // OK on an empty field hands on an empty key, just as Cancel does.
        if (wnd::LOWORD(wParam) == kCmdOk)
            Answer(wnd::GetWindowText(field));
        else if (wnd::LOWORD(wParam) == kCmdCancel)
            Answer({});
        return 0;
    }
    return CBaseView::HandleMessage(msg, wParam, lParam);
}

}  // namespace connviews
