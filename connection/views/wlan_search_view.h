#pragma once
// The WLAN search screen: the Wi-Fi networks of the adapter's latest scan (a hotspot provider's
// networks as one row), with signal strength and security; the network picked goes to a result
// target. It refreshes once, a few seconds after each showing.
#include <mutex>
#include <string>
#include <vector>

#include "connection/connection_types.h"
#include "ui/base_view.h"
#include "ui/list_view.h"
#include "ui/resource_manager.h"
#include "resources/string_ids.h"

namespace connviews {

inline constexpr wnd::UINT_PTR kRefreshTimer = 102;
inline constexpr wnd::UINT kRefreshDelayMs = 3000;

// What the search screen reads of the Wi-Fi adapter and asks of the program around it.
class IWLANSearchSources {
public:
    virtual ~IWLANSearchSources() = default;
    virtual bool IsWiFiPowerOn() = 0;
    // The latest scan with each hotspot provider's networks merged into one.
    virtual std::vector<TWLANNetwork> ScannedNetworks() = 0;
    virtual void EndWait() = 0;
    virtual void ShowInfo(uint32_t textId) = 0;
    // The picture of a connection entry and its transparent colour; null: none. The image stays
    // valid while the screen shows it (the program owns it).
    virtual const ui::ImageHolder* EntryIcon(const TConnectionEntry& entry, wnd::COLORREF& colour) = 0;
};

struct TWLANRow {
    std::string ssid;
    uint32_t type = ENTRY_NONE;
    bool secured = false;
    uint16_t providerId = kNoProvider;
    int signalSlot = -1;                    // skin image by signal quality; -1: none
    int securitySlot = 0;                   // skin image of a secured or an open network
    const ui::ImageHolder* icon = nullptr;  // the entry's picture, drawn at the left edge
    wnd::COLORREF iconColour = 0;           // its transparent colour
};

// The row of one network as the screen shows it.
TWLANRow MakeWLANRow(const TWLANNetwork& network);

class CWLANListView : public ui::CBaseListView {
public:
    using ui::CBaseListView::CBaseListView;
    void SetRows(std::vector<TWLANRow> rows);
    std::vector<TWLANRow> Rows() const;

protected:
    void PaintItem(wnd::HDC dc, const wnd::DRAWITEMSTRUCT& item) override;

private:
    mutable std::mutex lock_;  // rows are replaced and read under it
    std::vector<TWLANRow> rows_;
};

class CWLANSearchView : public ui::CBaseView, public ui::IListEvent {
public:
    explicit CWLANSearchView(IWLANSearchSources& sources);
    [[nodiscard]] bool Create();

    int OnKey(wnd::UINT virtualKey, bool keyDown) override;
    void SetOnline(bool) override {}
    void OnShow(bool online, bool activating) override;
    void OnHide() override;
    void OnRelayout() override;
    void OnItemActivate() override { Connect(); }
    void OnSelectionChanged() override {}
    void OnItemClick() override {}

    void Refresh();
    void Connect();
    void Back();

    IChangeConnectionResult* target = nullptr;  // set by the module for each showing
    CWLANListView* list = nullptr;

protected:
    wnd::LRESULT HandleMessage(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) override;

private:
    void OnRefreshTimer();
    IWLANSearchSources& sources_;
    wnd::HWND header_ = nullptr;
};

}  // namespace connviews
