#pragma once
// One connection brought up and watched: the chain of states (load the Wi-Fi or WiMAX link,
// connect the access point, the hotspot test, the broker test, monitor) runs on the instance's
// own task. Reports to the owner, questions and wait dialogs are made outside the instance's
// lock, so a stop from the GUI thread never waits for a thread that waits for the GUI.
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "connection/connection_config.h"
#include "connection/connection_host.h"
#include "connection/internet_connection.h"
#include "foundation/sync.h"
#include "foundation/thread.h"

class CWiFiAdapter;
class CWiMAXEngine;
class CConnectionInstance;

class IConnectionManagerState {
public:
    virtual ~IConnectionManagerState() = default;
    // Runs on the instance's task under its lock.
    virtual uint32_t Run() = 0;
    // From another thread: makes a running Run return soon.
    virtual void Cancel() = 0;
};

class CConnectionInstance : private ITaskCallback, public IEnterNetworkKeyResult, public IChangeConnectionResult {
public:
    enum Status { Idle = 0, Connecting = 1, Connected = 2, Closed = 3 };

    CConnectionInstance(IConnectionHost& host, const ConnectionConfig& config, CWiFiAdapter& adapter,
                        CWiMAXEngine& wimax, IConnectionInstanceCallback* owner);
    // Stops the attempt and the task first, then frees the bearer.
    virtual ~CConnectionInstance();
    CConnectionInstance(const CConnectionInstance&) = delete;
    CConnectionInstance& operator=(const CConnectionInstance&) = delete;

    [[nodiscard]] bool Start();
    // Stops the attempt and ends the task's thread; the object stays usable for reads.
    void Shutdown();
    void Connect(const TConnectionEntry& entry, bool silent, bool allowPowerOn);
    void Stop();

    void OnNetworkKeyEntered(const std::string& ssid, const WString& key) override;
    void OnConnectionChosen(const TConnectionEntry& entry) override;

    int GetStatus() const { return status_; }
    TConnectionEntry GetEntry() const;
    WString GetEntryName() const;
    std::string GetSSID() const { return bearer_.GetSSID(); }
    std::string GetIPAddress() const { return bearer_.GetIPAddress(); }
    EBearerKind GetBearerKind() const { return bearer_.GetBearerKind(); }
    bool HasNoAccessPoints();

    // For the states (task thread, under the lock).
    void SetState(IConnectionManagerState* next);
    void Fail();
    void Succeed();
    void Lost();
    void PostRun();  // a state's outside result arrived: run it again
    void ReportWait(int textId, int kind);
    void ReportEndWait();
    bool IsSilent() const { return silent_; }
    bool AllowPowerOn() const { return allowPowerOn_; }
    void SetEntry(const TConnectionEntry& entry);
    IConnectionHost& Host() { return host_; }
    const ConnectionConfig& Config() const { return config_; }
    CWiFiAdapter& Adapter() { return adapter_; }
    CWiMAXEngine& WiMAX() { return wimax_; }
    CInternetConnection& Bearer() { return bearer_; }

private:
    struct Report {
        enum Kind { Result, LostLink, AskKey, AskChoice, Wait, EndWait } kind = Result;
        bool ok = false;
        int textId = 0;
        int waitKind = 0;
        std::string ssid;
        uint64_t attempt = 0;

        static Report Of(Kind kind, bool ok = false, int textId = 0, int waitKind = 0, std::string ssid = {}) {
            Report r;
            r.kind = kind;
            r.ok = ok;
            r.textId = textId;
            r.waitKind = waitKind;
            r.ssid = std::move(ssid);
            return r;
        }
    };

    uint32_t OnTask() override;
    void ConnectLocked(const TConnectionEntry& entry, bool silent, bool allowPowerOn);
    void OnConnectFailedLocked();
    void LoadWiFiLocked(const std::string& ssid, const WString& key);
    void AddReport(Report report);
    void Deliver(std::vector<Report>& reports);
    void DropStatesLocked();

    IConnectionHost& host_;
    ConnectionConfig config_;
    CWiFiAdapter& adapter_;
    CWiMAXEngine& wimax_;
    IConnectionInstanceCallback* owner_;
    CInternetConnection bearer_;
    CCriticalSection lock_;         // the states and the attempt; held while a state runs
    mutable std::mutex stateLock_;  // the state pointers and status changes against Stop
    // Stops cancelling a state without the instance's lock; a state is deleted only once none is.
    int cancelling_ = 0;
    std::condition_variable cancelled_;
    mutable std::mutex dataLock_;  // the entry, read by other threads at any time
    TConnectionEntry entry_;
    bool silent_ = false;
    bool allowPowerOn_ = true;
    IConnectionManagerState* current_ = nullptr;
    IConnectionManagerState* previous_ = nullptr;
    std::atomic<int> status_{Idle};
    std::atomic<uint64_t> attempt_{0};
    std::atomic<bool> runPending_{false};
    bool failPending_ = false;
    std::vector<TConnectionEntry> hotspotCandidates_;
    size_t hotspotCursor_ = 0;
    std::vector<Report> reports_;
    CTask task_;
    bool started_ = false;
};
