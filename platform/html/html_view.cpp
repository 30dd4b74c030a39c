// The HTML control's window, fetching and scrolling.
#include "platform/html/html_view.h"

#include "platform/base/log.h"
#include "platform/html/page_url.h"
#include "platform/http/client.h"
#include "platform/http/url.h"

namespace plat::html {

namespace {

constexpr wnd::UINT kFetched = wnd::WM_APP + 0x51;

// The styles every page starts from. Scripts, styles and the head are never shown.
constexpr const char* kMasterCss = R"(
html, address, blockquote, body, dd, div, dl, dt, fieldset, form, frame, frameset, h1, h2, h3, h4, h5, h6,
noframes, ol, p, ul, center, dir, hr, menu, pre { display: block; }
head, script, style, title, noscript, template { display: none; }
body { margin: 4px; color: black; }
h1 { font-size: 2em; margin: .67em 0; font-weight: bold; }
h2 { font-size: 1.5em; margin: .75em 0; font-weight: bold; }
h3 { font-size: 1.17em; margin: .83em 0; font-weight: bold; }
h4, h5, h6 { margin: 1em 0; font-weight: bold; }
p, blockquote, ul, ol, dl { margin: 1em 0; }
b, strong, th { font-weight: bold; }
i, em, cite, var, address { font-style: italic; }
u, ins { text-decoration: underline; }
a { color: #0000ee; text-decoration: underline; }
ul, ol { padding-left: 30px; }
ul { list-style-type: disc; }
ol { list-style-type: decimal; }
li { display: list-item; }
img { display: inline-block; }
br { display: block; }
hr { border-top: 1px solid gray; margin: 6px 0; }
pre, code, tt { white-space: pre; }
table { display: table; border-spacing: 2px; }
tr { display: table-row; }
td, th { display: table-cell; padding: 1px; }
thead { display: table-header-group; }
tbody { display: table-row-group; }
tfoot { display: table-footer-group; }
center { text-align: center; }
)";

}  // namespace

HtmlView::HtmlView(const HtmlLimits& limits) : limits_(limits) {
    context_.load_master_stylesheet(kMasterCss);
    container_ = std::make_unique<HtmlContainer>(
        [this](const std::string& url) { Queue(false, url); },
        [this](const std::string& url, const std::string& written) { OpenLink(url, written); });
    worker_ = std::thread([this] { Worker(); });
}

HtmlView::~HtmlView() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
        jobs_.clear();
    }
    client_.Cancel(UINT64_MAX);
    wake_.notify_all();
    worker_.join();
    document_.reset();
}

wnd::HWND HtmlView::Create(wnd::HWND parent, const wnd::RECT& rect, int id) {
    wnd::HWND hwnd = WindowObject::Create(kClassName, parent, rect, u"", wnd::WS_CHILD | wnd::WS_VISIBLE, 0, id,
                                          static_cast<wnd::HBRUSH>(wnd::GetStockObject(wnd::WHITE_BRUSH)));
    std::lock_guard<std::mutex> guard(lock_);
    target_ = hwnd;
    return hwnd;
}

void HtmlView::Worker() {
    plat::http::Client& client = client_;
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(lock_);
            wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
            if (stopping_) return;
            job = jobs_.front();
            jobs_.pop_front();
            if (job.page && job.ticket < cancelBelow_) continue;
        }
        Result result;
        result.page = job.page;
        result.url = job.url;
        plat::http::Url parts;
        if (plat::http::CrackUrl(job.url, parts)) {
            plat::http::Request request;
            request.secure = parts.secure;
            request.host = parts.host;
            request.port = parts.port;
            request.path = parts.path;
            request.connectTimeoutMs = request.sendTimeoutMs = request.receiveTimeoutMs = limits_.timeoutMs;
            request.caFile = limits_.caFile;
            request.maxBodyBytes = job.page ? limits_.maxPageBytes : limits_.maxImageBytes;
            plat::http::Response response = client.Perform(request, job.ticket);
            result.status = response.status;
            result.ok = response.error == plat::http::Error::None && response.status >= 200 && response.status < 300;
            if (result.ok) result.body.assign(response.body.begin(), response.body.end());
        }
        wnd::HWND target = nullptr;
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (stopping_) return;
            results_[job.ticket] = std::move(result);
            target = target_;
        }
        if (!target || !wnd::PostMessage(target, kFetched, static_cast<wnd::WPARAM>(job.ticket), 0)) {
            std::lock_guard<std::mutex> guard(lock_);
            results_.erase(job.ticket);
        }
    }
}

void HtmlView::Queue(bool page, const std::string& url) {
    uint64_t ticket;
    {
        std::lock_guard<std::mutex> guard(lock_);
        ticket = ++nextTicket_;
        jobs_.push_back({ticket, page, url});
    }
    if (page) pageTicket_ = ticket;
    wake_.notify_all();
}

bool HtmlView::Navigate(const std::string& url) {
    if (!IsWebUrl(url)) {
        if (events_) events_->NavigateError(url, 0);
        return false;
    }
    Stop();
    if (events_) events_->BeforeNavigate(url);
    url_ = url;
    Queue(true, url);
    return true;
}

void HtmlView::Stop() {
    if (!pageTicket_) return;
    // Ends the fetch under way (and any older one) at once.
    client_.Cancel(pageTicket_);
    std::lock_guard<std::mutex> guard(lock_);
    cancelBelow_ = pageTicket_ + 1;
    pageTicket_ = 0;
}

void HtmlView::OpenLink(const std::string& url, const std::string& written) {
    // Called while litehtml handles a click: the page is replaced later, when it has come.
    if (url.empty()) {
        if (events_) events_->NavigateError(written, 0);
        return;
    }
    Navigate(url);
}

void HtmlView::OnFetched(uint64_t ticket) {
    Result result;
    {
        std::lock_guard<std::mutex> guard(lock_);
        auto it = results_.find(ticket);
        if (it == results_.end()) return;
        result = std::move(it->second);
        results_.erase(it);
    }
    if (result.page) {
        if (ticket != pageTicket_) return;  // stopped or replaced
        pageTicket_ = 0;
        if (!result.ok) {
            if (events_) events_->NavigateError(result.url, result.status);
            return;
        }
        container_->SetBaseUrl(result.url);
        Show(result.body);
        if (events_) events_->DocumentComplete(result.url);
        return;
    }
    // An image: its size is read before anything is decoded, and over-large ones are refused.
    wnd::HBITMAP bitmap = nullptr;
    wnd::SIZE size{};
    if (result.ok && wnd::ReadImageSize(result.body.data(), result.body.size(), &size) && size.cx > 0 && size.cy > 0 &&
        size.cx <= limits_.maxImageSide && size.cy <= limits_.maxImageSide) {
        wnd::ImageLimits limits;
        limits.maxBytes = limits_.maxImageBytes;
        limits.maxSide = limits_.maxImageSide;
        bitmap = wnd::DecodeImage(result.body.data(), result.body.size(), limits);
    }
    container_->SetImage(result.url, bitmap);
    if (bitmap) Layout();
}

void HtmlView::WriteHtml(const std::string& html) {
    Stop();
    url_.clear();
    container_->SetBaseUrl(std::string());
    Show(html);
}

void HtmlView::Show(const std::string& html) {
    container_->ClearImages();
    scrollY_ = 0;
    document_.reset();
    refused_ = CheckMarkup(html, limits_.shape);
    if (refused_.empty()) {
        document_ = litehtml::document::createFromUTF8(html.c_str(), container_.get(), &context_);
        refused_ = CheckDocument(document_, limits_.shape);
    }
    if (!refused_.empty()) {
        // The page never reaches layout: a note stands in its place.
        plat::log::Write("html", "page refused: %s", refused_.c_str());
        document_.reset();
        container_->ClearImages();
        const std::string note = "<p>This page is not shown: " + refused_ + ".</p>";
        document_ = litehtml::document::createFromUTF8(note.c_str(), container_.get(), &context_);
    }
    Layout();
}

void HtmlView::Layout() {
    if (!hwnd_) return;
    wnd::RECT client{};
    wnd::GetClientRect(hwnd_, &client);
    container_->SetClientSize(client.right, client.bottom);
    if (document_) document_->render(std::max(1, static_cast<int>(client.right)));
    int maxScroll = std::max(0, DocumentHeight() - static_cast<int>(client.bottom));
    scrollY_ = std::min(scrollY_, maxScroll);
    wnd::InvalidateRect(hwnd_, nullptr, true);
}

int HtmlView::DocumentHeight() const { return document_ ? document_->height() : 0; }

bool HtmlView::ScrollPage(int direction) {
    if (!hwnd_) return false;
    wnd::RECT client{};
    wnd::GetClientRect(hwnd_, &client);
    int page = std::max(1, static_cast<int>(client.bottom) - 10);
    int maxScroll = std::max(0, DocumentHeight() - static_cast<int>(client.bottom));
    int next = std::clamp(scrollY_ + direction * page, 0, maxScroll);
    if (next == scrollY_) return false;
    scrollY_ = next;
    wnd::InvalidateRect(hwnd_, nullptr, true);
    return true;
}

void HtmlView::Paint() {
    wnd::PAINTSTRUCT ps;
    wnd::HDC dc = wnd::BeginPaint(hwnd_, &ps);
    if (document_) {
        wnd::RECT client{};
        wnd::GetClientRect(hwnd_, &client);
        litehtml::position clip(0, 0, client.right, client.bottom);
        container_->BeginDraw(dc);
        document_->draw(reinterpret_cast<litehtml::uint_ptr>(dc), 0, -scrollY_, &clip);
        container_->EndDraw();
    }
    wnd::EndPaint(hwnd_, &ps);
}

wnd::LRESULT HtmlView::HandleMessage(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) {
    switch (msg) {
    case kFetched:
        if (wParam) OnFetched(static_cast<uint64_t>(wParam));
        return 0;
    case wnd::WM_PAINT: Paint(); return 0;
    case wnd::WM_SIZE: Layout(); return 0;
    case wnd::WM_LBUTTONDOWN:
    case wnd::WM_LBUTTONUP: {
        if (!document_) return 0;
        int x = static_cast<short>(wnd::LOWORD(lParam));
        int y = static_cast<short>(wnd::HIWORD(lParam));
        litehtml::position::vector boxes;
        // The document may be replaced by a click on a link: keep it alive for the call.
        litehtml::document::ptr document = document_;
        if (msg == wnd::WM_LBUTTONDOWN)
            document->on_lbutton_down(x, y + scrollY_, x, y, boxes);
        else
            document->on_lbutton_up(x, y + scrollY_, x, y, boxes);
        return 0;
    }
    case wnd::WM_VSCROLL:
        if (wnd::LOWORD(wParam) == wnd::SB_PAGEDOWN || wnd::LOWORD(wParam) == wnd::SB_LINEDOWN) ScrollPage(1);
        if (wnd::LOWORD(wParam) == wnd::SB_PAGEUP || wnd::LOWORD(wParam) == wnd::SB_LINEUP) ScrollPage(-1);
        return 0;
    case wnd::WM_KEYDOWN:
        if (wParam == wnd::VK_DOWN) return ScrollPage(1) ? 1 : 0;
        if (wParam == wnd::VK_UP) return ScrollPage(-1) ? 1 : 0;
        return 0;
    case wnd::WM_DESTROY: {
        std::lock_guard<std::mutex> guard(lock_);
        results_.clear();
        target_ = nullptr;
        break;
    }
    default: break;
    }
    return DefaultHandle(msg, wParam, lParam);
}

}  // namespace plat::html
