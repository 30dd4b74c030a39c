// Lays out and draws arbitrary HTML in the control on a headless screen: the page must neither
// crash nor fetch anything but http(s), whatever its text.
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 64 * 1024) return 0;
    wnd::HWND frame = Frame();
    plat::html::HtmlView view;
    if (!view.Create(frame, wnd::RECT{0, 0, 240, 268}, 22)) return 0;
    view.WriteHtml(std::string(reinterpret_cast<const char*>(data), size));
    wnd::PaintNow();
    view.ScrollPage(1);
    wnd::PaintNow();
    wnd::DestroyWindow(view.Handle());
    return 0;
}
