#pragma once
// The list of what the user can subscribe to: the outside service accounts and the add-ons. In
// mode 1 it is the services configuration screen, in mode 0 the Add-ons tab page. From it the
// user opens a service account form, subscribes to, opens or leaves an add-on, and reads an
// item's description.
#include <memory>
#include <mutex>
#include <vector>

#include "ui/base_view.h"
#include "ui/list_view.h"

class IAddOnViewsHost;
class CAddOnSubscriptionView;
class CMCEdit;
namespace ui {
class CMCHeader;
class CStatusIcons;
class CMCImage;
struct ImageHolder;
}  // namespace ui

struct AddOnListItem {
    enum Kind { kService = 1, kAddOn = 2 };
    int kind = kService;
    int index = 0;  // in the services list, or in the add-on manager's list
    bool visible = true;
    WString name;
    int id = 0;  // service id or add-on id
};

// What one row shows.
struct AddOnItemData {
    ui::ImageHolder* bitmap = nullptr;    // a service's icon
    std::shared_ptr<ui::CMCImage> image;  // an add-on's icon
    WString name;
    WString description;
    bool subscribed = false;
    bool blinking = false;
};

class CAddOnManagmentListView : public ui::CBaseListView {
public:
    CAddOnManagmentListView(ui::IListEvent* events, IAddOnViewsHost& host) : CBaseListView(events), host_(host) {}

    // Enabled services, subscribed add-ons, disabled services, unsubscribed add-ons.
    void Rebuild();
    // Items whose name starts with the text (ignoring case) stay visible; the rows follow.
    void SetFilter(WStringView text);
    // The item shown in that row; null past the visible items.
    AddOnListItem* ItemAtRow(int row);
    int RowOf(int kind, int index) const;
    bool GetItemData(const AddOnListItem& item, AddOnItemData& out);

    bool largeStyle = false;
    WString filter;
    std::vector<AddOnListItem> items;
    std::recursive_mutex lock;

protected:
    void PaintItem(wnd::HDC dc, const wnd::DRAWITEMSTRUCT& item) override;
    void MeasureItem(wnd::MEASUREITEMSTRUCT& item) override;

private:
    IAddOnViewsHost& host_;
};

class CAddOnManagementView : public ui::CBaseView, public ui::IListEvent {
public:
    CAddOnManagementView(IAddOnViewsHost& host, int mode);
    ~CAddOnManagementView() override;

    [[nodiscard]] bool CreateView();
    void SetSubscriptionView(CAddOnSubscriptionView* view) { subscriptionView_ = view; }
    // Rebuilds the list, keeping the selected item where it still exists.
    void Reload();

    ui::CStatusIcons* GetStatusIcons() override { return statusIcons.get(); }
    int OnKey(wnd::UINT virtualKey, bool keyDown) override;
    void SetOnline(bool online) override;
    void OnBlinkTimer() override;
    void OnShow(bool online, bool activating) override;
    void OnHide() override {}
    void OnRelayout() override;

    void OnItemActivate() override { Activate(false); }
    void OnSelectionChanged() override;
    void OnItemClick() override { OnSelectionChanged(); }

    // Command 244 (or activation when `activation`).
    void Activate(bool command);
    void ToggleViewStyle();
    wnd::HMENU OptionsMenu() const;

    int mode;
    bool closed = true;
    CAddOnManagmentListView* list = nullptr;  // owned by its window
    std::unique_ptr<ui::CStatusIcons> statusIcons;
    std::unique_ptr<CMCEdit> searchEdit;
    std::unique_ptr<ui::CSearchFieldText> searchText;
    AddOnListItem selected;
    bool hasSelection = false;
    ui::CMCHeader* header = nullptr;

protected:
    wnd::LRESULT HandleMessage(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) override;

private:
    void RefreshMenu();
    void Unsubscribe(uint16_t channelId);
    void OpenService(const AddOnListItem& item);
    void OnCommand(wnd::UINT id);
    wnd::HWND SearchWindow() const;
    const wnd::RECT& ListRect() const;
    const wnd::RECT& SearchRect() const;

    IAddOnViewsHost& host_;
    CAddOnSubscriptionView* subscriptionView_ = nullptr;
    bool online_ = false;
    bool menuOpen_ = false;  // an Options menu is up
};
