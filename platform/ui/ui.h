#pragma once
// platform/ui: a small Win32-style window system drawn in software on SDL2.
//
// Start it on the thread that will be the GUI thread, make windows, run the loop:
//
//   wnd::ScreenOptions o;            // 240x320 headless by default; o.headless = false for a window
//   wnd::StartScreen(o);
//   wnd::WNDCLASS wc;  wc.lpfnWndProc = MyProc;  wc.lpszClassName = u"MyFrame";
//   wc.hbrBackground = wnd::CreateSolidBrush(0xFFFFFF);  wnd::RegisterClass(wc);
//   HWND frame = wnd::CreateWindowEx(0, u"MyFrame", u"", wnd::WS_VISIBLE | wnd::WS_CLIPCHILDREN,
//                                    wnd::CW_USEDEFAULT, 0, wnd::CW_USEDEFAULT, 0, nullptr, nullptr,
//                                    nullptr, nullptr);
//   wnd::RunMessageLoop();           // until PostQuitMessage
//   wnd::StopScreen();
//
// Or derive from wnd::WindowObject (window.h) and override HandleMessage.
//
// Drawing: in WM_PAINT, HDC dc = BeginPaint(hwnd, &ps); FillRect, DrawText, BitBlt ...; EndPaint.
// Off-screen: CreateCompatibleDC + CreateCompatibleBitmap + SelectObject, then BitBlt to the window.
// Fonts: CreateFont(height, 0, FW_BOLD) (gdi.h; the files are in fonts.h). Images: DecodeImage or
// LoadImageFile (PNG, GIF, JPEG, BMP, with size caps) give a bitmap; ComposeImage scales it onto a
// background colour; DrawBitmapAlpha blends it.
//
// Headless tests (screen.h): plat::UseManualClock(), StartScreen, then TapAt/Key/Type inject input,
// AdvanceTime(ms) fires timers on the test clock, Screenshot("x.png") writes the screen,
// ScreenPixel reads it. Message boxes and modal loops can be answered by hooks (dialog.h).
//
// Resources (strings, soft-key bars, menus, dialog templates) come from a ResourceProvider that the
// resources library implements (resources.h); menus, the soft-key bar and the input panel are in
// menu.h, dialogs and message boxes in dialog.h, the controls in controls.h.
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/fonts.h"
#include "platform/ui/gdi.h"
#include "platform/ui/menu.h"
#include "platform/ui/resources.h"
#include "platform/ui/screen.h"
#include "platform/ui/types.h"
#include "platform/ui/window.h"
