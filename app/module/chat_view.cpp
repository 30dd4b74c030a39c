#include "app/module/chat_view.h"

#include "app/common_storage.h"
#include "app/device_utils.h"
#include "app/module/velmo_module.h"
#include "app/settings.h"
#include "foundation/date_time.h"
#include "platform/ui/controls.h"
#include "ui/resource_manager.h"

namespace {

constexpr int kLineHeight = 22;
constexpr size_t kSenderChars = 16;
constexpr uint32_t kTextSend = 650;
constexpr uint32_t kTextBack = 647;

}  // namespace

bool CChatView::CreateView() {
    if (!CreateFrame(title_)) return false;
    wnd::RECT client;
    wnd::GetClientRect(hwnd_, &client);
    const auto child = [&](const char16_t* cls, wnd::DWORD style, int left, int top, int width, int height, int id) {
        return wnd::CreateWindowEx(0, cls, u"", wnd::WS_CHILD | wnd::WS_VISIBLE | style, left, top, width, height,
                                   hwnd_, reinterpret_cast<wnd::HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
    };
    const int bottom = client.bottom - 4;
    const int half = client.right / 2;
    child(u"STATIC", 0, 4, 2, client.right - 8, kLineHeight - 4, kHeader);
    child(u"EDIT", wnd::WS_BORDER | wnd::ES_MULTILINE | wnd::ES_READONLY | wnd::ES_AUTOVSCROLL, 4, kLineHeight,
          client.right - 8, bottom - 3 * kLineHeight - kLineHeight, kHistory);
    child(u"EDIT", wnd::WS_BORDER | wnd::ES_AUTOHSCROLL, 4, bottom - 2 * kLineHeight - 4, client.right - 8, kLineHeight,
          kInput);
    child(u"BUTTON", 0, 8, bottom - kLineHeight, half - 12, kLineHeight, kSendButton);
    child(u"BUTTON", 0, half + 4, bottom - kLineHeight, half - 12, kLineHeight, kBackButton);
    wnd::SetDlgItemText(hwnd_, kSendButton, module_.Skin()->GetString(kTextSend, true));
    wnd::SetDlgItemText(hwnd_, kBackButton, module_.Skin()->GetString(kTextBack, true));
    wnd::SendDlgItemMessage(hwnd_, kInput, wnd::EM_LIMITTEXT, kMaxInput, 0);
    UpdateHeader();
    wnd::ShowWindow(hwnd_, wnd::SW_HIDE);
    return true;
}

void CChatView::SetOnline(bool online) {
    online_ = online;
    if (const wnd::HWND send = wnd::GetDlgItem(hwnd_, kSendButton)) wnd::EnableWindow(send, online);
}

void CChatView::OnShow(bool online, bool) {
    SetOnline(online);
    if (CCommonStorage* storage = module_.Storage()) {
        CScopedLock lock(storage->chatLock);
        if (ChatSessionRecord* session = storage->FindChatSessionByView(this)) session->read = true;
    }
    wnd::SetFocus(wnd::GetDlgItem(hwnd_, kInput));
}

void CChatView::AppendIncomingMessage(WStringView text) {
    const std::string time = CDateTime::Now().ToShortTimeString();
    lastIncomingTime_.assign(time.begin(), time.end());
    if (!text.empty() && text.back() == u'\n') text.remove_suffix(1);
    if (!text.empty()) AppendLine(TruncateWithEllipsis(title_, kSenderChars), text);
    UpdateHeader();
}

void CChatView::SetPeerTyping(bool typing) {
    peerTyping_ = typing;
    UpdateHeader();
}

WString CChatView::HistoryText() const { return wnd::GetDlgItemText(hwnd_, kHistory); }

WString CChatView::HeaderText() const { return wnd::GetDlgItemText(hwnd_, kHeader); }

void CChatView::UpdateHeader() {
    WString header = title_;
    if (peerTyping_) header += u" ...";
    if (!lastIncomingTime_.empty()) header += u" " + lastIncomingTime_;
    wnd::SetDlgItemText(hwnd_, kHeader, header);
}

void CChatView::AppendLine(WStringView sender, WStringView text) {
    WString history = HistoryText();
    history += sender;
    history += u": ";
    history += text;
    history += u"\r\n";
    wnd::SetDlgItemText(hwnd_, kHistory, history);
    const wnd::HWND edit = wnd::GetDlgItem(hwnd_, kHistory);
    wnd::SendMessage(edit, wnd::EM_SETSEL, history.size(), history.size());
    wnd::SendMessage(edit, wnd::EM_SCROLLCARET);
}

void CChatView::Send() {
    const WString text = wnd::GetDlgItemText(hwnd_, kInput);
    if (text.empty() || !online_) return;
    CCommonStorage* storage = module_.Storage();
    IMessagingEngine* engine = module_.Engine();
    if (!storage || !engine) return;
    int kind = 0;
    WString peer;
    {
        CScopedLock lock(storage->chatLock);
        const ChatSessionRecord* session = storage->FindChatSessionByView(this);
        if (!session) return;
        kind = session->serviceKind;
        peer = session->peerId;
    }
    engine->SendChat(kind, peer, text);
    wnd::SetDlgItemText(hwnd_, kInput, u"");
    const CSettings* settings = module_.Settings();
    const WString& self = settings->nick.empty() ? settings->userId : settings->nick;
    AppendLine(TruncateWithEllipsis(self, kSenderChars), text);
}

wnd::LRESULT CChatView::HandleMessage(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) {
    if (msg == wnd::WM_COMMAND && (wParam >> 16) == wnd::BN_CLICKED) {
        switch (wParam & 0xFFFF) {
        case kSendButton: Send(); return 0;
        case kBackButton: module_.ShowContactsView(); return 0;
        default: break;
        }
    }
    return CBaseView::HandleMessage(msg, wParam, lParam);
}
