#include "addons/controls/browser_control.h"

#include "platform/text/utf.h"
#include "platform/ui/menu.h"

namespace {
constexpr const char16_t* kHostClass = u"AtlAxWin80";
constexpr wnd::DWORD kHostStyle = 0x1E810000;

class HostFrame : public wnd::WindowObject {};
}  // namespace

// The HTML window: reports taps to the host's view manager before handling them itself.
class CMCBrowserControl::HtmlWindow : public plat::html::HtmlView {
public:
    HtmlWindow(CMCBrowserControl* owner, const plat::html::HtmlLimits& limits) : HtmlView(limits), owner_(owner) {}
    void Detach() { owner_ = nullptr; }

protected:
    wnd::LRESULT HandleMessage(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) override {
        IMediaChannelEventHandler* handler = owner_ && owner_->host ? owner_->host->GetEventHandler() : nullptr;
        if (handler && msg == wnd::WM_LBUTTONDOWN) {
            const uint16_t channel = uint16_t(owner_->channel);
            const WString name = owner_->Name();
            wnd::SHRGINFO info;
            info.hwndClient = hwnd_;
            info.ptDown = wnd::POINT{wnd::GET_X_LPARAM(lParam), wnd::GET_Y_LPARAM(lParam)};
            info.dwFlags = wnd::SHRG_RETURNCMD;
            if (wnd::SHRecognizeGesture(&info) == wnd::GN_CONTEXTMENU)
                handler->ShowControlMenuFor(channel, name);
            else
                handler->ActivateControl(channel, name);
        } else if (handler && msg == wnd::WM_LBUTTONDBLCLK) {
            handler->ShowControlMenuFor(uint16_t(owner_->channel), owner_->Name());
        }
        return HtmlView::HandleMessage(msg, wParam, lParam);
    }
    void OnFinalMessage(wnd::HWND) override {
        if (owner_) owner_->html_ = nullptr, owner_->htmlWindow = nullptr;
        delete this;
    }

private:
    CMCBrowserControl* owner_;
};

plat::html::HtmlLimits& CMCBrowserControl::Limits() {
    static plat::html::HtmlLimits limits;
    return limits;
}

CMCBrowserControl::CMCBrowserControl(const TCreationParameters& parameters) : CMediaBaseControl(parameters) {}

CMCBrowserControl::~CMCBrowserControl() {
    if (created) DestroyBrowser();
}

WString CMCBrowserControl::NavigationAddress(WStringView url) {
    const size_t at = url.find(u"http://");
    if (at == WStringView::npos || at >= 7) return u"http://" + WString(url);
    return WString(url);
}

bool CMCBrowserControl::CreateBrowser() {
    const wnd::HWND parent = host ? host->GetHostWindow() : nullptr;
    if (!parent) return false;
    host_ = std::make_unique<HostFrame>();
    hostWindow = host_->Create(kHostClass, parent, wnd::RECT{x, y, x + width, y + height}, u"", kHostStyle, 0, kHostId);
    if (!hostWindow) {
        host_.reset();
        return false;
    }
    wnd::RECT inner;
    wnd::GetClientRect(hostWindow, &inner);
    html_ = new HtmlWindow(this, Limits());
    htmlWindow = html_->Create(hostWindow, inner, 0);
    if (!htmlWindow) {
        delete html_;
        html_ = nullptr;
        wnd::DestroyWindow(hostWindow);
        hostWindow = nullptr;
        host_.reset();
        return false;
    }
    html_->SetEvents(this);
    arrowScroll = true;  // this HTML control shows no status window
    wnd::SetWindowPos(hostWindow, wnd::HWND_TOP, 0, 0, 0, 0, wnd::SWP_NOMOVE | wnd::SWP_NOSIZE);
    return true;
}

void CMCBrowserControl::Create() {
    if (created || model->type != kControlBrowser) return;
    if (!CreateBrowser()) return;
    created = true;
    LoadContent();
}

void CMCBrowserControl::Reload() {
    if (created) LoadContent();
}

void CMCBrowserControl::LoadContent() {
    if (!html_) return;
    html_->Stop();
    auto* browser = static_cast<MediaChannelControlBrowser*>(model);
    if (browser->flag) {
        const WString url = ResolveText(browser->parameters[0]);
        // A refused address raises the navigation error itself.
        if (!url.empty()) (void)html_->Navigate(plat::Utf16ToUtf8(NavigationAddress(url)));
        return;
    }
    ResolveText(browser->parameters[1]);
    const WString text = ResolveText(browser->parameters[0]);
    wnd::EnableWindow(hostWindow, true);
    html_->WriteHtml(plat::Utf16ToUtf8(text));
}

void CMCBrowserControl::DestroyBrowser() {
    if (html_) {
        html_->Stop();
        html_->SetEvents(nullptr);
        html_->Detach();
        html_ = nullptr;  // freed with its window
    }
    if (hostWindow && wnd::IsWindow(hostWindow)) wnd::DestroyWindow(hostWindow);
    hostWindow = nullptr;
    htmlWindow = nullptr;
    host_.reset();
}

void CMCBrowserControl::Scroll(int dy) {
    if (created && hostWindow) wnd::MoveWindow(hostWindow, x, y + dy, width, height, true);
}

void CMCBrowserControl::Reparent() {
    if (hostWindow && host) wnd::SetParent(hostWindow, host->GetHostWindow());
}

void CMCBrowserControl::SetFocus(bool on) {
    if (on && created && htmlWindow && wnd::IsWindowVisible(htmlWindow)) wnd::SetFocus(htmlWindow);
}

bool CMCBrowserControl::HandleKey(wnd::UINT vk) {
    if (!created || !html_) return false;
    if (vk == wnd::VK_DOWN) return html_->ScrollPage(1);
    if (vk == wnd::VK_UP) return html_->ScrollPage(-1);
    return false;  // pages are never wider than the control
}

void CMCBrowserControl::Hide() {
    if (!created) return;
    created = false;
    DestroyBrowser();
    if (host && host->GetEventHandler()) host->GetEventHandler()->SetControlVisible(uint16_t(channel), Name(), false);
}

void CMCBrowserControl::GetCommands(MediaChannelCommandList& out) {
    if (const MediaChannelCommandList* commands = model->GetCommands())
        for (MediaChannelCommand* c : *commands)
            if (c) out.push_back(c);
}

void CMCBrowserControl::BeforeNavigate(const std::string&) {
    if (hostWindow) wnd::EnableWindow(hostWindow, false);
}

void CMCBrowserControl::DocumentComplete(const std::string&) {
    if (hostWindow) wnd::EnableWindow(hostWindow, true);
}

void CMCBrowserControl::NavigateError(const std::string&, int) {
    if (html_) html_->Stop();
}
