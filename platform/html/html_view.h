#pragma once
// The HTML control: a child window (class "PIEHTML") that shows a page fetched over http(s), or
// HTML text handed to it, laid out by litehtml and drawn through the window system. Links open in
// the control; images are fetched and decoded within caps; pages never run scripts and never
// reach anything but http(s) addresses. Everything but the fetching runs on the GUI thread.
//
// Keys (WM_KEYDOWN to the window): Down and Right move the focus to the page's next link or form
// field, Up and Left to the one before; Up and Down scroll a page when there is none that way.
// Enter opens the focused link or sends the focused button's form. A text field of a form is an
// "EDIT" child window over its place in the page; a submit button a "BUTTON" child. The window
// keeps its scroll state for GetScrollInfo (SB_VERT, SB_HORZ: range 0 to the document's extent,
// page the client extent) and takes WM_VSCROLL and WM_HSCROLL by pages. A hidden child of class
// "MSPIE Status" holds the status text: the address of the focused link.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/html/html_container.h"
#include "platform/html/page_shape.h"
#include "platform/http/client.h"
#include "platform/ui/ui.h"

namespace plat::html {

class IHtmlEvents {
public:
    virtual void BeforeNavigate(const std::string& /*url*/) {}
    virtual void DocumentComplete(const std::string& /*url*/) {}
    // status: the HTTP status, or 0 when there was no answer (or the address is not http(s)).
    virtual void NavigateError(const std::string& /*url*/, int /*status*/) {}

protected:
    virtual ~IHtmlEvents() = default;
};

struct HtmlLimits {
    size_t maxPageBytes = 2u << 20;
    size_t maxImageBytes = 1u << 20;
    // False: the control has no status window (hosts then scroll the page with the arrow keys).
    bool statusWindow = true;
    int maxImageSide = 2048;
    uint32_t timeoutMs = 10000;
    ShapeLimits shape;   // pages beyond these are refused with a note in their place
    std::string caFile;  // trusted CA certificates for https; empty: the system's
};

class HtmlView : public wnd::WindowObject {
public:
    static constexpr const char16_t* kClassName = u"PIEHTML";
    static constexpr const char16_t* kStatusClassName = u"MSPIE Status";

    explicit HtmlView(const HtmlLimits& limits = {});
    ~HtmlView() override;

    wnd::HWND Create(wnd::HWND parent, const wnd::RECT& rect, int id);
    void SetEvents(IHtmlEvents* events) { events_ = events; }

    // Loads the page at the address; false (and a navigation error) for any address that is not
    // http(s).
    [[nodiscard]] bool Navigate(const std::string& url);
    // Shows HTML text (UTF-8) at once; relative addresses in it have no base.
    void WriteHtml(const std::string& html);
    // Ends the loading under way without a report.
    void Stop();

    // Scrolls by whole pages (+1 down, -1 up); false at the edge.
    bool ScrollPage(int direction);
    // The same sideways (+1 right, -1 left), for pages wider than the window.
    bool ScrollPageSideways(int direction);
    int ScrollY() const { return scrollY_; }
    int ScrollX() const { return scrollX_; }
    int DocumentWidth() const;
    // The focused link's address as written, or the focused field's name; empty when none.
    std::string FocusedName() const;
    // A form field's or button's window by the field's name; null when there is none.
    wnd::HWND FieldWindow(const std::string& name) const;
    wnd::HWND StatusWindow() const { return status_; }
    int DocumentHeight() const;
    const std::string& Url() const { return url_; }
    // Why the page last shown was refused ("it is nested too deeply"); empty when it showed.
    const std::string& Refused() const { return refused_; }

protected:
    wnd::LRESULT HandleMessage(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) override;

private:
    struct Job {
        uint64_t ticket;
        bool page;
        std::string url;
        bool post = false;
        std::string body;  // a form sent by POST
    };
    // A link or form control that the keys can focus, in document order.
    struct Focusable {
        enum Kind { Link, Field, Button } kind;
        litehtml::element::ptr element;
        wnd::HWND window = nullptr;  // fields and buttons
    };
    struct Result {
        bool page = false;
        std::string url;
        int status = 0;
        bool ok = false;
        std::string body;
    };

    void Worker();
    void Queue(bool page, const std::string& url, const std::string* postBody = nullptr);
    bool Load(const std::string& url, const std::string* postBody);
    void DropFocusables();
    void FindFocusables();
    void PlaceWindows();
    void UpdateScrollInfo();
    bool MoveFocus(int step, bool scrollAtEnd);
    void Focus(int index);
    void ScrollIntoView(const litehtml::element::ptr& element);
    bool Activate(int index);
    void Submit(const litehtml::element::ptr& button);
    wnd::LRESULT OnKeyDown(wnd::UINT vk);
    void OnFetched(uint64_t ticket);
    void Show(const std::string& html);
    void Layout();
    void Paint();
    void OpenLink(const std::string& url, const std::string& written);

    HtmlLimits limits_;
    IHtmlEvents* events_ = nullptr;
    std::unique_ptr<HtmlContainer> container_;
    litehtml::context context_;
    litehtml::document::ptr document_;
    std::string url_;
    std::string refused_;
    uint64_t pageTicket_ = 0;  // the page load under way; 0 when none
    int scrollY_ = 0;
    int scrollX_ = 0;
    std::vector<Focusable> focusables_;
    int focus_ = -1;  // index into focusables_; -1 when nothing is focused
    std::unique_ptr<wnd::WindowObject> statusObject_;
    wnd::HWND status_ = nullptr;

    std::mutex lock_;  // the queue, the results and the stop flag
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    std::map<uint64_t, Result> results_;
    uint64_t nextTicket_ = 0;
    uint64_t cancelBelow_ = 0;  // page loads with smaller tickets are dropped
    bool stopping_ = false;
    wnd::HWND target_ = nullptr;  // where results go; null once the window is gone
    plat::http::Client client_;   // used by the worker; cancelled from the GUI thread
    std::thread worker_;
};

}  // namespace plat::html
