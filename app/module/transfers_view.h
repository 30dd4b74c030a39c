#pragma once
// The transfers screen: the session's file transfers with their progress and state. The user pauses,
// resumes, cancels and removes them, opens or moves a received file, sorts the list, and calls or
// chats with the peer of a transfer. The rows are the file-transfer provider's items, read through
// its item accessor; the view hears of every transfer event as one of the provider's consumers.
#include <functional>
#include <memory>
#include <vector>

#include "addons/event_providers.h"
#include "app/module/transfers_view_host.h"
#include "ui/base_view.h"
#include "ui/list_view.h"

namespace ui {
class CStatusIcons;
}

// "512bytes (45%) a.jpg": the size, the state and the file name.
WString TransferStatusText(const addons::TransferItem& item, const std::function<WString(uint32_t)>& text);

// Whether a file may be handed to the desktop's opener: programs, scripts and installers never are.
bool IsOpenableFileName(WStringView name);

class CTransferListView : public ui::CBaseListView {
public:
    CTransferListView(ui::IListEvent* events, ITransferViewHost& host, addons::IItemAccessor* items)
        : CBaseListView(events), source(items), host_(host) {}
    addons::IItemAccessor* source;

protected:
    void PaintItem(wnd::HDC dc, const wnd::DRAWITEMSTRUCT& item) override;
    void MeasureItem(wnd::MEASUREITEMSTRUCT& item) override;

private:
    ITransferViewHost& host_;
};

class CTransferView : public ui::CBaseView, public ui::IListEvent, public addons::IDataConsumer {
public:
    static constexpr wnd::UINT kCmdOpen = 235, kCmdPause = 231, kCmdResume = 232, kCmdCancel = 233, kCmdRemove = 234,
                               kCmdMove = 236, kCmdSortName = 227, kCmdSortDate = 228, kCmdSortSize = 226,
                               kCmdCall = 127, kCmdChat = 120, kCmdClose = 110, kCmdCellular = 128, kCmdSkypeOut = 114,
                               kCmdSip = 129;

    // source: the provider's list; none leaves the list empty.
    CTransferView(ITransferViewHost& host, addons::IItemAccessor* source);
    ~CTransferView() override;
    [[nodiscard]] bool CreateView();

    void OnData(const addons::BaseProviderData& record) override;
    // The rows as shown: peer name and status text.
    std::vector<WString> RowTexts() const;
    addons::TransferItem* SelectedItem() const;
    CTransferListView* List() const { return list_; }
    bool CommandEnabled(wnd::UINT id) const;

    ui::CStatusIcons* GetStatusIcons() override { return statusIcons_.get(); }
    void SetOnline(bool online) override;
    void OnShow(bool online, bool activating) override;
    void OnHide() override {}
    void OnRelayout() override;
    int OnKey(wnd::UINT virtualKey, bool keyDown) override;
    void OnItemActivate() override {}
    void OnSelectionChanged() override;
    void OnItemClick() override {}

protected:
    wnd::LRESULT HandleMessage(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) override;

private:
    void OnCommand(wnd::UINT id);
    void OnHotKey(wnd::WPARAM wParam, wnd::LPARAM lParam);
    void CallPeer(wnd::UINT id, const addons::TransferItem& item);
    void UpdateMenus();
    void SyncRowCount();
    void RefreshRow(uint8_t transferId);
    void Open();
    void Move();
    void Sort(wnd::UINT id);
    wnd::HMENU OptionsMenu() const;
    WString Text(uint32_t id) const;

    ITransferViewHost& host_;
    addons::IItemAccessor* source_;
    CTransferListView* list_ = nullptr;
    std::unique_ptr<ui::CStatusIcons> statusIcons_;
    bool inMenuLoop_ = false;
};
