#pragma once
// The phone's own cellular calls beside the client: their states from the phone's status, calls
// placed through the phone's dialler, a call dropped through the line API, and the phone's call
// log imported into the call history.
#include <atomic>
#include <functional>
#include <cstdint>
#include <mutex>
#include <vector>

#include "app/history_record.h"
#include "engine/engine_types.h"
#include "platform/base/types.h"

class CCommonStorage;

// The module: a cellular call changed state ({9, caller, state}); lent for the call.
class IGSMManagerCallBack {
public:
    virtual void OnCellularCallState(const CallInfo& call) = 0;

protected:
    ~IGSMManagerCallBack() = default;
};

// What the manager asks of the engine and the module.
class ICellularHost {
public:
    virtual void SetSpeakerphone(bool on) = 0;
    virtual bool HasActiveCall() = 0;
    virtual bool EnsureBluetoothState() = 0;
    virtual void EndWait() = 0;  // closes the module's wait dialog

protected:
    ~ICellularHost() = default;
};

class IGSMManager {
public:
    [[nodiscard]] virtual bool Start() = 0;
    virtual void Stop() = 0;
    [[nodiscard]] virtual bool MakeCall(WStringView number) = 0;
    [[nodiscard]] virtual bool DropCalls() = 0;
    virtual bool IsCallActive() = 0;
    // Appends one record per call-log entry (the caller owns them); false when the log cannot be opened.
    [[nodiscard]] virtual bool ImportCallLog(std::vector<HistoryRecord*>& records) = 0;
    virtual ~IGSMManager() = default;
};

class CGSMSysDialogManager : public IGSMManager {
public:
    CGSMSysDialogManager(IGSMManagerCallBack* callback, ICellularHost* host);
    ~CGSMSysDialogManager() override;

    [[nodiscard]] bool Start() override;
    void Stop() override;
    [[nodiscard]] bool MakeCall(WStringView number) override;
    [[nodiscard]] bool DropCalls() override;
    bool IsCallActive() override { return inCall_; }
    [[nodiscard]] bool ImportCallLog(std::vector<HistoryRecord*>& records) override;

    // The phone's "Status" changed (on the registry-notification thread).
    void OnStatusChanged(uint32_t status);

private:
    void Report(int32_t state);

    IGSMManagerCallBack* callback_;
    ICellularHost* host_;
    uint64_t notification_ = 0;
    std::atomic<bool> inCall_{false};
    bool talking_ = false;  // the current call reached the talking state
    WString caller_;
    bool speakerSwitched_ = false;
    std::mutex lock_;  // status notifications and Stop
};

// The module's reaction to a cellular call state (on the notification's thread).
struct CellularCallContext {
    CCommonStorage* storage = nullptr;
    bool online = false;                   // the module is signed in
    std::function<void()> addHistoryItem;  // the history view gets one more item (GUI thread)
    std::function<void()> showHistory;     // a missed call: the history comes up (GUI thread)
    std::function<void(int)> changeStatus;
    std::function<void()> hangup;
    std::function<bool()> hasActiveEngineCall;
};
void ApplyCellularCallState(const CallInfo& call, const CellularCallContext& context);
