#pragma once
// What a person sees on the screen, read from the window tree: the texts of every visible window,
// top-level windows first, each followed by its visible children. Password fields read as stars.
#include <string>
#include <vector>

#include "platform/ui/types.h"

namespace demo {

struct ShownWindow {
    wnd::HWND hwnd = nullptr;
    WString text;
};

// Every visible window with a text, in tree order.
std::vector<ShownWindow> ShownWindows();
// The texts of ShownWindows as UTF-8, one a line (a window's own line breaks become " | ").
std::string ShownText();
// The visible window whose text is exactly `text`, the top-most one first; null when none.
wnd::HWND FindShown(WStringView text);
// Whether some visible window's text contains `text`.
bool IsShown(WStringView text);

}  // namespace demo
