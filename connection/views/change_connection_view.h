#pragma once
// The connection choice screen: the connections usable now; the chosen one goes to a result target.
#include <functional>
#include <vector>

#include "connection/connection_types.h"
#include "connection/views/connection_group_view.h"

namespace connviews {

// What the choice screen gathers and what it asks of the program around it.
class IChoiceSources {
public:
    virtual ~IChoiceSources() = default;
    virtual bool HasWiFiDevice() = 0;
    virtual bool IsActiveSyncConnected() = 0;
    virtual bool IsWiMAXManagerPresent() = 0;
    virtual std::vector<TConnectionEntry> AvailableWiFiEntries() = 0;
    virtual std::vector<TConnectionEntry> CellularAccessPoints() = 0;
    // Switches Wi-Fi on, asking first when it is off; true when it is on.
    [[nodiscard]] virtual bool SetWiFiPowerOn() = 0;
    virtual void ShowWLANSearch(IChangeConnectionResult* target) = 0;
    // The entry's picture and its transparent colour (none: null).
    virtual const ui::ImageHolder* EntryIcon(const TConnectionEntry& entry, wnd::COLORREF& colour) = 0;
    virtual int ModuleState() = 0;
    virtual void ShowWait(uint32_t textId) = 0;
    virtual void EndWait() = 0;
    virtual bool AskYesNo(uint32_t textId) = 0;
    virtual void ExitProgram() = 0;
};

class CChangeConnectionView : public ui::CBaseView, public ui::IListEvent {
public:
    explicit CChangeConnectionView(IChoiceSources& sources);
    [[nodiscard]] bool Create();

    int OnKey(wnd::UINT virtualKey, bool keyDown) override;
    void SetOnline(bool) override {}
    void OnShow(bool online, bool activating) override;
    void OnHide() override {}
    void OnRelayout() override;
    void OnItemActivate() override { Connect(); }
    void OnSelectionChanged() override {}
    void OnItemClick() override {}

    void Connect();
    void Cancel();
    const std::vector<TConnectionEntry>& Entries() const { return entries_; }

    IChangeConnectionResult* target = nullptr;  // set by the module for each showing
    CGroupListView* list = nullptr;

protected:
    wnd::LRESULT HandleMessage(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) override;

private:
    IChoiceSources& sources_;
    std::vector<TConnectionEntry> entries_;
    wnd::HWND header_ = nullptr;
};

}  // namespace connviews
