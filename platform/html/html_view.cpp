// The HTML control's window, fetching and scrolling.
#include "platform/html/html_view.h"

#include <algorithm>
#include <cctype>

#include "platform/base/log.h"
#include "platform/html/page_url.h"
#include "platform/http/client.h"
#include "platform/http/url.h"
#include "platform/text/utf.h"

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
input { display: inline-block; width: 120px; height: 20px; margin: 1px; }
input[type="submit"] { width: 70px; height: 22px; }
input[type="hidden"] { display: none; }
)";

// A page's form controls beyond this many get no window (and cannot be focused).
constexpr size_t kMaxFieldWindows = 256;
constexpr wnd::DWORD kFieldStyle = wnd::WS_CHILD | wnd::WS_VISIBLE | wnd::WS_BORDER | wnd::ES_AUTOHSCROLL;
constexpr wnd::DWORD kButtonStyle = wnd::WS_CHILD | wnd::WS_VISIBLE | wnd::BS_PUSHBUTTON;

std::string Lower(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string TagOf(const litehtml::element::ptr& element) {
    const char* tag = element->get_tagName();
    return tag ? Lower(tag) : std::string();
}

std::string AttrOf(const litehtml::element::ptr& element, const char* name) {
    const char* value = element->get_attr(name);
    return value ? value : std::string();
}

// An input's kind as a form control: "text" (also password and no type), "submit", "hidden", or
// empty for kinds the control does not show.
std::string InputKind(const litehtml::element::ptr& element) {
    const std::string type = Lower(AttrOf(element, "type"));
    if (type.empty() || type == "text" || type == "password") return "text";
    if (type == "submit" || type == "hidden") return type;
    return std::string();
}

// Every element under root (root included) in document order, without recursion.
template <typename Visit>
void Walk(const litehtml::element::ptr& root, Visit visit) {
    std::vector<litehtml::element::ptr> stack{root};
    while (!stack.empty()) {
        litehtml::element::ptr element = stack.back();
        stack.pop_back();
        if (!element) continue;
        visit(element);
        for (int i = int(element->get_children_count()) - 1; i >= 0; --i) stack.push_back(element->get_child(i));
    }
}

// application/x-www-form-urlencoded.
std::string FormEncode(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '*') {
            out += char(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Where an element is drawn in the document. Inline elements (links in running text) have no box
// of their own: their first child that has one stands for them.
litehtml::position BoxOf(const litehtml::element::ptr& element) {
    litehtml::position box = element->get_placement();
    if (box.width > 0 && box.height > 0) return box;
    litehtml::position found = box;
    Walk(element, [&](const litehtml::element::ptr& e) {
        if (found.width > 0 && found.height > 0) return;
        litehtml::position p = e->get_placement();
        if (p.width > 0 && p.height > 0) found = p;
    });
    return found;
}

class StatusText : public wnd::WindowObject {};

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
    if (hwnd && m_limits.statusWindow) {
        m_statusObject = std::make_unique<StatusText>();
        m_status = m_statusObject->Create(kStatusClassName, hwnd, wnd::RECT{0, 0, 0, 0}, u"", wnd::WS_CHILD);
    }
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
            request.post = job.post;
            request.body = job.body;
            if (job.post) request.headers.push_back("Content-Type: application/x-www-form-urlencoded");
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

void HtmlView::Queue(bool page, const std::string& url, const std::string* postBody) {
    uint64_t ticket;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        ticket = ++m_nextTicket;
        m_jobs.push_back({ticket, page, url, postBody != nullptr, postBody ? *postBody : std::string()});
    }
    if (page) m_pageTicket = ticket;
    m_wake.notify_all();
}

bool HtmlView::Navigate(const std::string& url) { return Load(url, nullptr); }

bool HtmlView::Load(const std::string& url, const std::string* postBody) {
    if (!IsWebUrl(url)) {
        if (m_events) m_events->NavigateError(url, 0);
        return false;
    }
    Stop();
    if (m_events) m_events->BeforeNavigate(url);
    m_url = url;
    Queue(true, url, postBody);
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
    DropFocusables();
    m_container->ClearImages();
    m_scrollY = 0;
    m_scrollX = 0;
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
    FindFocusables();
    PlaceWindows();
}

void HtmlView::Layout() {
    if (!hwnd_) return;
    wnd::RECT client{};
    wnd::GetClientRect(hwnd_, &client);
    m_container->SetClientSize(client.right, client.bottom);
    if (m_document) m_document->render(std::max(1, static_cast<int>(client.right)));
    int maxScroll = std::max(0, DocumentHeight() - static_cast<int>(client.bottom));
    m_scrollY = std::min(m_scrollY, maxScroll);
    m_scrollX = std::min(m_scrollX, std::max(0, DocumentWidth() - static_cast<int>(client.right)));
    PlaceWindows();
    UpdateScrollInfo();
    wnd::InvalidateRect(hwnd_, nullptr, true);
}

int HtmlView::DocumentHeight() const { return m_document ? m_document->height() : 0; }
int HtmlView::DocumentWidth() const { return m_document ? m_document->width() : 0; }

void HtmlView::UpdateScrollInfo() {
    if (!hwnd_) return;
    wnd::RECT client{};
    wnd::GetClientRect(hwnd_, &client);
    const struct {
        int bar, extent, page, pos;
    } bars[] = {{wnd::SB_VERT, DocumentHeight(), int(client.bottom), m_scrollY},
                {wnd::SB_HORZ, DocumentWidth(), int(client.right), m_scrollX}};
    for (const auto& bar : bars) {
        wnd::SCROLLINFO info;
        info.fMask = wnd::SIF_ALL;
        info.nMin = 0;
        info.nMax = std::max(bar.extent, bar.page);
        info.nPage = wnd::UINT(std::max(0, bar.page));
        info.nPos = bar.pos;
        wnd::SetScrollInfo(hwnd_, bar.bar, &info, false);
    }
}

void HtmlView::DropFocusables() {
    const wnd::HWND focus = wnd::GetFocus();
    for (Focusable& f : m_focusables) {
        if (!f.window || !wnd::IsWindow(f.window)) continue;
        if (f.window == focus) wnd::SetFocus(hwnd_);  // the keys stay with the page
        wnd::DestroyWindow(f.window);
    }
    m_focusables.clear();
    m_focus = -1;
    if (m_status) wnd::SetWindowText(m_status, u"");
}

void HtmlView::FindFocusables() {
    if (!m_document || !hwnd_ || !m_refused.empty()) return;
    size_t windows = 0;
    Walk(m_document->root(), [&](const litehtml::element::ptr& element) {
        const std::string tag = TagOf(element);
        if (tag == "a" && element->get_attr("href")) {
            m_focusables.push_back({Focusable::Link, element});
        } else if (tag == "input" && element->is_visible() && windows < kMaxFieldWindows) {
            const std::string kind = InputKind(element);
            if (kind != "text" && kind != "submit") return;
            const bool field = kind == "text";
            std::string value = AttrOf(element, "value");
            if (!field && value.empty()) value = "Submit";
            wnd::DWORD style = field ? kFieldStyle : kButtonStyle;
            if (field && Lower(AttrOf(element, "type")) == "password") style |= wnd::ES_PASSWORD;
            const wnd::HWND window = wnd::CreateWindowEx(0, field ? u"EDIT" : u"BUTTON", plat::Utf8ToUtf16(value),
                                                         style, 0, 0, 0, 0, hwnd_, nullptr, nullptr, nullptr);
            if (!window) return;
            m_focusables.push_back({field ? Focusable::Field : Focusable::Button, element, window});
            ++windows;
        }
    });
}

void HtmlView::PlaceWindows() {
    for (const Focusable& f : m_focusables) {
        if (!f.window) continue;
        const litehtml::position box = f.element->get_placement();
        wnd::MoveWindow(f.window, box.x - m_scrollX, box.y - m_scrollY, box.width, box.height, true);
    }
}

std::string HtmlView::FocusedName() const {
    if (m_focus < 0) return std::string();
    const Focusable& f = m_focusables[size_t(m_focus)];
    return AttrOf(f.element, f.kind == Focusable::Link ? "href" : "name");
}

wnd::HWND HtmlView::FieldWindow(const std::string& name) const {
    for (const Focusable& f : m_focusables)
        if (f.window && AttrOf(f.element, "name") == name) return f.window;
    return nullptr;
}

void HtmlView::ScrollIntoView(const litehtml::element::ptr& element) {
    wnd::RECT client{};
    wnd::GetClientRect(hwnd_, &client);
    const litehtml::position box = BoxOf(element);
    const int maxScroll = std::max(0, DocumentHeight() - static_cast<int>(client.bottom));
    int next = m_scrollY;
    if (box.bottom() > next + client.bottom) next = box.bottom() - client.bottom;
    if (box.top() < next) next = box.top();
    next = std::clamp(next, 0, maxScroll);
    if (next == m_scrollY) return;
    m_scrollY = next;
    PlaceWindows();
    UpdateScrollInfo();
    wnd::InvalidateRect(hwnd_, nullptr, true);
}

void HtmlView::Focus(int index) {
    m_focus = index;
    const Focusable& f = m_focusables[size_t(index)];
    ScrollIntoView(f.element);
    if (m_status) {
        const std::string href = f.kind == Focusable::Link ? AttrOf(f.element, "href") : std::string();
        const std::string resolved = href.empty() ? std::string() : ResolveUrl(m_container->BaseUrl(), href);
        wnd::SetWindowText(m_status, plat::Utf8ToUtf16(resolved.empty() ? href : resolved));
    }
    if (f.window) {
        wnd::SetFocus(f.window);
    } else if (wnd::GetFocus() != hwnd_) {
        wnd::SetFocus(hwnd_);
    }
    wnd::InvalidateRect(hwnd_, nullptr, true);
}

bool HtmlView::MoveFocus(int step, bool scrollAtEnd) {
    int next = m_focus + step;
    if (m_focus < 0) {
        // Nothing focused yet: the first of the page's controls that is on screen or later (or
        // the last one on screen or earlier).
        wnd::RECT client{};
        wnd::GetClientRect(hwnd_, &client);
        next = -1;
        for (int i = 0; i < int(m_focusables.size()); ++i) {
            const int at = step > 0 ? i : int(m_focusables.size()) - 1 - i;
            const litehtml::position box = BoxOf(m_focusables[size_t(at)].element);
            if (step > 0 ? box.bottom() > m_scrollY : box.top() < m_scrollY + client.bottom) {
                next = at;
                break;
            }
        }
    }
    if (next >= 0 && next < int(m_focusables.size())) {
        Focus(next);
        return true;
    }
    return scrollAtEnd && ScrollPage(step);
}

bool HtmlView::Activate(int index) {
    if (index < 0) return false;
    const Focusable& f = m_focusables[size_t(index)];
    if (f.kind == Focusable::Link) {
        const litehtml::element::ptr element = f.element;  // the click may replace the page
        litehtml::document::ptr document = m_document;     // keep the document alive for the call
        m_container->on_anchor_click(element->get_attr("href"), element);
        return true;
    }
    if (f.kind == Focusable::Button) {
        const litehtml::element::ptr element = f.element;
        litehtml::document::ptr document = m_document;
        Submit(element);
        return true;
    }
    return false;
}

void HtmlView::Submit(const litehtml::element::ptr& button) {
    litehtml::element::ptr form = button;
    while (form && TagOf(form) != "form") form = form->parent();
    if (!form) return;
    std::string query;
    const auto add = [&](const std::string& name, const std::string& value) {
        if (name.empty()) return;
        if (!query.empty()) query += '&';
        query += FormEncode(name) + '=' + FormEncode(value);
    };
    Walk(form, [&](const litehtml::element::ptr& element) {
        if (TagOf(element) != "input") return;
        const std::string kind = InputKind(element);
        const std::string name = AttrOf(element, "name");
        if (kind == "hidden" || (kind == "submit" && element == button)) {
            add(name, AttrOf(element, "value"));
        } else if (kind == "text") {
            std::string value = AttrOf(element, "value");
            for (const Focusable& f : m_focusables)
                if (f.element == element && f.window) value = plat::Utf16ToUtf8(wnd::GetWindowText(f.window));
            add(name, value);
        }
    });
    std::string action = AttrOf(form, "action");
    action = action.substr(0, action.find('#'));
    std::string url = action.empty() ? m_url : ResolveUrl(m_container->BaseUrl(), action);
    if (url.empty()) {
        if (m_events) m_events->NavigateError(action, 0);
        return;
    }
    url = url.substr(0, url.find('#'));
    if (Lower(AttrOf(form, "method")) == "post") {
        Load(url, &query);
        return;
    }
    url = url.substr(0, url.find('?')) + "?" + query;
    Load(url, nullptr);
}

wnd::LRESULT HtmlView::OnKeyDown(wnd::UINT vk) {
    switch (vk) {
    case wnd::VK_DOWN: return MoveFocus(1, true) ? 1 : 0;
    case wnd::VK_UP: return MoveFocus(-1, true) ? 1 : 0;
    case wnd::VK_RIGHT: return MoveFocus(1, false) ? 1 : 0;
    case wnd::VK_LEFT: return MoveFocus(-1, false) ? 1 : 0;
    case wnd::VK_RETURN: return Activate(m_focus) ? 1 : 0;
    default: return 0;
    }
}

bool HtmlView::ScrollPage(int direction) {
    if (!hwnd_) return false;
    wnd::RECT client{};
    wnd::GetClientRect(hwnd_, &client);
    int page = std::max(1, static_cast<int>(client.bottom) - 10);
    int maxScroll = std::max(0, DocumentHeight() - static_cast<int>(client.bottom));
    int next = std::clamp(m_scrollY + direction * page, 0, maxScroll);
    if (next == m_scrollY) return false;
    m_scrollY = next;
    PlaceWindows();
    UpdateScrollInfo();
    wnd::InvalidateRect(hwnd_, nullptr, true);
    return true;
}

bool HtmlView::ScrollPageSideways(int direction) {
    if (!hwnd_) return false;
    wnd::RECT client{};
    wnd::GetClientRect(hwnd_, &client);
    int page = std::max(1, static_cast<int>(client.right) - 10);
    int maxScroll = std::max(0, DocumentWidth() - static_cast<int>(client.right));
    int next = std::clamp(m_scrollX + direction * page, 0, maxScroll);
    if (next == m_scrollX) return false;
    m_scrollX = next;
    PlaceWindows();
    UpdateScrollInfo();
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
        m_document->draw(reinterpret_cast<litehtml::uint_ptr>(dc), -m_scrollX, -m_scrollY, &clip);
        m_container->EndDraw();
        if (m_focus >= 0 && m_focusables[size_t(m_focus)].kind == Focusable::Link) {
            // The focused link is framed.
            const litehtml::position box = BoxOf(m_focusables[size_t(m_focus)].element);
            wnd::RECT frame{box.left() - m_scrollX - 1, box.top() - m_scrollY - 1, box.right() - m_scrollX + 1,
                            box.bottom() - m_scrollY + 1};
            wnd::HBRUSH brush = wnd::CreateSolidBrush(wnd::RGB(0, 0, 0));
            wnd::FrameRect(dc, &frame, brush);
            wnd::DeleteObject(brush);
        }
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
            document->on_lbutton_down(x + m_scrollX, y + m_scrollY, x, y, boxes);
        else
            document->on_lbutton_up(x + m_scrollX, y + m_scrollY, x, y, boxes);
        return 0;
    }
    case wnd::WM_VSCROLL:
        if (wnd::LOWORD(wParam) == wnd::SB_PAGEDOWN || wnd::LOWORD(wParam) == wnd::SB_LINEDOWN) ScrollPage(1);
        if (wnd::LOWORD(wParam) == wnd::SB_PAGEUP || wnd::LOWORD(wParam) == wnd::SB_LINEUP) ScrollPage(-1);
        return 0;
    case wnd::WM_HSCROLL:
        // SB_PAGELEFT and SB_PAGERIGHT share the values of SB_PAGEUP and SB_PAGEDOWN.
        if (wnd::LOWORD(wParam) == wnd::SB_PAGEDOWN || wnd::LOWORD(wParam) == wnd::SB_LINEDOWN) ScrollPageSideways(1);
        if (wnd::LOWORD(wParam) == wnd::SB_PAGEUP || wnd::LOWORD(wParam) == wnd::SB_LINEUP) ScrollPageSideways(-1);
        return 0;
    case wnd::WM_KEYDOWN: return OnKeyDown(wnd::UINT(wParam));
    case wnd::WM_COMMAND: {
        // From a field (it took the focus, by a tap) or a button (pressed).
        const wnd::HWND from = reinterpret_cast<wnd::HWND>(lParam);
        for (int i = 0; i < int(m_focusables.size()); ++i) {
            if (m_focusables[size_t(i)].window != from) continue;
            if (wnd::HIWORD(wParam) == wnd::EN_SETFOCUS) {
                m_focus = i;
                wnd::InvalidateRect(hwnd_, nullptr, true);
            } else if (wnd::HIWORD(wParam) == wnd::BN_CLICKED) {
                m_focus = i;
                Activate(i);
            }
            break;
        }
        return 0;
    }
    case wnd::WM_DESTROY: {
        m_focusables.clear();  // their windows go with this one
        m_focus = -1;
        m_status = nullptr;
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
