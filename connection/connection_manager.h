#pragma once
// The connection manager: takes candidates from the chosen strategy, brings them up through its
// connection instance, reports the bearer to the program, retries with back-off, asks the user
// when nothing works, and roams back to the preferred bearer.
#include <memory>
#include <mutex>
#include <vector>

#include "connection/autoroaming_engine.h"
#include "connection/connection_instance.h"
#include "connection/strategy.h"
#include "connection/wifi_adapter.h"
#include "connection/wimax_engine.h"
#include "foundation/thread.h"

class CConnectionManager : private IConnectionInstanceCallback,
                           private IAutoroamingEngineNotifier,
                           private ITimerTaskCallback {
public:
    enum Action : uint32_t { ActionNone = 0, ActionRun = 1, ActionFailed = 2, ActionLost = 3 };

    CConnectionManager(IConnectionHost& host, IInternetConnectionCallback* owner, const ConnectionConfig& config);
    ~CConnectionManager();
    CConnectionManager(const CConnectionManager&) = delete;
    CConnectionManager& operator=(const CConnectionManager&) = delete;

    // The module opens the adapter and starts the instance; it uses the manager only when both work.
    [[nodiscard]] bool StartInstance();
    // The first run (GUI thread).
    void Start();
    void Run();
    void SetStrategy(int index, bool recheck);
    void ChangeConnection(const TConnectionEntry& entry);
    void ScheduleReconnect();
    // The wait dialog was cancelled: re-plan from the configured strategy.
    void OnWaitCancelled();
    void StartAutoroaming();
    void StopAutoroaming();
    // Stops the reconnect timer and forgets its pending action.
    void StopReconnectTimer();

    // The connection in use (name and kind are what the screens read).
    TConnectionEntry GetCurrentEntry() const;
    int GetStatus() const { return instance_->GetStatus(); }
    CConnectionInstance& Instance() { return *instance_; }
    bool GetAvailableWiFiEntries(std::vector<TConnectionEntry>& out);
    void MergeHotspotEntries(const std::vector<TConnectionEntry>& in, std::vector<TConnectionEntry>& out);
    void MergeHotspotNetworks(const std::vector<TWLANNetwork>& in, std::vector<TWLANNetwork>& out);
    CWiFiAdapter& Adapter() { return *adapter_; }
    CWiMAXEngine& WiMAX() { return *wimax_; }

    // The delays the reconnect timer was armed with, in order (diagnostics for tests and logs).
    std::vector<uint32_t> ReconnectDelays() const;
    bool IsAutoroaming() const { return autoroaming_->IsArmed(); }
    int GetStrategyIndex() const;

private:
    void OnConnectResult(bool connected) override;
    void OnConnectionLost() override;
    void OnBetterConnection(const TConnectionEntry& entry) override;
    void OnTimer() override;

    bool HasNoSavedConnections();
    void PromptNoConnection();
    void OfferToAddToGroup();
    void ArmReconnect(uint32_t action, uint32_t delay);
    StrategyInputs ReadInputs();
    int Priority();

    IConnectionHost& host_;
    IInternetConnectionCallback* owner_;
    ConnectionConfig config_;
    std::unique_ptr<CWiFiAdapter> adapter_;
    std::unique_ptr<CWiMAXEngine> wimax_;
    std::unique_ptr<CTimerTask> reconnectTimer_ = std::make_unique<CTimerTask>();
    std::unique_ptr<CAutoroamingEngine> autoroaming_;
    std::unique_ptr<CConnectionInstance> instance_;

    // The strategy, its index, the automatic flag and the reconnect timer's action and attempts are
    // shared by the GUI, instance, timer and probe threads.
    mutable std::recursive_mutex lock_;
    std::unique_ptr<IStrategy> strategy_;
    int index_ = 0;
    bool automatic_ = false;
    uint32_t action_ = ActionNone;
    uint32_t attempts_ = 0;
    std::vector<uint32_t> delays_;
    bool closing_ = false;  // the destructor runs: no new work
};
