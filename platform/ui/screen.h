#pragma once
// The simulated phone screen: its size and orientation, the top bar, the work area, the two
// presentations (headless or a real SDL window) and the input a test or a person gives it.
//
// Headless, everything is drawn into an offscreen surface; Screenshot writes it as PNG, TapAt/Key/
// Type inject input through the GUI thread's queue, and AdvanceTime moves the test clock (the
// process must be on the manual clock, plat::UseManualClock) firing every timer on its due time.
// With a real window, the same surface is shown in an SDL window (zoomed), the mouse taps, and the
// keyboard gives F1/F2 as the soft keys, arrows, Enter, Escape as Back, F3 Talk, F4 End and text.
#include <string>

#include "platform/ui/types.h"

namespace wnd {

struct ScreenOptions {
    int width = 240;
    int height = 320;
    bool rotated = false;         // swaps width and height (landscape)
    bool headless = true;         // false: open a real SDL window
    int zoom = 1;                 // real window: pixels per screen pixel
    int topBarHeight = 26;        // the shell's top bar (class "HHTaskbar"); 0: none
    int menuBarHeight = 26;       // the soft-key bar at the bottom
    int inputPanelHeight = 80;    // the on-screen keypad when shown
    std::string title = "velmo";  // real window title
    // The Smartphone shell: the work area ends above the soft-key bar, which is not the
    // application's to cover. The Pocket PC shell counts the bar's place as work area.
    bool softKeysOutsideWorkArea = false;
};

// Starts the window system on the calling thread, which becomes the GUI thread. Registers the
// built-in control classes and creates the shell's top bar. False when SDL or the fonts fail.
bool StartScreen(const ScreenOptions& options);
// Destroys every window and frees the screen; pending cross-thread sends return 0.
void StopScreen();
bool IsScreenStarted();
bool IsHeadless();

// Screen geometry.
inline constexpr int SM_CXSCREEN = 0, SM_CYSCREEN = 1, SM_CXVSCROLL = 2, SM_CYHSCROLL = 3, SM_CXBORDER = 5,
                     SM_CYBORDER = 6;
int GetSystemMetrics(int index);
// The work area: below the top bar, down to the bottom of the screen (the soft-key bar included
// unless softKeysOutsideWorkArea). Hiding the bar (SHFullScreen) leaves it as it is: the bar keeps
// its place, and a full-screen window moves itself over it.
bool SystemParametersInfo(UINT action, UINT param, void* out, UINT flags);
RECT GetWorkArea();
// The rectangle a top-level frame gets by default: the work area less the soft-key bar, so from the
// top bar's bottom to the soft-key bar's top.
RECT DefaultFrameRect();
int MenuBarHeight();
// Turns the screen (swaps width and height), gives the top-level windows that filled the default
// frame rectangle the new one, repaints everything and sends WM_SETTINGCHANGE (SETTINGCHANGE_RESET)
// to the top-level windows.
void RotateScreen();

// The shell's full-screen switch for a window: hides or shows the top bar, not changing the work
// area.
inline constexpr DWORD SHFS_SHOWTASKBAR = 0x1, SHFS_HIDETASKBAR = 0x2, SHFS_SHOWSIPBUTTON = 0x4,
                       SHFS_HIDESIPBUTTON = 0x8, SHFS_SHOWSTARTICON = 0x10, SHFS_HIDESTARTICON = 0x20;
bool SHFullScreen(HWND hwnd, DWORD state);

// Headless output and input.
bool Screenshot(const std::string& pngPath);
COLORREF ScreenPixel(int x, int y);
// Paints every invalid window now, without running other messages.
void PaintNow();
// A tap: button down and up at a screen point (posted, then handled).
void TapAt(int x, int y);
void MouseDown(int x, int y);
void MouseUp(int x, int y);
// The stylus moving while it is down (WM_MOUSEMOVE to the window under it or to the capture).
void MouseMove(int x, int y);
// A stroke: down at (x, y), `steps` moves to (x, y + dy), up there.
void Flick(int x, int y, int dy, int steps = 4);
// A key press and release (WM_KEYDOWN and WM_KEYUP to the focus window, through the queue).
void Key(UINT vk);
void KeyDown(UINT vk);
void KeyUp(UINT vk);
// Characters as WM_CHAR to the focus window.
void Type(WStringView text);
// Moves the manual clock forward by ms, stopping at each timer's due time to let it fire.
void AdvanceTime(uint32_t ms);

// Real window: runs until WM_QUIT or the window is closed.
int RunInteractive();

}  // namespace wnd
