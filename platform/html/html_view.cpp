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

// Fetches pages and images on a worker thread and shows them in a window with links, form controls
// and scrolling. Queue gives a job a rising ticket; the worker stores its result under that ticket
// and posts kFetched, so the document, container and focus list are touched by the window's thread
// alone. Stop and OnFetched compare tickets to drop a page that is no longer wanted. Show replaces
// the document, images and focus list together, and Layout then fits scrolling and child windows
// to it. lock_ guards what both threads share: jobs, results, target window and stop marks.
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
// Without ES_AUTOHSCROLL an edit field would accept no more text than fits its width.
constexpr wnd::DWORD kFieldStyle = wnd::WS_CHILD | wnd::WS_VISIBLE | wnd::WS_BORDER | wnd::ES_AUTOHSCROLL;
constexpr wnd::DWORD kButtonStyle = wnd::WS_CHILD | wnd::WS_VISIBLE | wnd::BS_PUSHBUTTON;

std::string Lower(std::string text) {
    // The cast is needed because tolower is undefined for the negative values a plain char may
    // hold.
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// An element without a tag name yields an empty string, which matches none of the tags compared
// here.
std::string TagOf(const litehtml::element::ptr& element) {
    const char* tag = element->get_tagName();
    return tag ? Lower(tag) : std::string();
}

// A missing attribute and an empty one look the same here; where the difference matters, as for
// href, get_attr is asked directly.
std::string AttrOf(const litehtml::element::ptr& element, const char* name) {
    const char* value = element->get_attr(name);
    return value ? value : std::string();
}

// An input's kind as a form control: "text" (also password and no type), "submit", "hidden", or
// empty for kinds the control does not show.
std::string InputKind(const litehtml::element::ptr& element) {
    // A missing type counts as text, as in HTML. A checkbox gives an empty kind, so it gets no
    // window and is not sent with its form.
    const std::string type = Lower(AttrOf(element, "type"));
    if (type.empty() || type == "text" || type == "password") return "text";
    if (type == "submit" || type == "hidden") return type;
    return std::string();
}

// Every element under root (root included) in document order, without recursion.
template <typename Visit>
void Walk(const litehtml::element::ptr& root, Visit visit) {
    // The stack is on the heap because a page's nesting could exhaust the call stack. It holds
    // shared pointers, so an element stays alive while it is visited.
    std::vector<litehtml::element::ptr> stack{root};
    while (!stack.empty()) {
        litehtml::element::ptr element = stack.back();
        stack.pop_back();
        if (!element) continue;
        visit(element);
        // Children are pushed last to first, so the first is popped next: for A and B, A and all
        // below it come before B.
        for (int i = int(element->get_children_count()) - 1; i >= 0; --i) stack.push_back(element->get_child(i));
    }
}

// application/x-www-form-urlencoded.
std::string FormEncode(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // Bytes are taken as unsigned so that both hex digits index within the table. The text "a b&"
    // becomes "a+b%26", and a two-byte UTF-8 character becomes two escapes.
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
        // Walk cannot be stopped, so once a box is found the remaining visits do nothing. If none
        // has a box, the element's own empty one is returned.
        if (found.width > 0 && found.height > 0) return;
        litehtml::position p = e->get_placement();
        if (p.width > 0 && p.height > 0) found = p;
    });
    return found;
}

// Needs no message handling of its own: the window merely holds the text that Focus sets.
class StatusText : public wnd::WindowObject {};

}  // namespace

HtmlView::HtmlView(const HtmlLimits& limits) : limits_(limits) {
    context_.load_master_stylesheet(kMasterCss);
    // Both callbacks run inside calls on the container, which the view owns, so the captured this
    // is valid for as long as they can be called.
    container_ = std::make_unique<HtmlContainer>(
        [this](const std::string& url) { Queue(false, url); },
        [this](const std::string& url, const std::string& written) { OpenLink(url, written); });
    // Started in the body, when the members the worker reads have all been constructed.
    worker_ = std::thread([this] { Worker(); });
}

HtmlView::~HtmlView() {
    {
        // The flag is set under the lock: otherwise the worker could test it, miss the change and
        // then sleep through the wake-up below.
        std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
        jobs_.clear();
    }
    // The highest possible ticket covers whichever job the worker has already taken, so the join
    // need not wait for a timeout.
    client_.Cancel(UINT64_MAX);
    wake_.notify_all();
    worker_.join();
    // Destroying the document hands its fonts back to the container, which must still exist then.
    document_.reset();
}

wnd::HWND HtmlView::Create(wnd::HWND parent, const wnd::RECT& rect, int id) {
    wnd::HWND hwnd = WindowObject::Create(kClassName, parent, rect, u"", wnd::WS_CHILD | wnd::WS_VISIBLE, 0, id,
                                          static_cast<wnd::HBRUSH>(wnd::GetStockObject(wnd::WHITE_BRUSH)));
    if (hwnd && limits_.statusWindow) {
        statusObject_ = std::make_unique<StatusText>();
        // Created without WS_VISIBLE and with no size: it carries text but shows nothing by
        // itself.
        status_ = statusObject_->Create(kStatusClassName, hwnd, wnd::RECT{0, 0, 0, 0}, u"", wnd::WS_CHILD);
    }
    std::lock_guard<std::mutex> guard(lock_);
    // Until this is set the worker finds no window and discards what it has fetched, so navigation
    // belongs after Create.
    target_ = hwnd;
    return hwnd;
}

void HtmlView::Worker() {
    plat::http::Client& client = client_;
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(lock_);
            // The condition is tested again after each wake-up, since a wait may end without a
            // notification and a notification may come with no job left.
            wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
            if (stopping_) return;
            job = jobs_.front();
            jobs_.pop_front();
            // Catches a page stopped while it was still queued. After Stop on ticket 7
            // cancelBelow_ is 8: page job 7 is skipped, while image job 6 still runs.
            if (job.page && job.ticket < cancelBelow_) continue;
        }
        Result result;
        result.page = job.page;
        result.url = job.url;
        plat::http::Url parts;
        // An address that cannot be split makes no request, yet its result is still delivered, not
        // ok and without a body, so that the window's thread hears of the failure.
        if (plat::http::CrackUrl(job.url, parts)) {
            plat::http::Request request;
            request.secure = parts.secure;
            request.host = parts.host;
            request.port = parts.port;
            request.path = parts.path;
            request.post = job.post;
            request.body = job.body;
            if (job.post) request.headers.push_back("Content-Type: application/x-www-form-urlencoded");
            // The limit applies to connecting, sending and receiving separately, so a whole fetch
            // may take longer than timeoutMs.
            request.connectTimeoutMs = request.sendTimeoutMs = request.receiveTimeoutMs = limits_.timeoutMs;
            request.caFile = limits_.caFile;
            request.maxBodyBytes = job.page ? limits_.maxPageBytes : limits_.maxImageBytes;
            plat::http::Response response = client.Perform(request, job.ticket);
            result.status = response.status;
            // A reply such as 404 is a failure here, but its status is kept for NavigateError.
            result.ok = response.error == plat::http::Error::None && response.status >= 200 && response.status < 300;
            if (result.ok) result.body.assign(response.body.begin(), response.body.end());
        }
        wnd::HWND target = nullptr;
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (stopping_) return;
            // Stored before the message is posted, because OnFetched looks the result up by the
            // ticket in the message.
            results_[job.ticket] = std::move(result);
            target = target_;
        }
        // Posted outside the lock. With no window, or when posting fails, nobody will collect the
        // result, so it is removed again.
        if (!target || !wnd::PostMessage(target, kFetched, static_cast<wnd::WPARAM>(job.ticket), 0)) {
            std::lock_guard<std::mutex> guard(lock_);
            results_.erase(job.ticket);
        }
    }
}

void HtmlView::Queue(bool page, const std::string& url, const std::string* postBody) {
    uint64_t ticket;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Numbered under the same lock as the push, so the order of tickets is the order of the
        // queue.
        ticket = ++nextTicket_;
        // The pointer, not the length, makes a job a POST: a form with no fields still posts an
        // empty body.
        jobs_.push_back({ticket, page, url, postBody != nullptr, postBody ? *postBody : std::string()});
    }
    // Setting this after the push is early enough: the result comes back as a message to this same
    // thread, which cannot handle it before returning from here.
    if (page) pageTicket_ = ticket;
    wake_.notify_all();
}

bool HtmlView::Navigate(const std::string& url) { return Load(url, nullptr); }

bool HtmlView::Load(const std::string& url, const std::string* postBody) {
    // A refused address returns before Stop, so the current page and any fetch under way are left
    // alone.
    if (!IsWebUrl(url)) {
        if (events_) events_->NavigateError(url, 0);
        return false;
    }
    // Must come before Queue, which sets pageTicket_ to the new fetch; afterwards it would cancel
    // that one.
    Stop();
    if (events_) events_->BeforeNavigate(url);
    // Changes when the fetch starts, not when the page arrives. Submit falls back on it for a form
    // without an action.
    url_ = url;
    Queue(true, url, postBody);
    return true;
}

void HtmlView::Stop() {
    if (!pageTicket_) return;
    // Ends the fetch under way (and any older one) at once.
    client_.Cancel(pageTicket_);
    std::lock_guard<std::mutex> guard(lock_);
    // Cancel deals with a fetch in progress, this mark with a job still queued, and the cleared
    // pageTicket_ with a result already posted.
    cancelBelow_ = pageTicket_ + 1;
    pageTicket_ = 0;
}

void HtmlView::OpenLink(const std::string& url, const std::string& written) {
    // Called while litehtml handles a click: the page is replaced later, when it has come.
    if (url.empty()) {
        if (events_) events_->NavigateError(written, 0);
        return;
    }
    (void)Navigate(url);  // a refused address has already raised the navigation error
}

void HtmlView::OnFetched(uint64_t ticket) {
    Result result;
    {
        // The result is moved out and the lock released before it is used: Show may request
        // images, and Queue takes the same lock, which is not recursive.
        std::lock_guard<std::mutex> guard(lock_);
        auto it = results_.find(ticket);
        if (it == results_.end()) return;
        result = std::move(it->second);
        results_.erase(it);
    }
    if (result.page) {
        if (ticket != pageTicket_) return;  // stopped or replaced
        // Cleared before any event is raised, because a handler may navigate and set a new ticket
        // that clearing it later would lose.
        pageTicket_ = 0;
        // On failure the page shown before stays as it is.
        if (!result.ok) {
            if (events_) events_->NavigateError(result.url, result.status);
            return;
        }
        // Needed before Show, since parsing already resolves and requests the page's images.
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
    // A failed image is stored too, as null.
    container_->SetImage(result.url, bitmap);
    // The image measured 0 by 0 until now, so the text around it has to move.
    if (bitmap) Layout();
}

void HtmlView::WriteHtml(const std::string& html) {
    // Otherwise a page still being fetched would later replace this text.
    Stop();
    // With no address of its own the page cannot submit a form that lacks an action: Submit
    // reports an error instead.
    url_.clear();
    container_->SetBaseUrl(std::string());
    Show(html);
}

void HtmlView::Show(const std::string& html) {
    // The entries refer to elements of the old document, so they and their windows go first.
    DropFocusables();
    // Has to precede parsing, which requests the new page's images; clearing afterwards would
    // forget those requests.
    container_->ClearImages();
    scrollY_ = 0;
    scrollX_ = 0;
    document_.reset();
    // Two checks, on the text before it is parsed and on the tree after. Each returns a reason,
    // and an empty one lets the page through.
    refused_ = CheckMarkup(html, limits_.shape);
    if (refused_.empty()) {
        document_ = litehtml::document::createFromUTF8(html.c_str(), container_.get(), &context_);
        refused_ = CheckDocument(document_, limits_.shape);
    }
    if (!refused_.empty()) {
        // The page never reaches layout: a note stands in its place.
        plat::log::Write("html", "page refused: %s", refused_.c_str());
        document_.reset();
        // The refused page may already have asked for images while it was parsed; the note starts
        // with none.
        container_->ClearImages();
        const std::string note = "<p>This page is not shown: " + refused_ + ".</p>";
        document_ = litehtml::document::createFromUTF8(note.c_str(), container_.get(), &context_);
    }
    // Layout comes first to give the elements their boxes. The field windows are created
    // afterwards with no size, so PlaceWindows has to run again for them.
    Layout();
    FindFocusables();
    PlaceWindows();
}

void HtmlView::Layout() {
    if (!hwnd_) return;
    wnd::RECT client{};
    wnd::GetClientRect(hwnd_, &client);
    // The document asks the container for the client size while it renders, so this must be
    // current first.
    container_->SetClientSize(client.right, client.bottom);
    // At least one pixel, as the window may have no width.
    if (document_) document_->render(std::max(1, static_cast<int>(client.right)));
    int maxScroll = std::max(0, DocumentHeight() - static_cast<int>(client.bottom));
    // A page that became shorter, or a window that grew, must not stay scrolled past the end: with
    // a height of 1000 and 268 visible, 900 becomes 732.
    scrollY_ = std::min(scrollY_, maxScroll);
    scrollX_ = std::min(scrollX_, std::max(0, DocumentWidth() - static_cast<int>(client.right)));
    PlaceWindows();
    UpdateScrollInfo();
    wnd::InvalidateRect(hwnd_, nullptr, true);
}

int HtmlView::DocumentHeight() const { return document_ ? document_->height() : 0; }
int HtmlView::DocumentWidth() const { return document_ ? document_->width() : 0; }

void HtmlView::UpdateScrollInfo() {
    if (!hwnd_) return;
    wnd::RECT client{};
    wnd::GetClientRect(hwnd_, &client);
    const struct {
        int bar, extent, page, pos;
    } bars[] = {{wnd::SB_VERT, DocumentHeight(), int(client.bottom), scrollY_},
                {wnd::SB_HORZ, DocumentWidth(), int(client.right), scrollX_}};
    for (const auto& bar : bars) {
        wnd::SCROLLINFO info;
        info.fMask = wnd::SIF_ALL;
        info.nMin = 0;
        // The range never falls below the visible part: a page 100 high in a view of 268 gets 268,
        // so there is nothing to scroll.
        info.nMax = std::max(bar.extent, bar.page);
        info.nPage = wnd::UINT(std::max(0, bar.page));
        info.nPos = bar.pos;
        wnd::SetScrollInfo(hwnd_, bar.bar, &info, false);
    }
}

void HtmlView::DropFocusables() {
    const wnd::HWND focus = wnd::GetFocus();
    for (Focusable& f : focusables_) {
        // Links have no window, and a control's window may already be gone.
        if (!f.window || !wnd::IsWindow(f.window)) continue;
        if (f.window == focus) wnd::SetFocus(hwnd_);  // the keys stay with the page
        wnd::DestroyWindow(f.window);
    }
    focusables_.clear();
    // An index into the list just emptied would be invalid, so the two are reset together.
    focus_ = -1;
    if (status_) wnd::SetWindowText(status_, u"");
}

void HtmlView::FindFocusables() {
    // After a refusal the document is just the note, which has nothing to focus.
    if (!document_ || !hwnd_ || !refused_.empty()) return;
    size_t windows = 0;
    // Document order matters: MoveFocus goes through the list by index, so this is also the order
    // of the keys.
    Walk(document_->root(), [&](const litehtml::element::ptr& element) {
        const std::string tag = TagOf(element);
        // Asked for directly so that an empty href still makes a link, while an anchor without one
        // is not focusable.
        if (tag == "a" && element->get_attr("href")) {
            focusables_.push_back({Focusable::Link, element});
        } else if (tag == "input" && element->is_visible() && windows < kMaxFieldWindows) {
            const std::string kind = InputKind(element);
            if (kind != "text" && kind != "submit") return;
            const bool field = kind == "text";
            std::string value = AttrOf(element, "value");
            // A label for the window alone: Submit sends the value attribute, which stays empty.
            if (!field && value.empty()) value = "Submit";
            wnd::DWORD style = field ? kFieldStyle : kButtonStyle;
            if (field && Lower(AttrOf(element, "type")) == "password") style |= wnd::ES_PASSWORD;
            const wnd::HWND window = wnd::CreateWindowEx(0, field ? u"EDIT" : u"BUTTON", plat::Utf8ToUtf16(value),
                                                         style, 0, 0, 0, 0, hwnd_, nullptr, nullptr, nullptr);
            // An input without a window is left out of the list; a text field still goes with its
            // form, with the value from the markup.
            if (!window) return;
            focusables_.push_back({field ? Focusable::Field : Focusable::Button, element, window});
            ++windows;
        }
    });
}

void HtmlView::PlaceWindows() {
    for (const Focusable& f : focusables_) {
        if (!f.window) continue;
        // Boxes are in document coordinates: one at y 500 with scrollY_ 258 goes to 242 in the
        // window. This must follow every change of layout or scroll position.
        const litehtml::position box = f.element->get_placement();
        wnd::MoveWindow(f.window, box.x - scrollX_, box.y - scrollY_, box.width, box.height, true);
    }
}

// A link gives its href as written, a field or button its name; empty with no focus.
std::string HtmlView::FocusedName() const {
    if (focus_ < 0) return std::string();
    const Focusable& f = focusables_[size_t(focus_)];
    return AttrOf(f.element, f.kind == Focusable::Link ? "href" : "name");
}

wnd::HWND HtmlView::FieldWindow(const std::string& name) const {
    // Buttons are found as well as fields. When several share a name, the first in the document is
    // returned.
    for (const Focusable& f : focusables_)
        if (f.window && AttrOf(f.element, "name") == name) return f.window;
    return nullptr;
}

void HtmlView::ScrollIntoView(const litehtml::element::ptr& element) {
    wnd::RECT client{};
    wnd::GetClientRect(hwnd_, &client);
    const litehtml::position box = BoxOf(element);
    const int maxScroll = std::max(0, DocumentHeight() - static_cast<int>(client.bottom));
    int next = scrollY_;
    // The top is tested last so that it wins for an element taller than the view. With 268 visible
    // and no scroll, a box from 300 to 320 scrolls to 52, while one from 100 to 500 first gives
    // 232 and then 100.
    if (box.bottom() > next + client.bottom) next = box.bottom() - client.bottom;
    if (box.top() < next) next = box.top();
    next = std::clamp(next, 0, maxScroll);
    if (next == scrollY_) return;
    scrollY_ = next;
    PlaceWindows();
    UpdateScrollInfo();
    wnd::InvalidateRect(hwnd_, nullptr, true);
}

// The index must be valid: it is not checked here.
void HtmlView::Focus(int index) {
    focus_ = index;
    const Focusable& f = focusables_[size_t(index)];
    ScrollIntoView(f.element);
    if (status_) {
        const std::string href = f.kind == Focusable::Link ? AttrOf(f.element, "href") : std::string();
        const std::string resolved = href.empty() ? std::string() : ResolveUrl(container_->BaseUrl(), href);
        // Shows where a link leads, or its text as written when it does not resolve. For a field
        // or button the status is emptied.
        wnd::SetWindowText(status_, plat::Utf8ToUtf16(resolved.empty() ? href : resolved));
    }
    if (f.window) {
        // A field answers with EN_SETFOCUS, which sets focus_ to this same index again.
        wnd::SetFocus(f.window);
    } else if (wnd::GetFocus() != hwnd_) {
        wnd::SetFocus(hwnd_);
    }
    wnd::InvalidateRect(hwnd_, nullptr, true);
}

bool HtmlView::MoveFocus(int step, bool scrollAtEnd) {
    int next = focus_ + step;
    if (focus_ < 0) {
        // Nothing focused yet: the first of the page's controls that is on screen or later (or
        // the last one on screen or earlier).
        wnd::RECT client{};
        wnd::GetClientRect(hwnd_, &client);
        next = -1;
        for (int i = 0; i < int(focusables_.size()); ++i) {
            // Going backwards the list is searched from its end, so the first match is the nearest
            // one above the lower edge.
            const int at = step > 0 ? i : int(focusables_.size()) - 1 - i;
            const litehtml::position box = BoxOf(focusables_[size_t(at)].element);
            // With scrollY_ 258 and boxes ending at 100 and 300, a step forward picks the second,
            // since the first has been scrolled out of sight.
            if (step > 0 ? box.bottom() > scrollY_ : box.top() < scrollY_ + client.bottom) {
                next = at;
                break;
            }
        }
    }
    if (next >= 0 && next < int(focusables_.size())) {
        Focus(next);
        return true;
    }
    // Past either end the focus stays where it is and the page may scroll instead. False means
    // that nothing moved.
    return scrollAtEnd && ScrollPage(step);
}

bool HtmlView::Activate(int index) {
    // With nothing focused the index is -1, and Return counts as not handled.
    if (index < 0) return false;
    const Focusable& f = focusables_[size_t(index)];
    if (f.kind == Focusable::Link) {
        const litehtml::element::ptr element = f.element;  // the click may replace the page
        litehtml::document::ptr document = document_;      // keep the document alive for the call
        container_->on_anchor_click(element->get_attr("href"), element);
        return true;
    }
    if (f.kind == Focusable::Button) {
        const litehtml::element::ptr element = f.element;
        litehtml::document::ptr document = document_;
        Submit(element);
        return true;
    }
    // Fields have no action of their own.
    return false;
}

void HtmlView::Submit(const litehtml::element::ptr& button) {
    litehtml::element::ptr form = button;
    while (form && TagOf(form) != "form") form = form->parent();
    // A button outside any form does nothing.
    if (!form) return;
    std::string query;
    const auto add = [&](const std::string& name, const std::string& value) {
        // Controls without a name are not sent, as HTML prescribes.
        if (name.empty()) return;
        if (!query.empty()) query += '&';
        query += FormEncode(name) + '=' + FormEncode(value);
    };
    Walk(form, [&](const litehtml::element::ptr& element) {
        if (TagOf(element) != "input") return;
        const std::string kind = InputKind(element);
        const std::string name = AttrOf(element, "name");
        // Of several submit buttons just the pressed one is sent, so the server can tell which it
        // was.
        if (kind == "hidden" || (kind == "submit" && element == button)) {
            add(name, AttrOf(element, "value"));
        } else if (kind == "text") {
            std::string value = AttrOf(element, "value");
            for (const Focusable& f : focusables_)
                if (f.element == element && f.window) value = plat::Utf16ToUtf8(wnd::GetWindowText(f.window));
            add(name, value);
        }
    });
    std::string action = AttrOf(form, "action");
    // The fragment is cut before the test for empty, so an action of "#top" submits to the page's
    // own address. Without a '#', find gives npos and the whole string is kept.
    action = action.substr(0, action.find('#'));
    std::string url = action.empty() ? url_ : ResolveUrl(container_->BaseUrl(), action);
    if (url.empty()) {
        if (events_) events_->NavigateError(action, 0);
        return;
    }
    // Needed again, because the page's own address may carry a fragment.
    url = url.substr(0, url.find('#'));
    if (Lower(AttrOf(form, "method")) == "post") {
        // A POST keeps the query already in the address. The body is copied into the job before
        // Load returns, so a local string will do.
        Load(url, &query);
        return;
    }
    // A GET replaces the query: "/s?a=1" with the field q=x becomes "/s?q=x".
    url = url.substr(0, url.find('?')) + "?" + query;
    Load(url, nullptr);
}

wnd::LRESULT HtmlView::OnKeyDown(wnd::UINT vk) {
    switch (vk) {
    // Up and down go on to scroll when no control is left that way; left and right move the focus
    // only. The result is 1 when something happened, otherwise 0.
    case wnd::VK_DOWN: return MoveFocus(1, true) ? 1 : 0;
    case wnd::VK_UP: return MoveFocus(-1, true) ? 1 : 0;
    case wnd::VK_RIGHT: return MoveFocus(1, false) ? 1 : 0;
    case wnd::VK_LEFT: return MoveFocus(-1, false) ? 1 : 0;
    case wnd::VK_RETURN: return Activate(focus_) ? 1 : 0;
    default: return 0;
    }
}

bool HtmlView::ScrollPage(int direction) {
    if (!hwnd_) return false;
    wnd::RECT client{};
    wnd::GetClientRect(hwnd_, &client);
    // Ten pixels of the last view stay visible: 268 moves by 258. A very low window still moves by
    // one.
    int page = std::max(1, static_cast<int>(client.bottom) - 10);
    int maxScroll = std::max(0, DocumentHeight() - static_cast<int>(client.bottom));
    int next = std::clamp(scrollY_ + direction * page, 0, maxScroll);
    // False at the end lets MoveFocus report the key as unused. A page 1000 high in 268 stops at
    // 258, 516 and 732, and then no further.
    if (next == scrollY_) return false;
    scrollY_ = next;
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
    // Zero unless the document is wider than the window, which makes the call return false.
    int maxScroll = std::max(0, DocumentWidth() - static_cast<int>(client.right));
    int next = std::clamp(scrollX_ + direction * page, 0, maxScroll);
    if (next == scrollX_) return false;
    scrollX_ = next;
    PlaceWindows();
    UpdateScrollInfo();
    wnd::InvalidateRect(hwnd_, nullptr, true);
    return true;
}

void HtmlView::Paint() {
    wnd::PAINTSTRUCT ps;
    // BeginPaint and EndPaint run even without a document: they mark the window as painted, or
    // WM_PAINT would come again without end.
    wnd::HDC dc = wnd::BeginPaint(hwnd_, &ps);
    if (document_) {
        wnd::RECT client{};
        wnd::GetClientRect(hwnd_, &client);
        litehtml::position clip(0, 0, client.right, client.bottom);
        // Clips set while drawing go to this DC; EndDraw removes those left over, so the frame
        // below is not cut by them.
        container_->BeginDraw(dc);
        // The document is shifted by the scroll position, while the clip stays in window
        // coordinates.
        document_->draw(reinterpret_cast<litehtml::uint_ptr>(dc), -scrollX_, -scrollY_, &clip);
        container_->EndDraw();
        // Fields and buttons show the focus in their own windows; a link has none.
        if (focus_ >= 0 && focusables_[size_t(focus_)].kind == Focusable::Link) {
            // The focused link is framed.
            const litehtml::position box = BoxOf(focusables_[size_t(focus_)].element);
            wnd::RECT frame{box.left() - scrollX_ - 1, box.top() - scrollY_ - 1, box.right() - scrollX_ + 1,
                            box.bottom() - scrollY_ + 1};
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
        if (!document_) return 0;
        // The coordinates are signed 16-bit values: 0xFFFF is -1, a point just outside the window,
        // not 65535.
        int x = static_cast<short>(wnd::LOWORD(lParam));
        int y = static_cast<short>(wnd::HIWORD(lParam));
        litehtml::position::vector boxes;
        // The document may be replaced by a click on a link: keep it alive for the call.
        litehtml::document::ptr document = document_;
        if (msg == wnd::WM_LBUTTONDOWN)
            document->on_lbutton_down(x + scrollX_, y + scrollY_, x, y, boxes);
        else
            document->on_lbutton_up(x + scrollX_, y + scrollY_, x, y, boxes);
        return 0;
    }
    case wnd::WM_VSCROLL:
        // A line step moves as far as a page step.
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
        for (int i = 0; i < int(focusables_.size()); ++i) {
            if (focusables_[size_t(i)].window != from) continue;
            if (wnd::HIWORD(wParam) == wnd::EN_SETFOCUS) {
                focus_ = i;
                wnd::InvalidateRect(hwnd_, nullptr, true);
            } else if (wnd::HIWORD(wParam) == wnd::BN_CLICKED) {
                // The pressed button becomes the place from which the keys go on.
                focus_ = i;
                Activate(i);
            }
            // Also keeps the loop from reading the list after Activate, whose events may lead to
            // another page.
            break;
        }
        return 0;
    }
    case wnd::WM_DESTROY: {
        focusables_.clear();  // their windows go with this one
        focus_ = -1;
        // Child windows are destroyed with their parent, so this handle must not be used again.
        status_ = nullptr;
        std::lock_guard<std::mutex> guard(lock_);
        results_.clear();
        // From now on the worker discards its results. Those already stored are cleared, as their
        // messages will no longer be handled.
        target_ = nullptr;
        break;
    }
    default: break;
    }
    return DefaultHandle(msg, wParam, lParam);
}

}  // namespace plat::html
