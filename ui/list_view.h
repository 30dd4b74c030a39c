#pragma once
// The owner-drawn list every view uses: rows without data of their own, painted by the subclass
// into an off-screen bitmap, one selection, a scrolling text for the selected row that does not
// fit, and the report of taps and selection changes to a listener.
#include "platform/ui/controls.h"
#include "platform/ui/window.h"

namespace ui {

class IListEvent {
public:
    virtual ~IListEvent() = default;
    virtual void OnItemActivate() = 0;
    virtual void OnSelectionChanged() = 0;
    virtual void OnItemClick() = 0;
};

inline constexpr wnd::DWORD kListStyle = 0x50A24405;
inline constexpr wnd::COLORREF kSelectionColour = 0xDEB292;
inline constexpr wnd::COLORREF kListBackground = 0xFAFFFF;
inline constexpr wnd::UINT_PTR kMarqueeTimer = 1;
inline constexpr wnd::UINT kMarqueeMs = 30;

class CBaseListView : public wnd::WindowObject {
public:
    explicit CBaseListView(IListEvent* listener);
    ~CBaseListView() override;

    [[nodiscard]] bool Create(wnd::HWND parent, int left, int top, int right, int bottom, WStringView emptyText);
    void SetSelection(int index);
    void SelectPrevious();
    void SelectNext();
    void AddItem(int redrawFrom, bool redraw);
    void AppendItems(int n, bool finish);
    void RemoveItems(int n, bool selectFirst);
    void RemoveLastItem(bool keepSelection);
    void SetItemCount(int n);
    int GetItemCount() const;
    int GetSelection() const;
    int ItemHeight() const { return itemHeight_; }
    void DrawMarqueeText(wnd::HDC dc, int left, int top, int right, int bottom, WStringView text, wnd::HFONT font,
                         bool isSelected, wnd::COLORREF textColour = 0x000000);

    wnd::HBRUSH selectionBrush = nullptr;
    wnd::HBRUSH backgroundBrush = nullptr;
    bool redrawSelectionOnCreate = false;
    int lastSelected = -1;
    int marqueeOffset = 0;
    WString marqueeText;
    int marqueeWidth = 0;
    IListEvent* listener = nullptr;
    WString emptyText;

protected:
    virtual void PaintItem(wnd::HDC dc, const wnd::DRAWITEMSTRUCT& item) = 0;
    virtual void DrawItem(const wnd::DRAWITEMSTRUCT& item);
    virtual void MeasureItem(wnd::MEASUREITEMSTRUCT& item);
    wnd::LRESULT HandleMessage(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) override;
    void OnFinalMessage(wnd::HWND) override { delete this; }

private:
    void RedrawItem(int index);
    void RemoveHorizontalBar();
    void TrackSelection();
    void PaintEmpty();
    wnd::LRESULT EraseBackground(wnd::HDC dc);
    int itemHeight_ = 0;
    int marqueeCellWidth_ = 0;
    bool marqueeRunning_ = false;
    bool pressed_ = false;
    bool dragged_ = false;
    int downY_ = 0;
};

// The edit field of a list's search line and the last text read from it.
class CSearchFieldText {
public:
    explicit CSearchFieldText(wnd::HWND edit = nullptr) : edit_(edit) {}
    void SetEdit(wnd::HWND edit) { edit_ = edit; }
    // True when `editWindow` is the search field and its text changed since the last call.
    bool OnEditChange(wnd::HWND editWindow);
    WString GetText() const { return text_; }

private:
    wnd::HWND edit_;
    WString text_;
};

}  // namespace ui
