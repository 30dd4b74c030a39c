/*
 * Walks the window tree depth first from each top-level window into a flat list, which the other
 * functions turn into text or search from the front. Each call walks the tree anew, so a result is
 * a snapshot, and a handle in it may be stale once messages have been pumped.
 */
#include "testing/demo/screen_text.h"

#include "platform/text/utf.h"
#include "platform/ui/controls.h"
#include "platform/ui/window.h"

namespace demo {

namespace {

void Collect(wnd::HWND hwnd, std::vector<ShownWindow>& out) {
    // A hidden window ends the descent here, so its children are left out too. A visible one
    // without text is not listed, but its children still are.
    if (!wnd::IsWindowVisible(hwnd)) return;
    WString text = wnd::GetWindowText(hwnd);
    // A password field shows stars, and only stars leave the screen.
    if (wnd::GetWindowLong(hwnd, wnd::GWL_STYLE) & wnd::ES_PASSWORD && wnd::GetClassName(hwnd) == u"EDIT")
        text.assign(text.size(), u'*');
    if (!text.empty()) out.push_back({hwnd, std::move(text)});
    for (wnd::HWND child = wnd::GetWindow(hwnd, wnd::GW_CHILD); child; child = wnd::GetWindow(child, wnd::GW_HWNDNEXT))
        Collect(child, out);
}

}  // namespace

std::vector<ShownWindow> ShownWindows() {
    std::vector<ShownWindow> shown;
    for (wnd::HWND top : wnd::GetTopLevelWindows()) Collect(top, shown);
    return shown;
}

std::string ShownText() {
    std::string out;
    for (const ShownWindow& w : ShownWindows()) {
        WString line;
        for (size_t i = 0; i < w.text.size(); ++i) {
            if (w.text[i] == u'\r') continue;
            if (w.text[i] == u'\n') {
                // "a\r\nb" reads as "a | b", while a break at the very end adds nothing.
                if (i + 1 < w.text.size()) line += u" | ";
                continue;
            }
            line += w.text[i];
        }
        out += plat::Utf16ToUtf8(line) + "\n";
    }
    return out;
}

wnd::HWND FindShown(WStringView text) {
    for (const ShownWindow& w : ShownWindows()) {
        if (w.text == text) return w.hwnd;
    }
    return nullptr;
}

bool IsShown(WStringView text) {
    for (const ShownWindow& w : ShownWindows()) {
        if (w.text.find(text) != WString::npos) return true;
    }
    return false;
}

}  // namespace demo
