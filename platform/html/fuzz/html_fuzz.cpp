// Lays out and draws arbitrary HTML in the control on a headless screen: the page must neither
// crash nor fetch anything but http(s), and is shown or refused within seconds, whatever its
// text. An input may repeat a piece of itself thousands of times, so that deep nesting and long
// pages are reached from short inputs.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/html/html_view.h"

namespace {

wnd::HWND Frame() {
    static wnd::HWND frame = [] {
        wnd::ScreenOptions o;
        wnd::StartScreen(o);
        return wnd::CreateWindowEx(0, u"STATIC", u"", wnd::WS_VISIBLE, 0, 26, 240, 268, nullptr, nullptr, nullptr,
                                   nullptr);
    }();
    return frame;
}

// "\xFF", a count (2 bytes), a piece, the rest: the piece repeated count times, then the rest.
std::string Expand(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    if (size < 4 || data[0] != 0xFF) return input;
    const size_t count = size_t(data[1]) << 8 | data[2];
    const size_t end = input.find('\xFF', 3);
    const std::string piece = input.substr(3, end == std::string::npos ? std::string::npos : end - 3);
    std::string page;
    for (size_t i = 0; i < count && page.size() + piece.size() <= (1u << 20); ++i) page += piece;
    if (end != std::string::npos) page += input.substr(end + 1);
    return page;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 64 * 1024) return 0;
    wnd::HWND frame = Frame();
    plat::html::HtmlView view;
    if (!view.Create(frame, wnd::RECT{0, 0, 240, 268}, 22)) return 0;
    const auto begin = std::chrono::steady_clock::now();
    view.WriteHtml(Expand(data, size));
    wnd::PaintNow();
    view.ScrollPage(1);
    wnd::PaintNow();
    // Bounded pages take a fraction of this even under the sanitizers; the unbounded ones took minutes.
    if (std::chrono::steady_clock::now() - begin > std::chrono::seconds(3)) __builtin_trap();
    wnd::DestroyWindow(view.Handle());
    return 0;
}
