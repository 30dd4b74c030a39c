#pragma once
// The hidden dispatcher window of the program: it is never shown and carries the work that other
// threads hand to the GUI thread, the one-second tick, the presence flush timer and the server-wait
// timer; it carries the generic requests of ui::CGuiThread. Its class name is the program's single-instance name, so a
// second start can find it.
#include <atomic>
#include <functional>
#include <memory>
#include <utility>

#include "app/gui_thread_callback.h"
#include "platform/ui/window.h"
#include "ui/gui_thread.h"

inline constexpr wnd::UINT kMsgShowChatMessage = 0x402;
inline constexpr wnd::UINT kMsgStopSound = 0x405;
inline constexpr wnd::UINT kMsgPlaySound = 0x406;
inline constexpr wnd::UINT kMsgQuit = 0x40B;
inline constexpr wnd::UINT kMsgTrayNotify = 0x40C;
inline constexpr wnd::UINT kMsgShowChangeConnection = 0x40D;
inline constexpr wnd::UINT kMsgSplashPaint = 0x40E;
inline constexpr wnd::UINT kMsgStartConnection = 0x40F;
inline constexpr wnd::UINT kMsgPromptForText = 0x511;
inline constexpr wnd::UINT kMsgShowContactsView = 0x512;
inline constexpr wnd::UINT kMsgRunScript = 0x513;
inline constexpr wnd::UINT kMsgCreateControl = 0x514;
inline constexpr wnd::UINT kMsgOpenChatSession = 0x515;

inline constexpr wnd::UINT_PTR kServerWaitTimer = 2;
inline constexpr wnd::UINT_PTR kBlinkTimer = 4;
inline constexpr wnd::UINT_PTR kPresenceTimer = 5;
// After a tray tap, or the End key bringing an active call forward, the current view comes to the front.
inline constexpr wnd::UINT_PTR kTrayFrontTimer = 6;
inline constexpr wnd::UINT kTrayFrontMs = 500;
inline constexpr wnd::UINT_PTR kDelayedWorkTimer = 7;
inline constexpr wnd::UINT kBlinkPeriodMs = 1000;
inline constexpr wnd::UINT kServerWaitMs = 240000;

inline constexpr const char16_t* kProgramName = u"velmo\u2122";

class CMainWindow {
public:
    explicit CMainWindow(IGUIThreadCallback* callback);
    ~CMainWindow();
    CMainWindow(const CMainWindow&) = delete;
    CMainWindow& operator=(const CMainWindow&) = delete;

    [[nodiscard]] bool Create();
    void Destroy();
    wnd::HWND Handle() const { return hwnd_.load(); }
    // Any thread: runs fn on the GUI thread (ui::CGuiThread::Post, whose requests this window carries).
    bool Post(std::function<void()> fn) { return ui::CGuiThread::Post(std::move(fn)); }

    // GUI thread: runs fn once ms have passed; a later call replaces work that has not run yet.
    void RunAfter(wnd::UINT ms, std::function<void()> fn);

    bool blinkPhase = false;

private:
    static wnd::LRESULT Proc(wnd::HWND, wnd::UINT, wnd::WPARAM, wnd::LPARAM);
    // A tap on one of the program's tray icons (message 0x40C).
    void OnTrayNotify(uint32_t icon, uint32_t mouseMessage);
    wnd::LRESULT Handle(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam);

    IGUIThreadCallback* callback_;

    std::atomic<wnd::HWND> hwnd_{nullptr};
    std::function<void()> delayed_;
};
