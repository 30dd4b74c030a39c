#pragma once
// Forms taller than the screen: a view with a vertical scroll bar that scrolls its children by
// lines of 5 % of the view height, and the same as a child pane inside another view.
#include "platform/ui/controls.h"
#include "ui/base_view.h"

namespace ui {

class IEventScroolViewCallback {
public:
    virtual ~IEventScroolViewCallback() = default;
    virtual void OnScroll() = 0;
};

class CScrollableView : public CBaseView {
public:
    explicit CScrollableView(IEventScroolViewCallback* listener = nullptr);
    ~CScrollableView() override;

    void CreateScrollBar(int contentHeight, const wnd::RECT& scrollBarRect, const wnd::RECT& viewRect);
    // Returns whether the bar was shown or hidden by it.
    bool SetLayout(int contentHeight, const wnd::RECT& scrollBarRect, const wnd::RECT& viewRect);
    bool UpdateScrollRange(int contentHeight);
    void ScrollTo(int line);
    void EnsureVisible(wnd::HWND child);
    wnd::RECT& OffsetRectForScroll(wnd::RECT& rect) const;

    wnd::SCROLLINFO scrollInfo;
    wnd::HWND scrollBar = nullptr;
    bool scrollBarShown = false;
    IEventScroolViewCallback* scrollListener = nullptr;
    int lineHeight = 0;
    wnd::RECT scrollBarRect;
    wnd::RECT viewRect;

protected:
    wnd::LRESULT HandleMessage(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) override;
    // The window whose client area scrolls (the frame of a view, the pane of a container).
    wnd::HWND ScrolledWindow() const { return hwnd_; }
};

// A scrollable pane created as a child of another view (the chat history).
class CScrollableContainer : public CScrollableView {
public:
    CScrollableContainer(IEventScroolViewCallback* listener, wnd::COLORREF frameColour);
    ~CScrollableContainer() override;
    wnd::HWND CreatePane(wnd::HWND parent, const wnd::RECT& rect);
    virtual void SetFrameRect(const wnd::RECT& rect) { frameRect = rect; }

    void SetOnline(bool) override {}
    void OnShow(bool, bool) override {}
    void OnHide() override {}
    void OnRelayout() override {}

    wnd::RECT frameRect;
    wnd::HPEN framePen = nullptr;

protected:
    wnd::LRESULT HandleMessage(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) override;

private:
    void OnPaint();
};

}  // namespace ui
