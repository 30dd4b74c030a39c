/*
 * Brings a connection up in steps on the instance's task: load the Wi-Fi or WiMAX link, establish
 * the access point, test for a hotspot, test the broker, then watch for a drop. Each Run does its
 * blocking work and ends by setting the next state or by telling the instance the outcome. Cancel
 * comes from another thread without the instance's lock, so it can only raise flags and wake
 * whatever Run is waiting in. A state that waits for an outside result returns and is run again
 * through PostRun.
 */
#include "connection/connection_states.h"

#include "connection/wifi_adapter.h"
#include "connection/wimax_engine.h"
#include "platform/base/clock.h"

namespace {
// The limit is tested after each wait and must be exceeded: with exact waits of 1000, a poll still
// happens at 30000 and the loop gives up at 31000.
constexpr uint32_t kAssociationLimitMs = 30000;
constexpr uint32_t kAssociationPollMs = 1000;
}  // namespace

// ---- Wi-Fi --------------------------------------------------------------------------------------

CConnectionManagerLoadingWiFiState::CConnectionManagerLoadingWiFiState(CConnectionInstance& instance,
                                                                       TConnectionEntry entry, WString key)
    : instance_(instance), entry_(std::move(entry)), key_(std::move(key)), watcher_(plat::CreateEvent(true, false)) {}

uint32_t CConnectionManagerLoadingWiFiState::Run() {
    if (cancelled_) return plat::kInfinite;
    // Switching the radio on may wait for the WiMAX program to give way: a cancel ends that too.
    instance_.WiMAX().ClearCancel();
    // Cancel raises cancelled_ before it cancels the engine. If ClearCancel has just wiped that
    // engine cancel, this second look still finds the flag; a cancel that comes later stays set in
    // the engine.
    if (cancelled_) return plat::kInfinite;
    if (!instance_.Adapter().ConnectWiFi(entry_.ssid, key_, instance_.AllowPowerOn())) {
        instance_.ReportEndWait();
        instance_.Fail();
        return plat::kInfinite;
    }
    uint64_t start = plat::NowMs();
    // Checked once before waiting, so a link that is already up costs no delay. One that joins
    // after 2500 is noticed at the poll near 3000.
    bool connected = IsWiFiConnected(entry_.ssid);
    while (!connected && !cancelled_) {
        if (watcher_->Wait(kAssociationPollMs) || plat::NowMs() - start > kAssociationLimitMs) break;
        connected = IsWiFiConnected(entry_.ssid);
    }
    instance_.ReportEndWait();
    // The wait dialog is closed in every case, but a cancelled attempt stops here and neither
    // moves on nor reports a failure.
    if (cancelled_) return plat::kInfinite;
    if (connected)
        instance_.SetState(new CConnectionManagerConnectingToAPState(instance_, entry_));
    else
        instance_.Fail();
    return plat::kInfinite;
}

void CConnectionManagerLoadingWiFiState::Cancel() {
    cancelled_ = true;
    instance_.WiMAX().Cancel();
    watcher_->Set();
}

// ---- WiMAX --------------------------------------------------------------------------------------

CConnectionManagerLoadingWiMAXState::CConnectionManagerLoadingWiMAXState(CConnectionInstance& instance,
                                                                         TConnectionEntry entry)
    : instance_(instance), entry_(std::move(entry)) {}

uint32_t CConnectionManagerLoadingWiMAXState::Run() {
    if (cancelled_) return plat::kInfinite;
    CWiMAXEngine& wimax = instance_.WiMAX();
    const bool window = wimax.StartManager();
    // Blocks until the engine has an outcome or Cancel reaches it, so cancelled_ has to be read
    // again before the result is used.
    bool connected = wimax.ConnectAndWait(window);
    instance_.ReportEndWait();
    if (cancelled_) return plat::kInfinite;
    if (connected)
        instance_.SetState(new CConnectionManagerConnectingToAPState(instance_, entry_));
    else
        instance_.Fail();
    return plat::kInfinite;
}

void CConnectionManagerLoadingWiMAXState::Cancel() {
    cancelled_ = true;
    instance_.WiMAX().Cancel();
}

// ---- access point -------------------------------------------------------------------------------

CConnectionManagerConnectingToAPState::CConnectionManagerConnectingToAPState(CConnectionInstance& instance,
                                                                             TConnectionEntry entry)
    : instance_(instance), entry_(std::move(entry)) {}

// Takes two passes: the first puts up the wait and asks to be run again, the second establishes
// the bearer. Reports go out only when the instance's lock is free, which is why the first pass
// must return.
uint32_t CConnectionManagerConnectingToAPState::Run() {
    if (cancelled_) return plat::kInfinite;
    instance_.Bearer().Rearm();
    // A cancel between the check above and the re-arm would be lost without this second look.
    if (cancelled_) return plat::kInfinite;
    if (!waitShown_) {
        // The establishing below blocks; the wait (and its Cancel) must be up while it does.
        waitShown_ = true;
        instance_.ReportWait(757, 8);
        instance_.PostRun();
        return plat::kInfinite;
    }
    IConnectionHost& host = instance_.Host();
    if (!instance_.Bearer().Establish(entry_, host.ActiveSyncAllowed(), host.LoadString(871))) {
        if (!cancelled_) instance_.Fail();
        return plat::kInfinite;
    }
    // The bearer may have come up as something other than what was asked for, so SSID, name and
    // kind are read back from it; the remaining fields keep the requested values.
    TConnectionEntry entry = entry_;
    entry.ssid = instance_.Bearer().GetSSID();
    entry.name = instance_.Bearer().GetName();
    entry.kind = instance_.Bearer().GetEntryKind();
    instance_.SetEntry(entry);
    instance_.SetState(new CConnectionManagerWISPrTestState(instance_, entry.ssid));
    return plat::kInfinite;
}

void CConnectionManagerConnectingToAPState::Cancel() {
    // The flag must go up before the Reset: if Run re-arms the bearer right afterwards, its second
    // check still sees the cancel.
    cancelled_ = true;
    instance_.Bearer().Reset();
}

// ---- hotspot test -------------------------------------------------------------------------------

CConnectionManagerWISPrTestState::CConnectionManagerWISPrTestState(CConnectionInstance& instance, std::string ssid)
    : instance_(instance), ssid_(std::move(ssid)) {}

CConnectionManagerWISPrTestState::~CConnectionManagerWISPrTestState() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        // A result that arrives during destruction is now dropped by OnTestResult. The test is
        // freed outside lock_, because its callback may be waiting for that lock.
        waiting_ = false;
    }
    test_.reset();
}

uint32_t CConnectionManagerWISPrTestState::Run() {
    int result;
    bool start = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (!started_) {
            started_ = start = waiting_ = true;
            test_ = std::make_unique<CTestWISPrConnection>(instance_.Host(), instance_.Config());
        }
        result = result_;
    }
    // Started outside lock_, since an immediate OnTestResult takes the same non-recursive mutex.
    // The local result was copied earlier and is still negative, so such an answer is handled by
    // the Run that OnTestResult posts.
    if (start) test_->Start(ssid_, this, instance_.IsSilent());  // the result may come at once
    if (result < 0) return plat::kInfinite;
    if (result == 1)
        instance_.SetState(new CConnectionManagerSocketTestState(instance_));
    else
        instance_.Fail();
    return plat::kInfinite;
}

void CConnectionManagerWISPrTestState::Cancel() {
    CTestWISPrConnection* test;
    {
        std::lock_guard<std::mutex> guard(lock_);
        waiting_ = false;
        started_ = true;  // a Run after the cancel starts nothing
        test = test_.get();
    }
    if (test) test->Cancel();  // the state outlives this call: it is deleted under the instance's lock
}

void CConnectionManagerWISPrTestState::OnTestResult(bool passed) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Only the first result of a test still awaited counts; a repeated one, or one after
        // Cancel, changes nothing and posts no Run.
        if (!waiting_) return;
        waiting_ = false;
        result_ = passed ? 1 : 0;
    }
    instance_.PostRun();
}

// ---- broker test --------------------------------------------------------------------------------

CConnectionManagerSocketTestState::CConnectionManagerSocketTestState(CConnectionInstance& instance)
    : instance_(instance), tester_(instance.Config()) {}

uint32_t CConnectionManagerSocketTestState::Run() {
    if (tester_.Test())
        instance_.Succeed();
    else
        instance_.Fail();
    return plat::kInfinite;
}

// Run holds the task inside Test, so the tester itself is cancelled to make it return.
void CConnectionManagerSocketTestState::Cancel() { tester_.Cancel(); }

// ---- monitor ------------------------------------------------------------------------------------

CConnectionManagerMonitorConnectionState::CConnectionManagerMonitorConnectionState(CConnectionInstance& instance)
    : instance_(instance) {}

uint32_t CConnectionManagerMonitorConnectionState::Run() {
    if (done_) return plat::kInfinite;
    // Set before the long wait, so the drop is watched for once and a repeated Run cannot report a
    // second loss.
    done_ = true;
    if (instance_.Bearer().WaitForDrop(instance_.GetEntry())) instance_.Lost();
    return plat::kInfinite;
}

// WaitForDrop blocks on the bearer, so the bearer is what has to be reset to let Run return.
void CConnectionManagerMonitorConnectionState::Cancel() { instance_.Bearer().Reset(); }
