#pragma once
// VERIFY_GUI_THREAD(): the caller is on the GUI thread. Before the screen starts (set-up, and tests
// that drive a view on their own thread) any thread stands in for it.
#include "platform/base/verify.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"

#define VERIFY_GUI_THREAD() VERIFY(!wnd::IsScreenStarted() || wnd::IsGuiThread())
