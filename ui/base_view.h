#pragma once
// Every screen is a view: a top-level frame of class "VelmoWM" and the view contract the core uses
// to switch between them (one shown at a time), plus the helpers all views share.
#include <cstdint>

#include "platform/ui/window.h"

namespace ui {

class CStatusIcons;

inline constexpr wnd::DWORD kViewFrameStyle = 0x06080000;  // WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_SYSMENU
inline constexpr const char16_t* kViewClass = u"VelmoWM";
inline constexpr const char16_t* kSelectionFrameClass = u"VelmoWM_MC_SelWindow";

class CBaseView : public wnd::WindowObject {
public:
    CBaseView();
    ~CBaseView() override;

    virtual CStatusIcons* GetStatusIcons() { return nullptr; }
    // Every key down and up before it is dispatched (not while the wait dialog is up); nonzero
    // swallows it.
    virtual int OnKey(wnd::UINT virtualKey, bool keyDown);
    virtual void SetOnline(bool online) = 0;
    virtual void OnBlinkTimer() {}
    virtual void OnShow(bool online, bool activating) = 0;
    virtual void OnHide() = 0;
    virtual void OnRelayout() = 0;

    // Creates the frame window at the default place (the work area above the soft-key bar).
    wnd::HWND CreateFrame(WStringView title = {});
    [[nodiscard]] bool CreateMenuBar(wnd::HWND frame, uint32_t barId);
    void Activate(bool online);
    void Relayout();

    wnd::HWND frameWindow = nullptr;
    bool created = false;
    wnd::HWND menuBar = nullptr;
    bool active = false;
    bool hasTab = false;
    int languageIndex = 0;
    CBaseView* previousView = nullptr;

protected:
    // The message handling every view shares; subclasses call it for what they do not handle.
    wnd::LRESULT HandleMessage(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) override;
    // The window owns the object: it deletes itself after its last message.
    void OnFinalMessage(wnd::HWND) override;
};

// WM_CTLCOLOR* answer of views and dialogs: black on white, one white brush for the program's life.
wnd::HBRUSH SetViewControlColors(wnd::HDC dc);
// WM_ERASEBKGND answer of views: white everywhere except under visible children (selection frames
// are painted over and redraw themselves). Returns 1.
wnd::LRESULT EraseViewBackground(wnd::HWND window, wnd::HDC dc);

}  // namespace ui
