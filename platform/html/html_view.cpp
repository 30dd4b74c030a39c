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

HtmlView::HtmlView(const HtmlLimits& limits) : m_limits(limits) {
    m_context.load_master_stylesheet(kMasterCss);
    m_container = std::make_unique<HtmlContainer>(
        [this](const std::string& url) { Queue(false, url); },
        [this](const std::string& url, const std::string& written) { OpenLink(url, written); });
    m_worker = std::thread([this] { Worker(); });
}

HtmlView::~HtmlView() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stopping = true;
        m_jobs.clear();
    }
    m_client.Cancel(UINT64_MAX);
    m_wake.notify_all();
    m_worker.join();
    m_document.reset();
}

wnd::HWND HtmlView::Create(wnd::HWND parent, const wnd::RECT& rect, int id) {
    wnd::HWND hwnd = WindowObject::Create(kClassName, parent, rect, u"", wnd::WS_CHILD | wnd::WS_VISIBLE, 0, id,
                                          static_cast<wnd::HBRUSH>(wnd::GetStockObject(wnd::WHITE_BRUSH)));
    std::lock_guard<std::mutex> guard(m_lock);
    m_target = hwnd;
    return hwnd;
}

void HtmlView::Worker() {
    plat::http::Client& client = m_client;
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            m_wake.wait(lock, [&] { return m_stopping || !m_jobs.empty(); });
            if (m_stopping) return;
            job = m_jobs.front();
            m_jobs.pop_front();
            if (job.page && job.ticket < m_cancelBelow) continue;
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
            request.connectTimeoutMs = request.sendTimeoutMs = request.receiveTimeoutMs = m_limits.timeoutMs;
            request.caFile = m_limits.caFile;
            request.maxBodyBytes = job.page ? m_limits.maxPageBytes : m_limits.maxImageBytes;
            plat::http::Response response = client.Perform(request, job.ticket);
            result.status = response.status;
            result.ok = response.error == plat::http::Error::None && response.status >= 200 && response.status < 300;
            if (result.ok) result.body.assign(response.body.begin(), response.body.end());
        }
        wnd::HWND target = nullptr;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_stopping) return;
            m_results[job.ticket] = std::move(result);
            target = m_target;
        }
        if (!target || !wnd::PostMessage(target, kFetched, static_cast<wnd::WPARAM>(job.ticket), 0)) {
            std::lock_guard<std::mutex> guard(m_lock);
            m_results.erase(job.ticket);
        }
    }
}

void HtmlView::Queue(bool page, const std::string& url) {
    uint64_t ticket;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        ticket = ++m_nextTicket;
        m_jobs.push_back({ticket, page, url});
    }
    if (page) m_pageTicket = ticket;
    m_wake.notify_all();
}

bool HtmlView::Navigate(const std::string& url) {
    if (!IsWebUrl(url)) {
        if (m_events) m_events->NavigateError(url, 0);
        return false;
    }
    Stop();
    if (m_events) m_events->BeforeNavigate(url);
    m_url = url;
    Queue(true, url);
    return true;
}

void HtmlView::Stop() {
    if (!m_pageTicket) return;
    // Ends the fetch under way (and any older one) at once.
    m_client.Cancel(m_pageTicket);
    std::lock_guard<std::mutex> guard(m_lock);
    m_cancelBelow = m_pageTicket + 1;
    m_pageTicket = 0;
}

void HtmlView::OpenLink(const std::string& url, const std::string& written) {
    // Called while litehtml handles a click: the page is replaced later, when it has come.
    if (url.empty()) {
        if (m_events) m_events->NavigateError(written, 0);
        return;
    }
    (void)Navigate(url);  // a refused address has already raised the navigation error
}

void HtmlView::OnFetched(uint64_t ticket) {
    Result result;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto it = m_results.find(ticket);
        if (it == m_results.end()) return;
        result = std::move(it->second);
        m_results.erase(it);
    }
    if (result.page) {
        if (ticket != m_pageTicket) return;  // stopped or replaced
        m_pageTicket = 0;
        if (!result.ok) {
            if (m_events) m_events->NavigateError(result.url, result.status);
            return;
        }
        m_container->SetBaseUrl(result.url);
        Show(result.body);
        if (m_events) m_events->DocumentComplete(result.url);
        return;
    }
    // An image: its size is read before anything is decoded, and over-large ones are refused.
    wnd::HBITMAP bitmap = nullptr;
    wnd::SIZE size{};
    if (result.ok && wnd::ReadImageSize(result.body.data(), result.body.size(), &size) && size.cx > 0 && size.cy > 0 &&
        size.cx <= m_limits.maxImageSide && size.cy <= m_limits.maxImageSide) {
        wnd::ImageLimits limits;
        limits.maxBytes = m_limits.maxImageBytes;
        limits.maxSide = m_limits.maxImageSide;
        bitmap = wnd::DecodeImage(result.body.data(), result.body.size(), limits);
    }
    m_container->SetImage(result.url, bitmap);
    if (bitmap) Layout();
}

void HtmlView::WriteHtml(const std::string& html) {
    Stop();
    m_url.clear();
    m_container->SetBaseUrl(std::string());
    Show(html);
}

void HtmlView::Show(const std::string& html) {
    m_container->ClearImages();
    m_scrollY = 0;
    m_document.reset();
    m_refused = CheckMarkup(html, m_limits.shape);
    if (m_refused.empty()) {
        m_document = litehtml::document::createFromUTF8(html.c_str(), m_container.get(), &m_context);
        m_refused = CheckDocument(m_document, m_limits.shape);
    }
    if (!m_refused.empty()) {
        // The page never reaches layout: a note stands in its place.
        plat::log::Write("html", "page refused: %s", m_refused.c_str());
        m_document.reset();
        m_container->ClearImages();
        const std::string note = "<p>This page is not shown: " + m_refused + ".</p>";
        m_document = litehtml::document::createFromUTF8(note.c_str(), m_container.get(), &m_context);
    }
    Layout();
}

void HtmlView::Layout() {
    if (!hwnd_) return;
    wnd::RECT client{};
    wnd::GetClientRect(hwnd_, &client);
    m_container->SetClientSize(client.right, client.bottom);
    if (m_document) m_document->render(std::max(1, static_cast<int>(client.right)));
    int maxScroll = std::max(0, DocumentHeight() - static_cast<int>(client.bottom));
    m_scrollY = std::min(m_scrollY, maxScroll);
    wnd::InvalidateRect(hwnd_, nullptr, true);
}

int HtmlView::DocumentHeight() const { return m_document ? m_document->height() : 0; }

bool HtmlView::ScrollPage(int direction) {
    if (!hwnd_) return false;
    wnd::RECT client{};
    wnd::GetClientRect(hwnd_, &client);
    int page = std::max(1, static_cast<int>(client.bottom) - 10);
    int maxScroll = std::max(0, DocumentHeight() - static_cast<int>(client.bottom));
    int next = std::clamp(m_scrollY + direction * page, 0, maxScroll);
    if (next == m_scrollY) return false;
    m_scrollY = next;
    wnd::InvalidateRect(hwnd_, nullptr, true);
    return true;
}

void HtmlView::Paint() {
    wnd::PAINTSTRUCT ps;
    wnd::HDC dc = wnd::BeginPaint(hwnd_, &ps);
    if (m_document) {
        wnd::RECT client{};
        wnd::GetClientRect(hwnd_, &client);
        litehtml::position clip(0, 0, client.right, client.bottom);
        m_container->BeginDraw(dc);
        m_document->draw(reinterpret_cast<litehtml::uint_ptr>(dc), 0, -m_scrollY, &clip);
        m_container->EndDraw();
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
        if (!m_document) return 0;
        int x = static_cast<short>(wnd::LOWORD(lParam));
        int y = static_cast<short>(wnd::HIWORD(lParam));
        litehtml::position::vector boxes;
        // The document may be replaced by a click on a link: keep it alive for the call.
        litehtml::document::ptr document = m_document;
        if (msg == wnd::WM_LBUTTONDOWN)
            document->on_lbutton_down(x, y + m_scrollY, x, y, boxes);
        else
            document->on_lbutton_up(x, y + m_scrollY, x, y, boxes);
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
        std::lock_guard<std::mutex> guard(m_lock);
        m_results.clear();
        m_target = nullptr;
        break;
    }
    default: break;
    }
    return DefaultHandle(msg, wParam, lParam);
}

}  // namespace plat::html
