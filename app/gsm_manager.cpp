/*
 * Turns changes of the phone's status value into call states for a callback, and switches the
 * speakerphone along with them. A registry watch feeds each status into a small state machine,
 * which remembers the caller, whether a call is current and whether it has been connected.
 * Dropping a call and importing the call log use the platform directly and leave that state alone.
 * The free function at the end applies a reported state to the stored history and the user's
 * online status.
 */
#include "app/gsm_manager.h"

#include "app/common_storage.h"
#include "foundation/registry.h"
#include "platform/device/phone.h"
#include "platform/registry/registry.h"
#include "platform/base/log.h"

namespace {

constexpr uint32_t kStatusMask = 0x20030000;
// The same 9 that Report puts in callType and ImportCallLog in serviceKind; they have to change
// together.
constexpr int32_t kCellularKind = 9;
constexpr uint32_t kIncoming = plat::device::kPhoneStatusIncoming;
constexpr uint32_t kCalling = plat::device::kPhoneStatusCalling;
constexpr uint32_t kTalking = plat::device::kPhoneStatusTalking;
constexpr const char16_t* kAppName = u"velmo\u2122";
constexpr uint32_t kVoice = 4;         // interactive voice media mode
constexpr uint32_t kOwnerMonitor = 6;  // owner and monitor privileges
constexpr uint32_t kOwner = 4;

// The first of two values of the phone's key that is not empty.
WString ReadCaller(const char16_t* number, const char16_t* name) {
    CRegistryKey key;
    WString value;
    // An empty result tells OnStatusChanged that there is no caller to report.
    if (!key.Open(HKEY_LOCAL_MACHINE, plat::device::kPhoneStateKey)) return value;
    if (!key.QueryString(number, value) || value.empty()) {
        value.clear();
        (void)key.QueryString(name, value);  // unset, the value stays empty
    }
    return value;
}

}  // namespace

CGSMSysDialogManager::CGSMSysDialogManager(IGSMManagerCallBack* callback, ICellularHost* host)
    : callback_(callback), host_(host) {}

CGSMSysDialogManager::~CGSMSysDialogManager() { Stop(); }

bool CGSMSysDialogManager::Start() {
    // A second Start keeps the existing watch. After a failure the handle stays 0, so Start can be
    // tried again.
    if (notification_) return true;
    notification_ = plat::reg::WatchValue(
        HKEY_LOCAL_MACHINE, plat::device::kPhoneStateKey, u"Status", kStatusMask,
        [this](const plat::reg::ValueChange& change) { OnStatusChanged(change.exists ? change.dword : 0); });
    return notification_ != 0;
}

void CGSMSysDialogManager::Stop() {
    if (!notification_) return;
    plat::reg::CloseWatch(notification_);
    notification_ = 0;
}

// Several bits can be set at once, so the order of the tests decides: incoming, then calling, then
// talking. An answered call runs incoming, talking, 0 and gives CALL_INCOMING, CALL_CONNECTED,
// CALL_ENDED. The callback and the host are called with lock_ held, so they must not lead back
// here on the same thread.
void CGSMSysDialogManager::OnStatusChanged(uint32_t status) {
    std::lock_guard<std::mutex> guard(lock_);
    if (status & kIncoming) {
        // A second call while one is talking waits; the call in progress stays the current one.
        if (inCall_ && talking_ && (status & kTalking)) return;
        caller_ = ReadCaller(u"Incoming Caller Number", u"Incoming Caller Name");
        // Without a caller inCall_ is not set, so a later talking status for this call is not
        // reported either.
        if (caller_.empty()) return;
        talking_ = false;
        Report(CALL_INCOMING);
        host_->SetSpeakerphone(true);
        speakerSwitched_ = true;  // undone when the call ends
    } else if (status & kCalling) {
        caller_ = ReadCaller(u"Caller Number", u"Caller Name");
        if (caller_.empty()) return;
        talking_ = false;
        Report(CALL_DIALLING);
        if (host_->HasActiveCall()) {
            host_->SetSpeakerphone(true);
            speakerSwitched_ = true;
        }
    } else if (status & kTalking) {
        // Repeated talking statuses report the connection once.
        if (inCall_ && !talking_) {
            talking_ = true;
            Report(CALL_CONNECTED);
        }
    } else if (inCall_) {
        // Report clears inCall_, so another status of 0 does not report a second end.
        Report(CALL_ENDED);
        // The speakerphone is switched off only if it was switched on here for this call.
        if (speakerSwitched_) {
            speakerSwitched_ = false;
            host_->SetSpeakerphone(false);
        }
    }
}

void CGSMSysDialogManager::Report(int32_t state) {
    if (caller_.empty()) return;
    CallInfo call;
    call.callType = 9;
    call.state = state;
    call.peer = caller_;
    if (state == CALL_INCOMING || state == CALL_DIALLING) {
        host_->EndWait();
        // The flags change before the callback runs, so IsCallActive already gives the new answer
        // inside it.
        inCall_ = true;
    } else if (state == CALL_ENDED) {
        inCall_ = false;
        talking_ = false;
        host_->EnsureBluetoothState();
        caller_.clear();
        // The end is reported with an empty peer.
        call.peer.clear();
    }
    callback_->OnCellularCallState(call);
}

bool CGSMSysDialogManager::MakeCall(WStringView number) {
    // The call's progress arrives through the phone's status.
    // Either way the answer is false; a dialler that refused is only worth a line in the log.
    if (!plat::device::PhoneMakeCall(number)) plat::log::Write("gsm", "the phone's dialler refused the call");
    return false;
}

// Uses the first device that negotiates a version and supports voice, and drops only the first
// call found there. The loop ends after that device even if its line could not be opened.
bool CGSMSysDialogManager::DropCalls() {
    uint32_t devices = 0;
    const uint32_t app = plat::device::LineInitialize(kAppName, devices);
    if (!app) return false;
    bool dropped = false;
    for (uint32_t device = 0; device < devices; ++device) {
        uint32_t version = 0;
        uint32_t modes = 0;
        if (!plat::device::LineNegotiateApiVersion(app, device, 0x10003, 0x10004, version)) continue;
        if (!plat::device::LineGetDevCaps(app, device, version, modes) || !(modes & kVoice)) continue;
        const uint32_t line = plat::device::LineOpen(app, device, version, kOwnerMonitor, kVoice);
        if (line) {
            std::vector<uint32_t> calls;
            if (plat::device::LineGetNewCalls(line, calls) && !calls.empty() &&
                plat::device::LineSetCallPrivilege(calls.front(), kOwner)) {
                dropped = plat::device::LineDrop(calls.front()) > 0;
            }
            plat::device::LineClose(line);
        }
        break;
    }
    plat::device::LineShutdown(app);
    return dropped;
}

bool CGSMSysDialogManager::ImportCallLog(std::vector<HistoryRecord*>& records) {
    plat::device::CallLog log;
    if (!log.Open()) return false;
    // Seek failing marks the end of the log, while an entry that cannot be read is skipped.
    for (uint32_t index = 0; log.Seek(index); ++index) {
        plat::device::CallLogEntry entry;
        if (!log.GetEntry(entry)) continue;
        auto* record = new HistoryRecord;
        record->direction = entry.iom == 0 ? HISTORY_MISSED : entry.iom == 1 ? HISTORY_ANSWERED : HISTORY_DIALLED;
        // A clock set back between start and end gives 0, not a huge duration.
        record->duration =
            entry.endTime > entry.startTime ? static_cast<int32_t>((entry.endTime - entry.startTime) / 10000000ull) : 0;
        record->start = CDateTime::FromSystemTime(plat::device::FileTimeToLocalTime(entry.startTime));
        record->serviceKind = 9;
        record->peer = entry.number;
        record->id = 0;
        records.push_back(record);
    }
    log.Close();
    return true;
}

void ApplyCellularCallState(const CallInfo& call, const CellularCallContext& context) {
    context.storage->UpdateCallState(call);
    if (call.state == CALL_ENDED) {
        bool missed = false;
        {
            // The record is read only under the lock and just the flag is carried out, so the
            // callbacks below run without holding it.
            CScopedLock lock(context.storage->historyLock);
            const HistoryRecord* last = context.storage->GetLastFinishedCall();
            missed = last && last->serviceKind == kCellularKind && last->direction == HISTORY_MISSED;
        }
        if (context.addHistoryItem) context.addHistoryItem();
        if (missed && context.showHistory) context.showHistory();
    }
    // History is updated even when offline; only the online status and engine calls depend on
    // being signed in. From here changeStatus, hangup and hasActiveEngineCall are called
    // unchecked, so they must be set whenever online is true.
    if (!context.online) return;
    if (call.state == CALL_CONNECTED) {
        context.changeStatus(2);
        // A connected cellular call takes over from an engine call.
        if (context.hasActiveEngineCall()) context.hangup();
    } else if (call.state == CALL_ENDED && !context.hasActiveEngineCall()) {
        context.changeStatus(0);
    }
}
