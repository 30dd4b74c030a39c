#pragma once
// Small pieces the call, history and transfers screens share.
#include "platform/ui/window.h"

// A number with at least two digits: 5 gives "05", 123 stays "123".
WString TwoDigitText(uint32_t n);
// The part of a device path after its last separator.
WString PathFileName(WStringView path);
// The Options popup of a view's soft-key bar: its items enabled or grayed, and read back.
wnd::HMENU OptionsMenuOf(wnd::HWND menuBar);
void EnableMenuCommand(wnd::HMENU menu, wnd::UINT id, bool enable);
bool MenuCommandEnabled(wnd::HMENU menu, wnd::UINT id);

class CCommonStorage;
// Whether a file can be sent to (kind, peer): a buddy that is not offline, of a network that
// carries files (not the device's phone book and not kinds 0, 3 and 10).
bool CanSendFileTo(CCommonStorage& storage, int kind, WStringView peer);
