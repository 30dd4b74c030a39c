#pragma once
// The connection manager inside the program: the module's side of the manager (settings, strings,
// questions, waits and the connection screens) and the screens themselves. Questions come from the
// manager's threads and block them until answered; screens are shown on the GUI thread, and their
// answers go back to the manager from there.
#include <atomic>
#include <memory>
#include <mutex>

#include "app/module/connection_seam.h"
#include "connection/connection_config.h"
#include "connection/connection_host.h"
#include "connection/connection_manager.h"
#include "connection/views/change_connection_view.h"
#include "connection/views/connection_priority_view.h"
#include "connection/views/connection_store.h"
#include "connection/views/network_key_view.h"
#include "connection/views/wispr_credentials_view.h"
#include "connection/views/wlan_search_view.h"
#include "ui/account_views_host.h"

class CVelmoModule;

// Where the connection checks go, from the settings under HKLM "\SOFTWARE\Velmo": "HomePageUrl",
// "BrokerHost", "BrokerPort", "TestWebHost" and "TrustedCaFile"; a missing value keeps the
// service's own.
ConnectionConfig ReadConnectionConfig();

class CModuleConnection final : public IModuleConnectionManager,
                                public ui::IConnectionMenu,
                                private IChangeConnectionResult,
                                private IConnectionHost,
                                private connviews::IChoiceSources,
                                private connviews::IWLANSearchSources,
                                private IConnectionStore,
                                private IConnectionPriorityStore {
public:
    CModuleConnection(CVelmoModule& module, IInternetConnectionCallback* owner, const ConnectionConfig& config);
    ~CModuleConnection() override;

    // IModuleConnectionManager.
    [[nodiscard]] bool Start() override;
    void Connect() override;
    void StopAutoroaming() override { manager_.StopAutoroaming(); }
    void StartAutoroaming() override { manager_.StartAutoroaming(); }
    void Stop() override;
    void OnWaitCancelled() override { manager_.OnWaitCancelled(); }
    void OfferDisconnects() override;
    [[nodiscard]] bool CreateViews() override;
    void CloseViews() override;
    void ShowChangeConnection(IChangeConnectionResult* target) override;
    void PromptForText(const char* networkName, IEnterNetworkKeyResult* result) override;
    ui::IConnectionMenu* ConnectionMenu() override { return this; }
    IChangeConnectionResult* ChangeResult() override { return this; }
    bool IsChoiceScreen(const ui::CBaseView* view) const override {
        return view && (view == choiceView_ || view == searchView_);
    }

    // ui::IConnectionMenu (GUI thread).
    WString WiFiDeviceName() override;
    [[nodiscard]] bool SetWiFiPower(bool on) override;
    // The menu's choices go to the manager as the user's change of connection.
    void ShowConnectionChoice() override { ShowChangeConnection(static_cast<IChangeConnectionResult*>(this)); }
    void ShowWLANSearch() override { ShowWLANSearch(static_cast<IChangeConnectionResult*>(this)); }
    void ShowPriorityScreen() override;
    void ShowGroupScreen() override;

    CConnectionManager& Manager() { return manager_; }
    connviews::CChangeConnectionView* ChoiceView() const { return choiceView_; }
    connviews::CConnectionGroupView* GroupView() const { return groupView_; }
    connviews::CConnectionPriorityView* PriorityView() const { return priorityView_; }
    connviews::CWISPrCredentialsView* CredentialsView() const { return credentialsView_; }
    connviews::CNetworkKeyView* NetworkKeyView() const { return keyView_; }
    connviews::CWLANSearchView* WLANSearchView() const { return searchView_; }

private:
    // IChangeConnectionResult (GUI thread): a choice made from the connection menu.
    void OnConnectionChosen(const TConnectionEntry& entry) override { manager_.ChangeConnection(entry); }

    // IConnectionHost (the manager's threads).
    std::vector<TSavedConnection> SortedConnections() override;
    int ConnectionPriority() override;
    bool ActiveSyncAllowed() override;
    bool FindConnectionEntry(const WString& name) override;
    void AddConnectionEntry(const WString& name, uint32_t kind, uint16_t providerId) override;
    uint32_t DeviceQuirks() override;
    CWISPrInfo& HotspotProviders() override;
    void SetWISPrCredentials(const std::string& ssid, const WString& userName, const WString& password) override;
    WString LoadString(int id) override;
    bool AskYesNo(int textId) override;
    bool AskYesNoText(int textId, const WString& argument) override;
    void ShowError(int textId, const WString& detail) override;
    void ShowWait(int textId, int kind) override;
    void EndWait() override;
    void AskNetworkKey(const std::string& ssid, IEnterNetworkKeyResult* result) override;
    void ShowConnectionChoice(IChangeConnectionResult* result) override;
    void ShowHotspotCredentials(const std::string& ssid, ICredentialsCallback* requester) override;
    void WithdrawHotspotCredentials(ICredentialsCallback* requester) override;
    void LeaveHotspotCredentials() override;
    void ShowCurrentConnection() override;
    void ExitProgram() override;

    // connviews::IChoiceSources and IWLANSearchSources (GUI thread).
    bool HasWiFiDevice() override;
    bool IsActiveSyncConnected() override;
    bool IsWiMAXManagerPresent() override;
    std::vector<TConnectionEntry> AvailableWiFiEntries() override;
    std::vector<TConnectionEntry> CellularAccessPoints() override;
    [[nodiscard]] bool SetWiFiPowerOn() override;
    void ShowWLANSearch(IChangeConnectionResult* target) override;
    int ModuleState() override;
    void ShowWait(uint32_t textId) override;
    bool AskYesNo(uint32_t textId) override;
    bool IsWiFiPowerOn() override;
    std::vector<TWLANNetwork> ScannedNetworks() override;
    void ShowInfo(uint32_t textId) override;
    const ui::ImageHolder* EntryIcon(const TConnectionEntry& entry, wnd::COLORREF& colour) override;

    // IConnectionStore and IConnectionPriorityStore (GUI thread).
    std::vector<TGroupRow> Connections() override;
    void MoveConnectionUp(size_t index) override;
    void MoveConnectionDown(size_t index) override;
    void RemoveConnection(size_t index) override;
    void SetActiveSyncAllowed(bool allowed) override;
    void SaveConnectionGroups() override;
    [[nodiscard]] bool WriteConnectionPriority(int value) override;
    void SetStrategy(int value) override;

    // With a desktop connection up: the user may take it (allow: ActiveSync use is switched on), or
    // go back to choosing (again), or end the program.
    void OfferActiveSync(IChangeConnectionResult* target, bool allow, const std::function<void()>& again);
    // Runs fn on the GUI thread while the screens exist.
    void OnGui(std::function<void()> fn);
    // Shows view, remembering the current one to return to (unless it is view itself).
    void ShowScreen(ui::CBaseView* view);
    void ShowContactsView();
    WString Text(int id);

    // Stands between the credentials screen and the hotspot test that asked: the test may go away
    // on its own thread while the screen is up, and withdraws itself here.
    class CredentialsRelay : public ICredentialsCallback {
    public:
        ~CredentialsRelay() override = default;
        void Set(ICredentialsCallback* requester);
        void Withdraw(ICredentialsCallback* requester);
        bool Holds(ICredentialsCallback* requester);
        void OnCredentials(const WString& userId, const WString& password) override;
        void OnCancel() override;

    private:
        // Held across the answer, so a withdrawal waits for it; recursive, for the requester may
        // ask again from within its answer.
        std::recursive_mutex lock_;
        ICredentialsCallback* requester_ = nullptr;
    };

    CVelmoModule& module_;
    CredentialsRelay credentialsRelay_;
    CConnectionManager manager_;
    std::atomic<bool> viewsAlive_{false};
    // The serials of the waits shown for the connection (its threads) and for its screens' lists.
    struct ConnectionWaits {
        uint64_t connection = 0;
        uint64_t list = 0;
        uint64_t ends = 0;  // how many ends have run
    };
    // Shows a wait and keeps its serial in `kept`. An end on another thread between the request and
    // the keeping (the request is not made under the lock: the view core takes its own) ends it too.
    void RequestWait(uint32_t textId, int kind, bool paintNow, uint64_t ConnectionWaits::*kept);
    std::mutex waitLock_;
    ConnectionWaits waits_;
    // The screens delete themselves with their windows.
    connviews::CChangeConnectionView* choiceView_ = nullptr;
    connviews::CConnectionGroupView* groupView_ = nullptr;
    connviews::CConnectionPriorityView* priorityView_ = nullptr;
    connviews::CWISPrCredentialsView* credentialsView_ = nullptr;
    connviews::CNetworkKeyView* keyView_ = nullptr;
    connviews::CWLANSearchView* searchView_ = nullptr;
};

// The module's manager on the device's networks, with the configuration from the settings.
std::unique_ptr<IModuleConnectionManager> MakeConnectionManager(CVelmoModule& module,
                                                                IInternetConnectionCallback* owner);
