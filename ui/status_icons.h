#pragma once
// The status row of a main view: the connection icon, the network-kind icon and the strip of
// enabled services; and the scrolling one-line title header of forms and lists.
#include "platform/ui/window.h"
#include "ui/icon_animation.h"

namespace ui {

class CStatusIcons {
public:
    [[nodiscard]] bool Create(wnd::HWND parent);
    void ShowOnline();
    void ShowOffline();
    // The connecting animation (4 frames every 500 ms) at the offline place.
    void ShowConnecting();
    void MarkService(int serviceKind);
    void Relayout();

    CIconAnimation connectionIcon;
    CIconAnimation serviceStrip;
    CIconAnimation networkIcon;
    bool online = false;
};

// Network icon slot for a bearer kind; -1 for kind 7 (no bearer).
int NetworkIconSlot(int bearerKind);

inline constexpr wnd::COLORREF kHeaderTextColour = 0x808000;
inline constexpr wnd::UINT_PTR kHeaderStepTimer = 1, kHeaderPauseTimer = 2;

// Created with new; the window owns it and deletes it after its last message.
class CMCHeader : public wnd::WindowObject {
public:
    explicit CMCHeader(WStringView text = {});
    [[nodiscard]] bool CreateHeader(wnd::HWND parent, const wnd::RECT& rect);
    void SetText(WStringView text);
    const WString& Text() const { return text; }

    WString text;
    bool marqueeEnabled = true;
    int offset = 0;
    wnd::SIZE textSize;
    wnd::HFONT font = nullptr;

protected:
    wnd::LRESULT HandleMessage(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) override;
    void OnFinalMessage(wnd::HWND) override { delete this; }

private:
    void Measure();
    void Paint();
};

}  // namespace ui
