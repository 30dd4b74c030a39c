// The screen surface, its two presentations (headless and a real SDL window), the shell's top bar,
// input injection and the test clock's driver.
#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <functional>

#include "platform/base/clock.h"
#include "platform/ui/controls_internal.h"
#include "platform/ui/core.h"
#include "platform/ui/screen.h"

namespace wnd {
using namespace core;

namespace {

struct ScreenState {
    ScreenOptions options;
    // Null means headless; the input and presentation code tests this pointer rather than the
    // options.
    SDL_Window* window = nullptr;
    HWND taskbar = nullptr;
    uint64_t lastPresent = 0;
    // Whether the left button is held in the SDL window; motion without it is not forwarded.
    bool mouseDown = false;
};

ScreenState& S() {
    static ScreenState s;
    return s;
}

LRESULT TaskbarProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT r;
        GetClientRect(hwnd, &r);
        HBRUSH b = CreateSolidBrush(RGB(0x1F, 0x3A, 0x60));
        FillRect(dc, &r, b);
        DeleteObject(b);
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

void PlaceTaskbar() {
    auto& s = S();
    // There is no bar when topBarHeight is 0 or less.
    if (!s.taskbar) return;
    MoveWindow(s.taskbar, 0, 0, G().width, s.options.topBarHeight, true);
}

void MakeSurface() {
    auto& g = G();
    if (g.screen) SDL_FreeSurface(g.screen);
    // The surface takes its size from G(), so the width and height must be set before this call.
    // The old pixels are lost and the new surface starts white, which is why RotateScreen
    // invalidates all windows afterwards.
    g.screen = NewSurface(g.width, g.height);
    SDL_FillRect(g.screen, nullptr, 0xFFFFFFFFu);
    g.screenDirty = true;
}

// Letters map to their upper-case codes whatever the shift state, because typed text arrives
// separately through SDL_TEXTINPUT. Zero means the key is not forwarded.
UINT MapKey(SDL_Keycode k) {
    if (k >= SDLK_a && k <= SDLK_z) return UINT('A' + (k - SDLK_a));
    if (k >= SDLK_0 && k <= SDLK_9) return UINT('0' + (k - SDLK_0));
    switch (k) {
    case SDLK_F1: return VK_F1;
    case SDLK_F2: return VK_F2;
    case SDLK_F3: return VK_F3;
    case SDLK_F4: return VK_F4;
    case SDLK_UP: return VK_UP;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return VK_RETURN;
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_BACKSPACE: return VK_BACK;
    case SDLK_HOME: return VK_THOME;
    case SDLK_SPACE: return VK_SPACE;
    case SDLK_DELETE: return VK_DELETE;
    default: return 0;
    }
}

void PollSdl() {
    auto& s = S();
    SDL_Event e;
    int zoom = std::max(1, s.options.zoom);
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
        case SDL_QUIT: PostQuitMessage(0); break;
        case SDL_MOUSEBUTTONDOWN:
            if (e.button.button == SDL_BUTTON_LEFT) {
                s.mouseDown = true;
                // SDL reports window pixels, while the window system works in unscaled ones: at
                // zoom 2, window x = 301 becomes 150.
                MouseDown(e.button.x / zoom, e.button.y / zoom);
            }
            break;
        case SDL_MOUSEBUTTONUP:
            if (e.button.button == SDL_BUTTON_LEFT) {
                s.mouseDown = false;
                MouseUp(e.button.x / zoom, e.button.y / zoom);
            }
            break;
        case SDL_MOUSEMOTION:
            if (s.mouseDown) PostInput(WM_MOUSEMOVE, 1, 0, POINT{e.motion.x / zoom, e.motion.y / zoom});
            break;
        case SDL_KEYDOWN:
            if (UINT vk = MapKey(e.key.keysym.sym)) PostInput(WM_KEYDOWN, vk, 1, POINT{});
            break;
        case SDL_KEYUP:
            if (UINT vk = MapKey(e.key.keysym.sym)) PostInput(WM_KEYUP, vk, LPARAM(0xC0000001u), POINT{});
            break;
        case SDL_TEXTINPUT: {
            WString t = [](const char* u8) {
                WString out;
                // Short UTF-8 to UTF-16 for typed characters.
                for (size_t i = 0; u8[i];) {
                    unsigned char c = static_cast<unsigned char>(u8[i]);
                    char32_t cp = c;
                    int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
                    // The lead byte keeps 5, 4 or 3 payload bits for sequences of 2, 3 or 4 bytes,
                    // and each following byte adds 6. C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
                    if (n > 1) cp = c & (0x3F >> (n - 1));
                    for (int k = 1; k < n && u8[i + size_t(k)]; ++k)
                        cp = (cp << 6) | (static_cast<unsigned char>(u8[i + size_t(k)]) & 0x3F);
                    i += size_t(n);
                    if (cp >= 0x10000) {
                        // Code points above the 16-bit range become a surrogate pair: 0x1F600 less
                        // 0x10000 is 0xF600, which gives 0xD83D and 0xDE00.
                        cp -= 0x10000;
                        out.push_back(WChar(0xD800 + (cp >> 10)));
                        out.push_back(WChar(0xDC00 + (cp & 0x3FF)));
                    } else {
                        out.push_back(WChar(cp));
                    }
                }
                return out;
            }(e.text.text);
            Type(t);
            break;
        }
        case SDL_WINDOWEVENT:
            // The surface still holds the picture, so an uncovered window only needs presenting
            // again, not repainting.
            if (e.window.event == SDL_WINDOWEVENT_EXPOSED) G().screenDirty = true;
            break;
        default: break;
        }
    }
}

void Present() {
    auto& s = S();
    auto& g = G();
    if (!s.window || !g.screenDirty) return;
    uint64_t now = SDL_GetTicks64();
    // Limits presentation to one per 16 ms. The dirty flag stays set on this early return, so a
    // later idle call shows the change.
    if (now - s.lastPresent < 16) return;
    s.lastPresent = now;
    g.screenDirty = false;
    SDL_Surface* ws = SDL_GetWindowSurface(s.window);
    if (!ws) return;
    // The scaled blit applies the zoom, since the SDL window is zoom times the size of the
    // surface.
    SDL_BlitScaled(g.screen, nullptr, ws, nullptr);
    SDL_UpdateWindowSurface(s.window);
}

}  // namespace

namespace core {

void OnIdle() {
    if (S().window) {
        PollSdl();
        Present();
    }
}

// Takes input without presenting, unlike OnIdle.
void PollInput() {
    if (S().window) PollSdl();
}

// Also true before StartScreen and after StopScreen, when no window exists.
bool IsHeadlessScreen() { return S().window == nullptr; }

}  // namespace core

bool StartScreen(const ScreenOptions& options) {
    auto& g = G();
    if (g.started) return false;
    auto& s = S();
    s = ScreenState{};
    s.options = options;
    // The options give the unrotated size: 480 by 640 with rotated set starts as 640 by 480.
    g.width = options.rotated ? options.height : options.width;
    g.height = options.rotated ? options.width : options.height;
    if (!options.headless) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
        int zoom = std::max(1, options.zoom);
        s.window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                    g.width * zoom, g.height * zoom, 0);
        if (!s.window) {
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            return false;
        }
        SDL_StartTextInput();
    }
    // StopScreen leaves SDL_ttf initialised, so a later start skips this step.
    if (!TTF_WasInit() && TTF_Init() != 0) return false;
    IMG_Init(IMG_INIT_PNG | IMG_INIT_JPG);
    MakeSurface();
    {
        std::lock_guard lock(g.mutex);
        // The thread that calls StartScreen becomes the GUI thread. This and the started flag are
        // set before the controls are registered and the top bar window is created.
        g.guiThread = std::this_thread::get_id();
        g.started = true;
        g.quit = false;
        g.posted.clear();
    }
    RegisterBuiltinControls();
    SetInputPanelHeight(options.inputPanelHeight);
    if (options.topBarHeight > 0) {
        WNDCLASS wc;
        wc.lpfnWndProc = TaskbarProc;
        wc.lpszClassName = u"HHTaskbar";
        RegisterClass(wc);
        s.taskbar = CreateWindowEx(WS_EX_TOPMOST | WS_EX_NOACTIVATE, u"HHTaskbar", u"", WS_POPUP | WS_VISIBLE, 0, 0,
                                   g.width, options.topBarHeight, nullptr, nullptr, nullptr, nullptr);
    }
    return true;
}

void StopScreen() {
    auto& g = G();
    if (!g.started) return;
    // Windows go first, while their classes and the screen surface still exist. Destroying one may
    // take others in the list with it, so each handle is checked before use.
    for (HWND h : GetTopLevelWindows())
        if (IsWindow(h)) DestroyWindow(h);
    {
        std::lock_guard lock(g.mutex);
        g.started = false;
    }
    FailPendingSends();
    g.timers.clear();
    g.classes.clear();
    g.focus = g.capture = g.active = nullptr;
    g.homeScreenShows = 0;
    g.preTranslate = nullptr;
    g.quit = false;
    if (g.screen) SDL_FreeSurface(g.screen);
    g.screen = nullptr;
    auto& s = S();
    if (s.window) {
        SDL_StopTextInput();
        SDL_DestroyWindow(s.window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    // Also forgets the top bar's handle, whose window was destroyed above.
    s = ScreenState{};
}

bool IsScreenStarted() { return G().started; }
bool IsHeadless() { return S().window == nullptr; }

int GetSystemMetrics(int index) {
    switch (index) {
    case SM_CXSCREEN: return G().width;
    case SM_CYSCREEN: return G().height;
    case SM_CXVSCROLL:
    // The shorter side decides, so rotation does not change the scroll bar size: 480 by 640 gives
    // 26 either way round, and 240 by 320 gives 13.
    case SM_CYHSCROLL: return std::min(G().width, G().height) >= 480 ? 26 : 13;
    case SM_CXBORDER:
    case SM_CYBORDER: return 1;
    default: return 0;
    }
}

// The menu bar's strip is excluded only when softKeysOutsideWorkArea is set.
RECT GetWorkArea() {
    const ScreenOptions& o = S().options;
    return RECT{0, o.topBarHeight, G().width, G().height - (o.softKeysOutsideWorkArea ? o.menuBarHeight : 0)};
}

RECT DefaultFrameRect() {
    RECT r = GetWorkArea();
    // Takes off the menu bar when the work area still includes it, so the frame ends above it
    // under both settings. With height 640 and a menu bar of 48, the bottom is 592 either way.
    if (!S().options.softKeysOutsideWorkArea) r.bottom -= S().options.menuBarHeight;
    return r;
}

int MenuBarHeight() { return S().options.menuBarHeight; }

bool SystemParametersInfo(UINT action, UINT, void* out, UINT) {
    if (action == SPI_GETWORKAREA && out) {
        *static_cast<RECT*>(out) = GetWorkArea();
        return true;
    }
    return false;
}

void RotateScreen() {
    auto& g = G();
    // Must be read before the swap, because it is calculated from the current width and height.
    const RECT before = DefaultFrameRect();
    std::swap(g.width, g.height);
    // The shell keeps the programs' windows that filled the work area filling it.
    const RECT after = DefaultFrameRect();
    // Iterates over a copy, so the loop does not depend on g.topLevel staying unchanged during
    // SetWindowPos. Only windows that match the old frame exactly are resized; others keep their
    // rectangle.
    for (Window* w : std::vector<Window*>(g.topLevel))
        if (EqualRect(&w->rect, &before))
            SetWindowPos(w->handle, nullptr, after.left, after.top, after.Width(), after.Height(),
                         SWP_NOZORDER | SWP_NOACTIVATE);
    auto& s = S();
    if (s.window) {
        int zoom = std::max(1, s.options.zoom);
        SDL_SetWindowSize(s.window, g.width * zoom, g.height * zoom);
    }
    MakeSurface();
    PlaceTaskbar();
    InvalidateRect(nullptr, nullptr, true);
    BroadcastSettingChange(SETTINGCHANGE_RESET);
}

bool SHFullScreen(HWND, DWORD state) {
    auto& s = S();
    if (!s.taskbar) return true;
    // If both flags are given, the show comes last and the bar ends up visible. Without a bar the
    // call still succeeds.
    if (state & SHFS_HIDETASKBAR) ShowWindow(s.taskbar, SW_HIDE);
    if (state & SHFS_SHOWTASKBAR) ShowWindow(s.taskbar, SW_SHOWNA);
    return true;
}

void PaintNow() {
    // Each pass paints one window and then searches again from the start, because painting can
    // change the window tree or invalidate more areas. The limit ends the loop if a window keeps
    // invalidating itself while it paints.
    for (int guard = 0; guard < 10000; ++guard) {
        HWND h = nullptr;
        // Bottom windows first, parents before children.
        std::vector<Window*> order;
        std::function<void(Window*)> walk = [&](Window* w) {
            order.push_back(w);
            for (Window* c : w->children) walk(c);
        };
        for (Window* w : G().topLevel) walk(w);
        for (Window* w : order)
            if (!IsRectEmpty(&w->update) && Visible(w) && w->redraw) {
                h = w->handle;
                break;
            }
        if (!h) return;
        UpdateWindow(h);
    }
}

bool Screenshot(const std::string& pngPath) {
    if (!G().screen) return false;
    // Pending updates are painted first, so the image shows the current state without a run of the
    // message loop.
    PaintNow();
    return IMG_SavePNG(G().screen, pngPath.c_str()) == 0;
}

COLORREF ScreenPixel(int x, int y) {
    SDL_Surface* s = G().screen;
    // A missing surface or a point outside it gives this value instead of reading beyond the
    // pixels.
    if (!s || x < 0 || y < 0 || x >= s->w || y >= s->h) return 0xFFFFFFFFu;
    PaintNow();
    // The pitch is in bytes and may exceed four times the width, so the row is found in bytes
    // before x is added in whole pixels.
    auto* p = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(s->pixels) + y * s->pitch) + x;
    return FromPixel(*p);
}

void MouseDown(int x, int y) { PostInput(WM_LBUTTONDOWN, 1, 0, POINT{x, y}); }
void MouseUp(int x, int y) { PostInput(WM_LBUTTONUP, 0, 0, POINT{x, y}); }
void MouseMove(int x, int y) { PostInput(WM_MOUSEMOVE, 1, 0, POINT{x, y}); }

void Flick(int x, int y, int dy, int steps) {
    MouseDown(x, y);
    // Multiplying before dividing spreads the rounding and makes the last step land exactly on y +
    // dy: dy = 10 in 4 steps gives offsets 2, 5, 7 and 10. With steps at 0 there are no moves
    // between press and release.
    for (int i = 1; i <= steps; ++i) MouseMove(x, y + dy * i / steps);
    MouseUp(x, y + dy);
    // On the GUI thread the input is handled before returning. From another thread it is only
    // queued, and the GUI thread must pump it. TapAt, Key and Type follow the same rule.
    if (IsGuiThread()) PumpMessages();
}

void TapAt(int x, int y) {
    MouseDown(x, y);
    MouseUp(x, y);
    if (IsGuiThread()) PumpMessages();
}

void KeyDown(UINT vk) { PostInput(WM_KEYDOWN, vk, 1, POINT{}); }
void KeyUp(UINT vk) { PostInput(WM_KEYUP, vk, LPARAM(0xC0000001u), POINT{}); }

void Key(UINT vk) {
    KeyDown(vk);
    KeyUp(vk);
    if (IsGuiThread()) PumpMessages();
}

void Type(WStringView text) {
    for (WChar c : text) PostInput(WM_CHAR, c, 1, POINT{});
    if (IsGuiThread()) PumpMessages();
}

// Moves the clock from one due timer to the next, so each is handled at its own time rather than
// all at the end. From 1000, advancing 250 with a timer due every 100 stops at 1100, 1200 and
// finally 1250.
void AdvanceTime(uint32_t ms) {
    uint64_t target = plat::NowMs() + ms;
    for (;;) {
        PumpMessages();
        uint64_t now = plat::NowMs();
        uint64_t next = NextTimerDue();
        if (next <= target) {
            // A timer that is already due needs no clock change; the next pass pumps it.
            if (next > now) plat::AdvanceClock(next - now);
        } else {
            if (target > now) plat::AdvanceClock(target - now);
            // Handles what became ready at the target time itself before returning.
            PumpMessages();
            return;
        }
    }
}

int RunInteractive() { return RunMessageLoop(); }

}  // namespace wnd
