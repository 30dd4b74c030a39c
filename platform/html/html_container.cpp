// Drawing and measuring pages through the GDI.
#include "platform/html/html_container.h"

#include "platform/html/page_url.h"
#include "platform/text/utf.h"

namespace plat::html {

namespace {

// Turns the layout engine's requests for fonts, text widths, images and painting into GDI calls.
// Text is measured on a memory DC that the object owns, while painting goes to the DC handed in
// with the call; clips are given no DC and use the one BeginDraw recorded. An image address is
// resolved and reported once by load_image, its bitmap is stored later under the resolved address
// by SetImage, and sizing and drawing find it by resolving the written address again. A base
// address changed in between would make a relative address miss its bitmap.
wnd::COLORREF Colour(const litehtml::web_color& c) { return wnd::RGB(c.red, c.green, c.blue); }

void Fill(wnd::HDC dc, int x, int y, int w, int h, wnd::COLORREF colour) {
    // Boxes from layout may be empty or negative, so callers pass their sizes on unchecked.
    if (w <= 0 || h <= 0) return;
    wnd::HBRUSH brush = wnd::CreateSolidBrush(colour);
    wnd::RECT r{x, y, x + w, y + h};
    wnd::FillRect(dc, &r, brush);
    wnd::DeleteObject(brush);
}

}  // namespace

HtmlContainer::HtmlContainer(std::function<void(const std::string&)> requestImage,
                             std::function<void(const std::string&, const std::string&)> openLink)
    : requestImage_(std::move(requestImage)),
      openLink_(std::move(openLink)),
      measure_(wnd::CreateCompatibleDC(nullptr)) {}

// Fonts are not freed here: the document gives them back through delete_font, so it has to be
// destroyed before its container.
HtmlContainer::~HtmlContainer() {
    ClearImages();
    wnd::DeleteDC(measure_);
}

// The bitmap stored before under this address is freed first, so the caller must not hand in that
// same handle again.
void HtmlContainer::SetImage(const std::string& url, wnd::HBITMAP bitmap) {
    auto& slot = images_[url];
    if (slot) wnd::DeleteObject(slot);
    slot = bitmap;
}

void HtmlContainer::ClearImages() {
    for (auto& [url, bitmap] : images_)
        if (bitmap) wnd::DeleteObject(bitmap);
    images_.clear();
    // Forgetting the requests as well lets the next page ask for the same addresses and gives it
    // the full kMaxImages again.
    requested_.clear();
}

// A non-empty base passed with the address wins over the page's own base.
std::string HtmlContainer::Resolve(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl) const {
    std::string base = baseurl && *baseurl ? baseurl : baseUrl_;
    return ResolveUrl(base, src ? src : "");
}

litehtml::uint_ptr HtmlContainer::create_font(const litehtml::tchar_t*, int size, int weight,
                                              litehtml::font_style italic, unsigned int decoration,
                                              litehtml::font_metrics* fm) {
    wnd::LOGFONT lf;
    // A negative height asks GDI for a character height rather than a cell height. The clamp turns
    // 0, which would mean a default size, into -1, and 500 into -200.
    lf.lfHeight = -std::max(1, std::min(size, 200));
    // Two weights are used: 500 becomes normal, 600 and above bold.
    lf.lfWeight = weight >= 600 ? wnd::FW_BOLD : wnd::FW_NORMAL;
    lf.lfItalic = italic == litehtml::fontStyleItalic;
    lf.lfUnderline = (decoration & litehtml::font_decoration_underline) != 0;
    wnd::HFONT font = wnd::CreateFontIndirect(lf);
    if (fm) {
        // The font must be selected to be measured and deselected afterwards, since a font still
        // selected into a DC cannot be properly deleted by delete_font.
        wnd::HGDIOBJ old = wnd::SelectObject(measure_, font);
        wnd::TEXTMETRIC tm;
        wnd::GetTextMetrics(measure_, &tm);
        wnd::SIZE x{};
        wnd::GetTextExtentPoint32(measure_, u"x", &x);
        wnd::SelectObject(measure_, old);
        fm->ascent = tm.tmAscent;
        fm->descent = tm.tmDescent;
        fm->height = tm.tmHeight;
        // The extent's height is that of a text line, not of the glyph, so half of it stands for
        // the x-height: 16 gives 8.
        fm->x_height = x.cy / 2;
        // Underlined text needs its spaces drawn too, or the line would break between words.
        fm->draw_spaces = lf.lfUnderline != 0;
    }
    return reinterpret_cast<litehtml::uint_ptr>(font);
}

void HtmlContainer::delete_font(litehtml::uint_ptr font) { wnd::DeleteObject(reinterpret_cast<wnd::HFONT>(font)); }

int HtmlContainer::text_width(const litehtml::tchar_t* text, litehtml::uint_ptr font) {
    wnd::HGDIOBJ old = wnd::SelectObject(measure_, reinterpret_cast<wnd::HFONT>(font));
    wnd::SIZE size{};
    wnd::GetTextExtentPoint32(measure_, plat::Utf8ToUtf16(text ? text : ""), &size);
    wnd::SelectObject(measure_, old);
    return size.cx;
}

void HtmlContainer::draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t* text, litehtml::uint_ptr font,
                              litehtml::web_color color, const litehtml::position& pos) {
    wnd::HDC dc = Dc(hdc);
    wnd::HGDIOBJ old = wnd::SelectObject(dc, reinterpret_cast<wnd::HFONT>(font));
    wnd::SetTextColor(dc, Colour(color));
    // Keeps the background already painted behind the glyphs.
    wnd::SetBkMode(dc, wnd::TRANSPARENT);
    // Only what can show is drawn: a word far wider than the control (a page may hold one of
    // thousands of characters) is cut at the control's right edge, one character past it.
    if (pos.x < width_) {
        // No character is narrower than a pixel: the visible part lies within this many bytes.
        const std::string_view all(text ? text : "");
        // A UTF-8 character takes up to 4 bytes, and 4 more leave room for one past the edge: with
        // width_ 240 and pos.x 200 at most 164 bytes are converted. The test above keeps the
        // difference positive, which the cast to size_t relies on.
        WString line = plat::Utf8ToUtf16(all.substr(0, 4 * static_cast<size_t>(width_ - pos.x) + 4));
        const size_t fit = static_cast<size_t>(wnd::GetTextFit(dc, line, width_ - pos.x));
        // The extra character is the one the edge cuts through: with a fit of 6, 7 are drawn.
        if (fit + 1 < line.size()) line.resize(fit + 1);
        wnd::TextOut(dc, pos.x, pos.y, line);
    }
    wnd::SelectObject(dc, old);
}

// At 96 dots per inch 12pt gives 16 pixels; the division truncates, so 10pt gives 13.
int HtmlContainer::pt_to_px(int pt) const { return pt * 96 / 72; }

int HtmlContainer::get_default_font_size() const { return 13; }

const litehtml::tchar_t* HtmlContainer::get_default_font_name() const { return "sans-serif"; }

void HtmlContainer::draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker) {
    // Whatever the marker's type, a centred square is drawn, half the smaller side and at least 2
    // pixels. A 10 by 8 box gives a side of 4, set in by 3 and 2.
    int side = std::max(2, std::min(marker.pos.width, marker.pos.height) / 2);
    Fill(Dc(hdc), marker.pos.x + (marker.pos.width - side) / 2, marker.pos.y + (marker.pos.height - side) / 2, side,
         side, Colour(marker.color));
}

void HtmlContainer::load_image(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl, bool) {
    std::string url = Resolve(src, baseurl);
    // Failed addresses stay in requested_ and count towards the limit, so the 65th distinct
    // address of a page is dropped.
    if (url.empty() || requested_.count(url) || requested_.size() >= kMaxImages) return;
    requested_.insert(url);
    if (requestImage_) requestImage_(url);
}

void HtmlContainer::get_image_size(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl, litehtml::size& sz) {
    // An image not yet fetched, or failed, measures 0 by 0; the view lays the page out again once
    // a bitmap has come.
    sz.width = sz.height = 0;
    auto it = images_.find(Resolve(src, baseurl));
    wnd::SIZE size{};
    if (it != images_.end() && it->second && wnd::GetBitmapSize(it->second, &size)) {
        sz.width = size.cx;
        sz.height = size.cy;
    }
}

void HtmlContainer::draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg) {
    wnd::HDC dc = Dc(hdc);
    // A COLORREF holds no alpha, so a colour is either left out at alpha 0 or painted solid. It
    // comes before the image, which is blended over it.
    if (bg.color.alpha > 0)
        Fill(dc, bg.clip_box.x, bg.clip_box.y, bg.clip_box.width, bg.clip_box.height, Colour(bg.color));
    if (bg.image.empty()) return;
    auto it = images_.find(Resolve(bg.image.c_str(), bg.baseurl.c_str()));
    if (it == images_.end() || !it->second) return;
    wnd::DrawBitmapAlpha(dc, bg.position_x, bg.position_y, bg.image_size.width, bg.image_size.height, it->second);
}

void HtmlContainer::draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& b, const litehtml::position& p,
                                 bool) {
    wnd::HDC dc = Dc(hdc);
    // Width alone does not decide: a side may have a width and still be styled none or hidden.
    auto visible = [](const litehtml::border& side) {
        return side.width > 0 && side.style != litehtml::border_style_none &&
               side.style != litehtml::border_style_hidden;
    };
    // Each visible side is a solid bar, whatever its line style. Left and right come last and so
    // own the corners. A right side 3 wide on a box at x 10, width 100, starts at 107.
    if (visible(b.top)) Fill(dc, p.x, p.y, p.width, b.top.width, Colour(b.top.color));
    if (visible(b.bottom))
        Fill(dc, p.x, p.y + p.height - b.bottom.width, p.width, b.bottom.width, Colour(b.bottom.color));
    if (visible(b.left)) Fill(dc, p.x, p.y, b.left.width, p.height, Colour(b.left.color));
    if (visible(b.right)) Fill(dc, p.x + p.width - b.right.width, p.y, b.right.width, p.height, Colour(b.right.color));
}

void HtmlContainer::set_base_url(const litehtml::tchar_t* base_url) {
    std::string url = ResolveUrl(baseUrl_, base_url ? base_url : "");
    // The new base may itself be relative to the current one; one that does not resolve leaves the
    // current base in force.
    if (!url.empty()) baseUrl_ = url;
}

// Mouse clicks arrive here from the document and key presses from HtmlView::Activate, so both open
// links in the same way.
void HtmlContainer::on_anchor_click(const litehtml::tchar_t* url, const litehtml::element::ptr&) {
    std::string written = url ? url : "";
    if (openLink_) openLink_(ResolveUrl(baseUrl_, written), written);
}

void HtmlContainer::transform_text(litehtml::tstring& text, litehtml::text_transform tt) {
    // Changes ASCII letters alone: the bytes of longer UTF-8 characters lie outside both ranges
    // and stay whole. Other transforms leave the text as it is.
    for (char& c : text) {
        if (tt == litehtml::text_transform_uppercase && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        if (tt == litehtml::text_transform_lowercase && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
}

void HtmlContainer::set_clip(const litehtml::position& pos, const litehtml::border_radiuses&, bool, bool) {
    if (!lastDc_) return;
    // The state is saved before the clip is narrowed, so that del_clip can bring back the wider
    // one. Clips nest, and the last one set is the first removed.
    clips_.emplace_back(lastDc_, wnd::SaveDC(lastDc_));
    wnd::IntersectClipRect(lastDc_, pos.x, pos.y, pos.x + pos.width, pos.y + pos.height);
}

void HtmlContainer::del_clip() {
    // An unmatched call, or one for a clip that set_clip skipped for want of a DC, does nothing.
    if (clips_.empty()) return;
    wnd::RestoreDC(clips_.back().first, clips_.back().second);
    clips_.pop_back();
}

void HtmlContainer::get_client_rect(litehtml::position& client) const {
    client.x = 0;
    client.y = 0;
    client.width = width_;
    client.height = height_;
}

void HtmlContainer::get_media_features(litehtml::media_features& media) const {
    media.type = litehtml::media_type_screen;
    // Width queries in a page's styles are answered with the control's size, not the screen's, so
    // SetClientSize must come before layout.
    media.width = width_;
    media.height = height_;
    media.device_width = wnd::GetSystemMetrics(wnd::SM_CXSCREEN);
    media.device_height = wnd::GetSystemMetrics(wnd::SM_CYSCREEN);
    media.color = 8;
    media.monochrome = 0;
    media.color_index = 256;
    // Agrees with the 96 dots per inch used by pt_to_px.
    media.resolution = 96;
}

void HtmlContainer::get_language(litehtml::tstring& language, litehtml::tstring& culture) const {
    language = "en";
    culture = "";
}

}  // namespace plat::html
