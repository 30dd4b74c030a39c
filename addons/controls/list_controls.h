#pragma once
// Add-on lists: plain text items, icon items, and icon items with a second line, optionally with
// a search box under the list that filters the items by the start of their labels.
#include <memory>
#include <vector>

#include "addons/controls/base_control.h"
#include "addons/controls/control_downloads.h"
#include "addons/controls/mc_edit.h"
#include "ui/list_view.h"

class CMCList : public ui::CBaseListView {
public:
    struct MEDIA_LIST_ITEM {
        virtual ~MEDIA_LIST_ITEM() = default;
        WString id, label;
        ui::CMCImage* image = nullptr;  // lent by the control's item record
        bool visible = true;
        uint32_t blink = 0;
    };
    CMCList(ui::IListEvent* listener, IEditTapCallback* tap, bool icons);
    ~CMCList() override;

    // The n-th visible item, or null.
    MEDIA_LIST_ITEM* VisibleItem(int row) const;
    int VisibleCount() const;

    IEditTapCallback* tapCallback;
    std::vector<MEDIA_LIST_ITEM*> items;  // owned
    bool icons;

protected:
    void PaintItem(wnd::HDC dc, const wnd::DRAWITEMSTRUCT& item) override;
    void MeasureItem(wnd::MEASUREITEMSTRUCT& item) override;
    wnd::LRESULT HandleMessage(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) override;
};

class CMCExtendedList : public CMCList {
public:
    struct MEDIA_LIST_ITEM_EX : MEDIA_LIST_ITEM {
        WString detail;
    };
    CMCExtendedList(ui::IListEvent* events, IEditTapCallback* tap) : CMCList(events, tap, true) {}

protected:
    void PaintItem(wnd::HDC dc, const wnd::DRAWITEMSTRUCT& item) override;
    void MeasureItem(wnd::MEASUREITEMSTRUCT& item) override;
};

class CMCIconTextListControl : public wnd::WindowObject,
                               public CMediaBaseControl,
                               public ui::IListEvent,
                               public IEditTapCallback {
public:
    explicit CMCIconTextListControl(const TCreationParameters& parameters);
    ~CMCIconTextListControl() override;

    void AssignModel(const MediaChannelControl& model) override;
    void Scroll(int dy) override;
    void Reparent() override;
    void SetFocus(bool on) override;
    bool HandleKey(wnd::UINT vk) override;
    bool HandleChar(WChar ch) override;
    bool CanBeActive() override { return enabled; }
    bool IsListControl() override { return true; }
    void Hide() override;
    void GetCommands(MediaChannelCommandList& out) override;
    void Create() override;
    void Destroy() override { delete this; }

    // The selected item's id parameter (lent), or null.
    MediaChannelParameter* GetSelectedItemId();
    // Selects and shows the first item with that id; false when there is none among the items
    // shown.
    bool FocusItem(WStringView id);
    // True when the search box held text; it loses its last character.
    bool EraseSearchChar();

    void OnItemActivate() override;
    void OnSelectionChanged() override;
    void OnItemClick() override {}
    void OnTap(wnd::HWND window) override;
    void OnActivate(wnd::HWND) override {}

    struct ItemRecord {
        WString id, label, detail;
        std::unique_ptr<ui::CMCImage> icon;
        IBaseListItem* model = nullptr;  // lent from the control's model; holds the item's commands
        ~ItemRecord();
    };
    CMCList* list = nullptr;  // its window owns it once created
    CMCEdit* searchBox = nullptr;
    std::unique_ptr<ui::CSearchFieldText> searchState;
    bool icons = false;
    bool hasSearchBox = false;
    wnd::HWND focusedChild = nullptr;
    std::vector<std::unique_ptr<ItemRecord>> records;

protected:
    wnd::LRESULT HandleMessage(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) override;

private:
    void BuildRecords();
    void Place(int dy, bool move);
    void DestroyWindows();
    void ApplyFilter(WStringView filter);
    int SelectedRecord() const;
    void OnIconArrived(const WString& key, const WString& path, bool success);
    CControlDownloads downloads_;
    bool recordsBuilt_ = false;
};
