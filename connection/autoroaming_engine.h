#pragma once
// Roaming back to the preferred bearer: every 60 s a probe instance of its own tries the
// strategy's preferred entries silently; the first that gets through the whole chain is handed
// to the manager. Reports to the manager are made outside the engine's lock.
#include <memory>
#include <mutex>
#include <vector>

#include "connection/connection_instance.h"
#include "foundation/thread.h"

class IAutoroamingEngineNotifier {
public:
    virtual void OnBetterConnection(const TConnectionEntry& entry) = 0;

protected:
    ~IAutoroamingEngineNotifier() = default;
};

class CAutoroamingEngine : private IConnectionInstanceCallback, private ITimerTaskCallback {
public:
    static constexpr uint32_t kRoundMs = 60000;

    CAutoroamingEngine(IConnectionHost& host, const ConnectionConfig& config, CWiFiAdapter& adapter,
                       CWiMAXEngine& wimax, IAutoroamingEngineNotifier* notifier);
    virtual ~CAutoroamingEngine();

    // Replaces the candidates and arms the timer for a full round.
    void Start(const std::vector<TConnectionEntry>& candidates);
    // Stops the timer and the probe.
    void Stop();
    // Stop, and ends the timer's and the probe's threads.
    void Shutdown();
    bool IsArmed() const;

private:
    void OnConnectResult(bool connected) override;
    void OnConnectionLost() override {}
    void OnTimer() override;
    // Starts the probe on the next candidate, or re-arms the timer when the list is done.
    void ProbeNext();

    IAutoroamingEngineNotifier* notifier_;
    std::unique_ptr<CTimerTask> timer_;
    std::unique_ptr<CConnectionInstance> probe_;
    bool probeReady_ = false;  // the probe's thread runs; under lock_ after construction
    mutable std::mutex lock_;
    std::vector<TConnectionEntry> candidates_;
    size_t cursor_ = 0;
    TConnectionEntry probing_;
    uint64_t generation_ = 0;  // grows at every Start and Stop: late probe results are dropped
    bool armed_ = false;
};
