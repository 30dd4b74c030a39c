#pragma once
// The connection group screen: the saved connections in priority order with Up, Down and Remove.
// Changes stay in the settings' list until Back writes them.
#include <functional>
#include <vector>

#include "connection/views/connection_store.h"
#include "ui/base_view.h"
#include "ui/list_view.h"

namespace connviews {

inline constexpr int kListId = 200;  // control id of the connection lists
inline constexpr wnd::UINT kCmdUp = 132, kCmdDown = 133, kCmdRemove = 134, kCmdOptions = 135, kCmdBack = 118;

class CGroupListView : public ui::CBaseListView {
public:
    using ui::CBaseListView::CBaseListView;
    std::vector<TGroupRow> rows;
    int font = 7;  // bold on the group list, 5 on the choice list

protected:
    void PaintItem(wnd::HDC dc, const wnd::DRAWITEMSTRUCT& item) override;
    // Rows as tall as the connection lists' row, room for the entry's picture.
    void MeasureItem(wnd::MEASUREITEMSTRUCT& item) override;
};

class CConnectionGroupView : public ui::CBaseView, public ui::IListEvent {
public:
    // onBack: the connection menu is shown again.
    CConnectionGroupView(IConnectionStore& store, std::function<void()> onBack);
    [[nodiscard]] bool Create();

    int OnKey(wnd::UINT virtualKey, bool keyDown) override;
    void SetOnline(bool) override {}
    void OnShow(bool online, bool activating) override;
    void OnHide() override {}
    void OnRelayout() override;
    void OnItemActivate() override {}
    void OnSelectionChanged() override { UpdatePopup(); }
    void OnItemClick() override {}

    void Command(wnd::UINT id);
    bool UpEnabled() const { return upEnabled_; }
    bool DownEnabled() const { return downEnabled_; }
    CGroupListView* list = nullptr;

protected:
    wnd::LRESULT HandleMessage(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) override;

private:
    void Refill();
    void UpdatePopup();
    IConnectionStore& store_;
    std::function<void()> onBack_;
    wnd::HWND header_ = nullptr;
    bool upEnabled_ = false, downEnabled_ = false;
};

}  // namespace connviews
