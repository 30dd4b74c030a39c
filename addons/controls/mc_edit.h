#pragma once
// The client's own edit window ("VelmoWM_MC_Edit"): white background, the input panel while it
// has the focus, tap-and-hold recognition, and an EN_CHANGE to the parent on every key press.
#include "platform/ui/window.h"

inline constexpr const char16_t* kMCEditClass = u"VelmoWM_MC_Edit";
inline constexpr wnd::DWORD kMCEditDefaultStyle = 0x56000000;

class IEditTapCallback {
public:
    virtual ~IEditTapCallback() = default;
    virtual void OnTap(wnd::HWND edit) = 0;
    virtual void OnActivate(wnd::HWND edit) = 0;
};

class CMCEdit : public wnd::WindowObject {
public:
    explicit CMCEdit(IEditTapCallback* callback = nullptr) : tapCallback(callback) {}
    // Destroying the object leaves the window to its owner; the object outlives it.
    ~CMCEdit() override = default;
    wnd::HWND CreateEdit(wnd::HWND parent, const wnd::RECT& rect, wnd::DWORD style = kMCEditDefaultStyle, int id = 0);

    IEditTapCallback* tapCallback = nullptr;

protected:
    wnd::LRESULT HandleMessage(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) override;
};
