#pragma once
// The wait dialog: a modeless busy indicator in the lower part of the screen with a sliding strip
// and, for waits that can be cancelled, a Cancel soft key. The view core creates, places and
// dismisses it on the GUI thread.
#include "foundation/sync.h"
#include "platform/ui/window.h"
#include "ui/view_core.h"

namespace ui {

inline constexpr wnd::UINT_PTR kWaitTimer = 500;
inline constexpr wnd::UINT kWaitCancelCommand = 106;

class CWaitDialog {
public:
    explicit CWaitDialog(const WaitDialogRequest& request);
    ~CWaitDialog();
    CWaitDialog(const CWaitDialog&) = delete;
    CWaitDialog& operator=(const CWaitDialog&) = delete;

    // Creates the window (owned by `owner`); false when the template cannot be used. The object
    // deletes itself after its window's last message.
    [[nodiscard]] bool Create(wnd::HWND owner);
    void MoveTo(const wnd::RECT& rect);
    // The end of the wait: stops the animation and forgets the callback and the kind.
    void Dismiss();
    wnd::HWND Handle() const { return window_; }
    WString Text() const;
    int StripOffset() const { return stripOffset_; }
    int FrameWidth() const { return frameWidth_; }

private:
    static wnd::INT_PTR DialogProc(wnd::HWND, wnd::UINT, wnd::WPARAM, wnd::LPARAM);
    wnd::INT_PTR Handle(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam);
    void OnInit();
    void OnTimer();
    void OnPaint();
    void OnCancel();

    IWaitDialogCallback* callback_ = nullptr;
    int kind_ = 0;
    WString text_;
    wnd::HBITMAP strip_ = nullptr;  // not owned
    wnd::SIZE stripSize_;
    mutable CCriticalSection lock_;
    wnd::UINT_PTR timerId_ = 0;
    wnd::RECT area_;
    int stripOffset_ = 0;
    int frameWidth_ = 0;
    wnd::HWND window_ = nullptr;
    int depth_ = 0;
    bool destroyed_ = false;
};

}  // namespace ui
