#pragma once
// The Buddies tab: one owner-drawn row per visible buddy of the storage (presence, network, name),
// the search field that filters the rows by name, the status strip, and the commands of the
// "Menu" soft key: chat, call, add and remove buddies, settings, sign-out and exit. It hosts add-on
// controls, among them the menu of the selected add-on's own commands.
#include <memory>
#include <optional>
#include <vector>

#include "addons/controls/control_host.h"
#include "app/common_storage.h"
#include "ui/base_view.h"
#include "ui/list_view.h"

class IContactsViewHost;
namespace ui {
class CStatusIcons;
}

class CContactsListView : public ui::CBaseListView {
public:
    CContactsListView(ui::IListEvent* events, CCommonStorage* storageIn, IContactsViewHost& host)
        : CBaseListView(events), storage(storageIn), host_(host) {}

    CCommonStorage* storage;
    wnd::RECT selectedRowRect;

protected:
    void PaintItem(wnd::HDC dc, const wnd::DRAWITEMSTRUCT& item) override;
    void MeasureItem(wnd::MEASUREITEMSTRUCT& item) override;

private:
    // The add-on's own image in the square; false when it has none or it is blinked off now.
    bool DrawAddOnImage(wnd::HDC dc, const BuddyRecord& buddy, const wnd::RECT& square);

    IContactsViewHost& host_;
};

class CContactsView : public ui::CBaseView, public ui::IListEvent, public CBaseViewPlaceHolder {
public:
    // Soft keys and menu commands.
    enum Command : wnd::UINT {
        kCmdLeftKey = 96,
        kCmdMenu = 97,
        kCmdChat = 98,
        kCmdAddBuddy = 99,
        kCmdLockKeypad = 100,
        kCmdAddOns = 101,
        kCmdPhoneContacts = 102,
        kCmdAutostart = 103,
        kCmdConnectionManager = 104,
        kCmdAbout = 105,
        kCmdRemove = 113,
        kCmdSkypeOut = 114,
        kCmdVelmoCall = 127,
        kCmdCellularCall = 128,
        kCmdSipCall = 129,
        kCmdShowUserId = 130,
        kCmdBTHeadset = 131,
        kCmdChangeConnection = 136,
        kCmdLanguage = 140,
        kCmdJoystick = 202,
        kCmdPrivacy = 203,
        kCmdSendImages = 219,
        kCmdSendBrowse = 222,
        kCmdLogout = 418,
        kCmdExit = 94,
        kCmdEarpiece = 959,
    };
    static constexpr int kSearchLimit = 64;

    explicit CContactsView(IContactsViewHost& host);
    ~CContactsView() override;
    [[nodiscard]] bool CreateView();

    ui::CStatusIcons* GetStatusIcons() override { return statusIcons.get(); }
    int OnKey(wnd::UINT virtualKey, bool keyDown) override;
    void SetOnline(bool online) override;
    void OnShow(bool, bool) override {}
    // The shown add-on rows whose icon blinks are drawn again, in step with the module's phase.
    void OnBlinkTimer() override;
    void OnHide() override {}
    void OnRelayout() override;

    // Store changes (GUI thread): the rows follow the store's visible buddies by index.
    void OnBuddyInserted(int index);
    void OnBuddiesAppended(int count);
    void RedrawBuddies(int first, int last);
    void OnBuddyRemoved();
    void OnBuddiesRemoved(int count);
    // The row count again from the store (sign-out, a reordering of the whole store).
    void Reload();
    // A copy of the selected visible buddy; none when nothing is selected.
    std::optional<BuddyRecord> GetSelectedBuddy() const;
    void UpdateBluetoothMenu(bool headsetConnected);
    // A gateway service was turned on or off: its call items follow at once.
    void OnServicesChanged() { UpdateMenus(); }

    // IListEvent.
    void OnItemActivate() override { ActivateSelected(); }
    void OnSelectionChanged() override;
    void OnItemClick() override {}

    // Add-on control host: controls make no windows here, menus go into the "Menu" popup.
    wnd::HWND GetHostWindow() override { return nullptr; }
    wnd::HMENU GetMenu(uint32_t) override { return mainMenu; }
    void OnControlsChanged() override;

    // What the rows show, one "name - presence" text each, in list order.
    std::vector<WString> RowTexts() const;
    int SelectedRow() const;
    wnd::HMENU MainMenu() const { return mainMenu; }
    wnd::HWND SearchEdit() const { return searchEdit; }

    std::unique_ptr<ui::CStatusIcons> statusIcons;
    std::optional<BuddyRecord> selectedCopy;
    CContactsListView* list = nullptr;  // deletes itself with its window
    wnd::HWND searchEdit = nullptr;
    std::unique_ptr<ui::CSearchFieldText> searchText;
    wnd::HMENU mainMenu = nullptr;
    wnd::HMENU callTypeMenu = nullptr;
    bool inMenuLoop = false;
    bool headsetState = false;
    bool btItemInserted = false;

protected:
    wnd::LRESULT HandleMessage(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) override;

private:
    [[nodiscard]] bool OnCreate();
    void OnCommand(wnd::UINT id, wnd::UINT code, wnd::HWND from);
    void OnHotKey(wnd::WPARAM wParam, wnd::LPARAM lParam);
    int ActivateSelected();
    void CallSelected();
    void RemoveSelected();
    void ApplySearchFilter(const WString& text);
    void UpdateSelection();
    // The menu of the selected add-on's own commands follows the selection (contacts_addon_menu.cpp).
    void UpdateAddOnMenu(const BuddyRecord* buddy);
    void RemoveAddOnControls();
    // Asks the server for the add-on's page.
    void OpenAddOn(const BuddyRecord& buddy);
    // Unsubscribes from the add-on of the row (asks first; the service's answer removes the row).
    void LeaveAddOn(const BuddyRecord& buddy);
    void UpdateMenus();
    void UpdateAutostartMenu();
    void UpdateEarpieceMenu();
    void UpdatePhoneContactsMenu();
    // Reselects the remembered buddy after a store change (or the first row), redraw back on.
    void RestoreSelection();
    void EnableItem(wnd::UINT id, bool enable);
    void SetItemText(wnd::UINT id, uint32_t textId);
    bool IsOnline() const;

    IContactsViewHost& host_;
};
