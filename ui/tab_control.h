/*
 * Declares a window class that tracks open views as Tab records and fixed pages as TabPageInfo
 * records, in two separate vectors. Callers name an entry by its CBaseView pointer, while the
 * selection and the scroll state are kept as positions, so private lookups turn a view into an
 * index. Layout, painting and hit testing share the widths and positions held here. Results go
 * back through the ITabControlCallback given to the constructor.
 */
#pragma once
// The strip of tabs along the bottom of the main views (one child window, moved into the shown
// view), and the "Go To" menu of fixed pages and open tabs that views put in their option menus.
#include <vector>

#include "foundation/sync.h"
#include "platform/ui/window.h"

namespace ui {

class CBaseView;
struct ImageHolder;

struct TabPageInfo {
    CBaseView* view = nullptr;
    WString caption;
    ImageHolder* icon = nullptr;
    int sortKey = 7;
    WString menuText;
    bool animated = false;
    int frameCount = 1;
    bool attention = false;
};

class ITabControlCallback {
public:
    virtual ~ITabControlCallback() = default;
    virtual void OnTabSelected(CBaseView* view) = 0;
    virtual void OnTabShowPage(const TabPageInfo& page) = 0;
};

// The two bases lie 255 apart, so tab commands have room from 2000 to 2254 before the page
// commands start.
inline constexpr wnd::UINT kFirstTabCommand = 2000;
inline constexpr wnd::UINT kFirstPageCommand = 2255;
inline constexpr wnd::UINT_PTR kTabTimer = 3;
// These are all negative, so one int can hold either a tab index, from 0 up, or one of these
// targets.
inline constexpr int kPressedNone = -3, kPressedLeftArrow = -2, kPressedRightArrow = -1;

class CTabControl : public wnd::WindowObject {
public:
    struct Tab {
        WString caption;
        ImageHolder* icon = nullptr;
        int sortKey = 7;
        bool selected = false;
        bool mayCycle = false;
        bool cycling = false;
        int frameCount = 1;
        bool attention = false;
        CBaseView* view = nullptr;
        int frameCounter = 0;
        WString menuText;
    };

    explicit CTabControl(ITabControlCallback* callback);
    ~CTabControl() override;

    [[nodiscard]] bool CreateStrip(ImageHolder* tabSprite, ImageHolder* arrowsActive, ImageHolder* arrowsInactive,
                                   wnd::HWND parent, const wnd::RECT& rect);
    void AddPage(const TabPageInfo& page);
    // Takes a non-const reference, so the caller's record may come back changed and a temporary
    // cannot be passed.
    void AddTab(TabPageInfo& info);
    void RemoveTab(CBaseView* view);
    bool HasTab(CBaseView* view) const;
    void ActivatePage(CBaseView* view);
    void SelectTab(int n);
    void SelectNextTab();
    void FlashTab(CBaseView* view);
    void SetTabIcon(CBaseView* view, ImageHolder* icon, int cycleMode);
    bool OnCommand(wnd::UINT command);
    void Relayout();

    ITabControlCallback* callback;
    std::vector<Tab> tabs;
    // -1 lies outside the vector, so check it before using current as an index.
    int current = -1;
    wnd::HMENU goToMenu = nullptr;
    std::vector<TabPageInfo> pages;
    int firstVisible = 0;
    int visibleCount = 4;
    int selectedWidth = 0;
    int tabWidth = 0;
    wnd::HBRUSH backgroundBrush = nullptr;
    ImageHolder* tabSprite = nullptr;
    ImageHolder* arrowsActive = nullptr;
    ImageHolder* arrowsInactive = nullptr;
    wnd::SIZE spriteSize, arrowSize;
    wnd::HFONT font = nullptr;
    wnd::UINT_PTR timerId = 0;
    int pressedTarget = kPressedNone;
    CCriticalSection lock;

protected:
    wnd::LRESULT HandleMessage(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) override;

private:
    int PageOf(CBaseView* view) const;
    int IndexOf(CBaseView* view) const;
    void UpdateMenuState();
    void ComputeLayout();
    void MakeFont();
    void KeepCurrentVisible();
    int HitTest(int x) const;
    void Paint();
    void DrawTab(wnd::HDC dc, int index, const wnd::RECT& r, bool last);
    double Scale() const;
};

}  // namespace ui
