#pragma once
// A small animated icon window: one frame of a strip of equal frames, stepped by timer 1, with an
// optional dashed outline around one of `cellCount` cells (the service strip's marked service).
#include "platform/ui/window.h"

namespace ui {

struct ImageHolder;

inline constexpr wnd::UINT_PTR kIconTimer = 1;

class CIconAnimation : public wnd::WindowObject {
public:
    CIconAnimation();
    ~CIconAnimation() override;

    [[nodiscard]] bool Create(ImageHolder* image, wnd::HWND parent, const wnd::RECT& rect);
    void SetImage(ImageHolder* image);
    void SetImageAndRect(ImageHolder* image, const wnd::RECT& rect);
    void SetFrameCount(int n);
    void StartAnimation(int frames, wnd::UINT intervalMs);
    void StopAnimation();

    wnd::HPEN markerPen = nullptr;
    ImageHolder* image = nullptr;
    int frameCount = 1;
    int currentFrame = 0;
    int frameWidth = 0;
    int frameHeight = 0;
    int markedCell = -1;
    int cellCount = 1;
    bool timerRunning = false;
    wnd::UINT timerInterval = 500;
    wnd::COLORREF transparentColour = 0;
    bool alignRight = false;

protected:
    wnd::LRESULT HandleMessage(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) override;
    void OnFinalMessage(wnd::HWND) override {}

private:
    void Measure();
    void Paint();
};

}  // namespace ui
