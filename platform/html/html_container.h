#pragma once
// litehtml's drawing and measuring, done through the window system's GDI.
#include <functional>
#include <map>
#include <set>
#include <string>

#include <litehtml/litehtml.h>

#include "platform/ui/ui.h"

namespace plat::html {

class HtmlContainer final : public litehtml::document_container {
public:
    // requestImage: asked once per image address the page uses (already resolved, http(s) only).
    // openLink: a link was clicked: its resolved address (empty when it is not http(s)) and its
    // address as written.
    HtmlContainer(std::function<void(const std::string&)> requestImage,
                  std::function<void(const std::string&, const std::string&)> openLink);
    ~HtmlContainer();
    HtmlContainer(const HtmlContainer&) = delete;
    HtmlContainer& operator=(const HtmlContainer&) = delete;

    void SetBaseUrl(const std::string& url) { baseUrl_ = url; }
    const std::string& BaseUrl() const { return baseUrl_; }
    void SetClientSize(int width, int height) {
        width_ = width;
        height_ = height;
    }
    // Takes over a decoded image for the address (null: it failed, and is not asked for again).
    void SetImage(const std::string& url, wnd::HBITMAP bitmap);
    void ClearImages();
    // The DC a draw goes to (clips are set on it), and the end of that draw.
    void BeginDraw(wnd::HDC dc) { lastDc_ = dc; }
    void EndDraw() {
        while (!clips_.empty()) del_clip();
        lastDc_ = nullptr;
    }

    // litehtml::document_container
    litehtml::uint_ptr create_font(const litehtml::tchar_t* faceName, int size, int weight, litehtml::font_style italic,
                                   unsigned int decoration, litehtml::font_metrics* fm) override;
    void delete_font(litehtml::uint_ptr font) override;
    int text_width(const litehtml::tchar_t* text, litehtml::uint_ptr font) override;
    void draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t* text, litehtml::uint_ptr font,
                   litehtml::web_color color, const litehtml::position& pos) override;
    int pt_to_px(int pt) const override;
    int get_default_font_size() const override;
    const litehtml::tchar_t* get_default_font_name() const override;
    void draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker) override;
    void load_image(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl, bool redraw_on_ready) override;
    void get_image_size(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl, litehtml::size& sz) override;
    void draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg) override;
    void draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& borders, const litehtml::position& draw_pos,
                      bool root) override;
    void set_caption(const litehtml::tchar_t*) override {}
    void set_base_url(const litehtml::tchar_t* base_url) override;
    void link(const std::shared_ptr<litehtml::document>&, const litehtml::element::ptr&) override {}
    void on_anchor_click(const litehtml::tchar_t* url, const litehtml::element::ptr& el) override;
    void set_cursor(const litehtml::tchar_t*) override {}
    void transform_text(litehtml::tstring& text, litehtml::text_transform tt) override;
    // Style sheets are not fetched: pages style themselves inline.
    void import_css(litehtml::tstring&, const litehtml::tstring&, litehtml::tstring&) override {}
    void set_clip(const litehtml::position& pos, const litehtml::border_radiuses&, bool, bool) override;
    void del_clip() override;
    void get_client_rect(litehtml::position& client) const override;
    std::shared_ptr<litehtml::element> create_element(const litehtml::tchar_t*, const litehtml::string_map&,
                                                      const std::shared_ptr<litehtml::document>&) override {
        return nullptr;
    }
    void get_media_features(litehtml::media_features& media) const override;
    void get_language(litehtml::tstring& language, litehtml::tstring& culture) const override;

    // The most images one page may ask for.
    static constexpr size_t kMaxImages = 64;

private:
    std::string Resolve(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl) const;
    wnd::HDC Dc(litehtml::uint_ptr hdc) const { return reinterpret_cast<wnd::HDC>(hdc); }

    std::function<void(const std::string&)> requestImage_;
    std::function<void(const std::string&, const std::string&)> openLink_;
    std::string baseUrl_;
    int width_ = 0;
    int height_ = 0;
    wnd::HDC measure_;
    std::map<std::string, wnd::HBITMAP> images_;  // null: failed
    std::set<std::string> requested_;
    std::vector<std::pair<wnd::HDC, int>> clips_;  // saved DC states
    wnd::HDC lastDc_ = nullptr;
};

}  // namespace plat::html
