/*
 * Shows a web page or supplied HTML text in two nested windows: an outer frame placed by the
 * control's rectangle, and the HTML window inside it. Create builds both and loads the content;
 * Hide destroys both, so showing the control again loads the content anew. Navigation events come
 * back to the control, which disables the frame while a page loads. The HTML object is freed by
 * its own window's last message, so teardown has to cut its links to the control before the window
 * goes.
 */
#include "addons/controls/browser_control.h"

#include "foundation/strings.h"
#include "platform/text/utf.h"
#include "platform/ui/menu.h"

namespace {
constexpr const char16_t* kHostClass = u"AtlAxWin80";
constexpr wnd::DWORD kHostStyle = 0x1E810000;

class HostFrame : public wnd::WindowObject {};

// Edit fields, whose caret keeps the arrow keys until it reaches the field's edge.
bool IsEditField(wnd::HWND hwnd) {
    const WString name = wnd::GetClassName(hwnd).substr(0, 32);
    for (const char16_t* edit : {u"EDIT", u"ATL:EDIT", u"ATL:sbedit"})
        if (EqualsNoCase(name, edit)) return true;
    return false;
}
}  // namespace

// The HTML window: reports taps to the host's view manager before handling them itself.
class CMCBrowserControl::HtmlWindow : public plat::html::HtmlView {
public:
    HtmlWindow(CMCBrowserControl* owner, const plat::html::HtmlLimits& limits) : HtmlView(limits), owner_(owner) {}
    // Cuts the link to the control, whose life may end before the window's. The message handlers
    // test owner_ for this reason.
    void Detach() { owner_ = nullptr; }

protected:
    wnd::LRESULT HandleMessage(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) override {
        IMediaChannelEventHandler* handler = owner_ && owner_->host ? owner_->host->GetEventHandler() : nullptr;
        if (handler && msg == wnd::WM_LBUTTONDOWN) {
            // Channel and name are copied first, so nothing after the gesture wait reads owner_
            // for them.
            const uint16_t channel = uint16_t(owner_->channel);
            const WString name = owner_->Name();
            wnd::SHRGINFO info;
            info.hwndClient = hwnd_;
            info.ptDown = wnd::POINT{wnd::GET_X_LPARAM(lParam), wnd::GET_Y_LPARAM(lParam)};
            info.dwFlags = wnd::SHRG_RETURNCMD;
            // Tap-and-hold opens the control's menu, while a plain tap makes the control active.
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
        // If the window goes on its own, the control's pointers are cleared here. After
        // DestroyBrowser owner_ is already null and only the object is freed.
        if (owner_) owner_->html_ = nullptr, owner_->htmlWindow = nullptr;
        delete this;
    }

private:
    CMCBrowserControl* owner_;
};

plat::html::HtmlLimits& CMCBrowserControl::Limits() {
    // One set shared by all browser controls and handed to each HTML window when it is made.
    static plat::html::HtmlLimits limits;
    return limits;
}

CMCBrowserControl::CMCBrowserControl(const TCreationParameters& parameters) : CMediaBaseControl(parameters) {}

CMCBrowserControl::~CMCBrowserControl() {
    // Calls DestroyBrowser and not Hide, so no visibility change is reported for a control that is
    // going away.
    if (created) DestroyBrowser();
}

WString CMCBrowserControl::NavigationAddress(WStringView url) {
    const size_t at = url.find(u"http://");
    // A match starting at index 0 to 6 leaves the address unchanged, so one leading space does no
    // harm. A later match, such as one inside a query, does not count and the prefix is added.
    if (at == WStringView::npos || at >= 7) return u"http://" + WString(url);
    return WString(url);
}

// On failure each step undoes the ones before it, so false means that no window and no HTML object
// remain and Create can be tried again.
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
        // Without a window no final message will come, so this is the one place where the object
        // is deleted by hand.
        delete html_;
        html_ = nullptr;
        wnd::DestroyWindow(hostWindow);
        hostWindow = nullptr;
        host_.reset();
        return false;
    }
    html_->SetEvents(this);
    // The search has a second use: it clears arrowScroll when it meets a status window, which
    // decides how HandleKey treats the arrows.
    if (FindHtmlWindow(hostWindow) != htmlWindow) {
        DestroyBrowser();
        return false;
    }
    wnd::SetWindowPos(hostWindow, wnd::HWND_TOP, 0, 0, 0, 0, wnd::SWP_NOMOVE | wnd::SWP_NOSIZE);
    return true;
}

// Walks the whole tree without stopping at the first match, so a status window placed later is
// still noticed. The last match wins, and one found deeper replaces its parent.
wnd::HWND CMCBrowserControl::FindHtmlWindow(wnd::HWND parent) {
    wnd::HWND found = nullptr;
    for (wnd::HWND child = wnd::GetWindow(parent, wnd::GW_CHILD); child;
         child = wnd::GetWindow(child, wnd::GW_HWNDNEXT)) {
        const WString name = wnd::GetClassName(child);
        if (name == plat::html::HtmlView::kStatusClassName) {
            arrowScroll = false;
            continue;
        }
        if (name == plat::html::HtmlView::kClassName) found = child;
        if (wnd::HWND inner = FindHtmlWindow(child)) found = inner;
    }
    return found;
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
    // The flag decides what parameters[0] means: the page's address when set, the HTML text itself
    // when clear.
    if (browser->flag) {
        const WString url = ResolveText(browser->parameters[0]);
        // A refused address raises the navigation error itself.
        if (!url.empty()) (void)html_->Navigate(plat::Utf16ToUtf8(NavigationAddress(url)));
        return;
    }
    ResolveText(browser->parameters[1]);
    const WString text = ResolveText(browser->parameters[0]);
    // A navigation stopped above may have left the frame disabled by BeforeNavigate, so it is
    // enabled before the text is written.
    wnd::EnableWindow(hostWindow, true);
    html_->WriteHtml(plat::Utf16ToUtf8(text));
}

void CMCBrowserControl::DestroyBrowser() {
    if (html_) {
        // Loading, events and the owner link end before the window is destroyed, so nothing calls
        // back into the control during teardown.
        html_->Stop();
        html_->SetEvents(nullptr);
        html_->Detach();
        html_ = nullptr;  // freed with its window
    }
    // The window may already be gone, for instance with its parent, so the handle is tested first.
    if (hostWindow && wnd::IsWindow(hostWindow)) wnd::DestroyWindow(hostWindow);
    hostWindow = nullptr;
    htmlWindow = nullptr;
    host_.reset();
}

void CMCBrowserControl::Scroll(int dy) {
    // dy counts from the laid-out y and does not add up over calls: with y 40, -15 puts the frame
    // at 25 and 0 puts it back at 40.
    if (created && hostWindow) wnd::MoveWindow(hostWindow, x, y + dy, width, height, true);
}

void CMCBrowserControl::Reparent() {
    if (hostWindow && host) wnd::SetParent(hostWindow, host->GetHostWindow());
}

void CMCBrowserControl::SetFocus(bool on) {
    // Only taking focus is handled; a call with false changes nothing.
    if (on && created && htmlWindow && wnd::IsWindowVisible(htmlWindow)) wnd::SetFocus(htmlWindow);
}

// Returns false when the page has no such scroll bar or is already at its end, which leaves the
// key to the caller.
bool CMCBrowserControl::ScrollKey(wnd::UINT vk) {
    const bool sideways = vk == wnd::VK_LEFT || vk == wnd::VK_RIGHT;
    if (!sideways && vk != wnd::VK_UP && vk != wnd::VK_DOWN) return false;
    const bool back = vk == wnd::VK_LEFT || vk == wnd::VK_UP;
    wnd::SCROLLINFO info;
    info.fMask = wnd::SIF_ALL;
    if (!wnd::GetScrollInfo(htmlWindow, sideways ? wnd::SB_HORZ : wnd::SB_VERT, &info)) return false;
    // With range 0 to 300 and page 100, position 200 is the end: 200 + 100 reaches 300, so down is
    // refused, while up still scrolls.
    if (back ? info.nPos <= info.nMin : info.nPos + int(info.nPage) >= info.nMax) return false;
    // SB_PAGELEFT and SB_PAGERIGHT have the values of SB_PAGEUP and SB_PAGEDOWN.
    wnd::SendMessage(htmlWindow, sideways ? wnd::WM_HSCROLL : wnd::WM_VSCROLL, back ? wnd::SB_PAGEUP : wnd::SB_PAGEDOWN,
                     0);
    return true;
}

bool CMCBrowserControl::HandleKey(wnd::UINT vk) {
    // Reset for each key, so KeyLeftToFocus speaks only of the latest one.
    keyToFocus_ = false;
    if (!created || !htmlWindow) return false;
    if (arrowScroll) return ScrollKey(vk);
    const wnd::HWND focus = wnd::GetFocus();
    if (focus && IsEditField(focus) && wnd::GetParent(focus) == htmlWindow) {
        // A field of the page's form keeps the key, unless it is an arrow that points out of it
        // from the caret at the field's edge.
        wnd::DWORD start = 0, end = 0;
        wnd::SendMessage(focus, wnd::EM_GETSEL, reinterpret_cast<wnd::WPARAM>(&start),
                         reinterpret_cast<wnd::LPARAM>(&end));
        const wnd::DWORD length = wnd::DWORD(wnd::GetWindowTextLength(focus));
        // In a field of 5 characters, right leaves with the caret at 5 but not with 2 to 5
        // selected. In an empty field all four arrows leave. Other keys stay in the field.
        const bool leaves = ((vk == wnd::VK_LEFT || vk == wnd::VK_UP) && start == 0 && end == 0) ||
                            ((vk == wnd::VK_RIGHT || vk == wnd::VK_DOWN) && start == length && start == end);
        if (!leaves) {
            keyToFocus_ = true;
            return false;
        }
        // Focus goes to the page first, so that the field does not keep it while the page moves
        // on.
        wnd::SetFocus(htmlWindow);
    }
    // Sent and not posted, because the page's answer is needed: nonzero means it used the key.
    return wnd::SendMessage(htmlWindow, wnd::WM_KEYDOWN, vk, 0) != 0;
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
