#pragma once
// An HTML area of an add-on: a page at an address, or HTML text the add-on supplies. Taps report to
// the control host. The arrow keys scroll the page when the HTML control has no status window;
// otherwise they go to the page, which moves among its links and form fields, and a field keeps
// them until the caret is at its edge.
#include <memory>
#include <string>

#include "addons/controls/base_control.h"
#include "platform/html/html_view.h"

class CMCBrowserControl : public CMediaBaseControl, private plat::html::IHtmlEvents {
public:
    static constexpr int kHostId = 22;
    explicit CMCBrowserControl(const TCreationParameters& parameters);
    ~CMCBrowserControl() override;

    void AssignModel(const MediaChannelControl&) override {}
    void Scroll(int dy) override;
    void Reparent() override;
    void SetFocus(bool on) override;
    bool HandleKey(wnd::UINT vk) override;
    bool KeyLeftToFocus() const override { return keyToFocus_; }
    bool CanBeActive() override { return created && enabled; }
    void Hide() override;
    void GetCommands(MediaChannelCommandList& out) override;
    void Create() override;
    void Destroy() override { delete this; }

    // Shows the model's content again, after the add-on changed it; nothing while not created.
    void Reload();

    // "http://" in front of an address that does not begin with it.
    static WString NavigationAddress(WStringView url);

    // For tests against a TLS server of their own.
    static plat::html::HtmlLimits& Limits();

    wnd::HWND hostWindow = nullptr;
    wnd::HWND htmlWindow = nullptr;
    bool arrowScroll = true;

private:
    class HtmlWindow;
    [[nodiscard]] bool CreateBrowser();
    // The HTML window under the host window; clears arrowScroll when there is a status window.
    wnd::HWND FindHtmlWindow(wnd::HWND parent);
    bool ScrollKey(wnd::UINT vk);
    void LoadContent();
    void DestroyBrowser();
    void BeforeNavigate(const std::string&) override;
    void DocumentComplete(const std::string&) override;
    void NavigateError(const std::string&, int) override;

    std::unique_ptr<wnd::WindowObject> host_;
    HtmlWindow* html_ = nullptr;  // its window owns it
    bool keyToFocus_ = false;
};
