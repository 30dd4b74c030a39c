#pragma once
// A sample screen made of the window system's parts: a frame with a title, an owner-drawn list with
// texts in several scripts, an edit box, the soft-key bar with its menu, and a message box. Used by
// the gallery program and by the screenshot test.
#include <string>
#include <vector>

#include "platform/ui/ui.h"

namespace gallery {

// The texts the sample shows (every script the UI must draw).
const std::vector<WString>& SampleTexts();

// Builds the resources (strings, the soft-key bar 500 and its menu) the frame uses.
void FillSampleResources(wnd::MemoryResources* res);

// Creates the frame on a started screen; returns it.
wnd::HWND CreateSampleFrame(wnd::HINSTANCE res);

// Writes prefix-frame.png, prefix-menu.png and prefix-box.png into dir (the menu and the box are
// captured while their modal loops run). Returns the paths written.
std::vector<std::string> TakeSampleShots(const std::string& dir, const std::string& prefix);

}  // namespace gallery
