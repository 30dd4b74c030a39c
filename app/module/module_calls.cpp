// The module's calls: the engine's call states and audio routes shown on the call view, and the
// user's call operations.
#include "app/common_storage.h"
#include "app/device_utils.h"
#include "app/main_window.h"
#include "app/module/call_view.h"
#include "app/module/contacts_view.h"
#include "app/module/history_views.h"
#include "app/history_manager.h"
#include "app/module/velmo_module.h"
#include "app/module/module_services.h"
#include "app/settings.h"
#include "foundation/strings.h"
#include "platform/device/alerts.h"
#include "ui/message_boxes.h"
#include "ui/view_core.h"
#include "resources/string_ids.h"
#include "platform/ui/verify_gui.h"

namespace {

constexpr int kKindSkype = 2, kKindSip = 7, kKindCellular = 9;
constexpr auto kBluetooth = static_cast<TOutputDevice>(8);
constexpr wnd::UINT kUnlockedHistoryMs = 300;
constexpr uint32_t kCallLed = 8;

// In vibrate mode a ringing call blinks the LED (Pocket PC) or vibrates (Smartphone); any other call
// state stops it.
void AlertIncomingCall(bool ringing, bool pocketPC) {
    if (!IsVibrateMode()) return;
    if (pocketPC) {
        plat::device::LedSettings led;
        led.led = kCallLed;
        if (ringing) {
            led.blinkMode = 2;
            led.totalCycleUs = 2000000;
            led.onTimeUs = 1000000;
            led.offTimeUs = 1000000;
            led.metaCycleOn = -1;
            led.metaCycleOff = -1;
        }
        (void)plat::device::NLedSetDevice(plat::device::kLedSettingsInfo, led);
    } else if (ringing) {
        (void)plat::device::Vibrate(true, plat::device::kVibrateForever);
    } else {
        (void)plat::device::VibrateStop();
    }
}

}  // namespace

namespace {

// Makes a view of its own class; null when its window cannot be made.
template <typename View, typename Host>
View* MakeView(Host& host) {
    auto* view = new View(host);
    if (view->CreateView()) return view;
    delete view;
    return nullptr;
}

template <typename View>
void DestroyView(View*& view) {
    if (view && wnd::IsWindow(view->Handle())) wnd::DestroyWindow(view->Handle());
    view = nullptr;
}

}  // namespace

bool CVelmoModule::CreateCallViews() {
    callView_ = MakeView<CCallProgresView>(*this);
    historyView_ = MakeView<CHistoryView>(HistoryHost());
    historyDetailView_ = MakeView<CHistoryDetailView>(HistoryHost());
    return callView_ && historyView_ && historyDetailView_;
}

void CVelmoModule::DestroyCallViews() {
    DestroyView(callView_);
    DestroyView(historyView_);
    DestroyView(historyDetailView_);
}

// ---- engine events ----

void CVelmoModule::OnCallStateChanged(CallInfo* call) {
    if (!call) return;
    if (storage_) storage_->UpdateCallState(*call);
    const CallInfo copy = *call;
    ui::CGuiThread::Post([this, copy] { ShowCallState(copy); });
}

void CVelmoModule::ShowCallState(const CallInfo& call) {
    if (!callView_) return;
    callView_->serviceKind = call.callType;
    switch (call.state) {
    case CALL_INCOMING: callView_->ShowIncomingCall(call.peer); break;
    case CALL_DIALLING: callView_->ShowOutgoingCall(call.peer); break;
    case CALL_CONNECTED: callView_->ShowCallConnected(); break;
    case CALL_ENDED: {
        const HistoryRecord* last = storage_ ? storage_->GetLastFinishedCall() : nullptr;
        endedCallDirection_ = last ? last->direction : HISTORY_MISSED;
        OnHistoryChanged();
        callView_->ShowCallEnded();
        break;
    }
    default: return;
    }
    wnd::RedrawWindow(callView_->Handle(), nullptr, nullptr, wnd::RDW_INVALIDATE | wnd::RDW_ERASE | wnd::RDW_UPDATENOW);
    if ((call.state == CALL_INCOMING || call.state == CALL_DIALLING) && State() != STATE_EXITING) {
        if (services_) services_->SaveFrontWindow();
        EndWait();
        ShowCallPage();
    }
    if ((call.state == CALL_DIALLING || call.state == CALL_CONNECTED) && engine_ &&
        engine_->IsOutputDeviceAvailable(kBluetooth) && engine_->IsBluetoothEnabled())
        (void)engine_->SetCurrentOutputDevice(kBluetooth);  // refused, the call stays on its device
    if (services_) services_->OnEngineCallState(call.state, endedCallDirection_ == HISTORY_MISSED);
    AlertIncomingCall(call.state == CALL_INCOMING, viewCore_ && viewCore_->isPocketPC);
}

void CVelmoModule::OnCallEndShown() {
    VERIFY_GUI_THREAD();
    const int direction = endedCallDirection_;
    endedCallDirection_ = -1;
    // The call is over: its tab goes.
    if (tabBar_ && callView_) tabBar_->RemoveTab(callView_);
    if (direction < 0 || State() == STATE_EXITING) return;
    if (direction != HISTORY_MISSED) {
        if (CurrentView() == callView_) ShowContactsView();
    } else if (viewCore_ && !viewCore_->isPocketPC && IsDeviceLocked() && mainWindow_) {
        // The history shows over a locked keypad: the keys open for it and lock again.
        UnlockDeviceKeys();
        mainWindow_->RunAfter(kUnlockedHistoryMs, [this] {
            ShowHistoryView();
            LockDeviceKeys();
            if (services_) services_->OnMissedCallShown();
        });
    } else {
        ShowHistoryView();
        if (services_) services_->OnMissedCallShown();
    }
}

void CVelmoModule::OnAudioDeviceEvent(TOutputDevice current, TOutputDevice offered) {
    ui::CGuiThread::Post([this, current, offered] {
        if (callView_ && (current == 1 || current == 2 || current == 4 || current == 8)) {
            callView_->SetCurrentRoute(current);
            callView_->SetAudioRoute(offered);
        }
        // A headset came or went: the buddy list's menu offers it or not.
        if (contactsView_ && engine_) contactsView_->UpdateBluetoothMenu(engine_->IsOutputDeviceAvailable(kBluetooth));
    });
}

// ---- user operations ----

bool CVelmoModule::PlaceCall(int kind, const WString& id, bool quiet) {
    VERIFY_GUI_THREAD();
    if (!engine_ || !storage_) return false;
    if (kind != kKindSkype && kind != kKindSip && kind != kKindCellular) {
        CScopedLock lock(storage_->buddyLock);
        if (!storage_->FindBuddy(kind, id)) return false;
    }
    if (IsAnyCallActive()) {
        if (!quiet) ShowError(res::kTextPleaseTerminateActiveCall);
        return false;
    }
    // A gateway call needs a number; without one the server could only fail it, unexplained.
    if ((kind == kKindSkype || kind == kKindSip) && id.empty()) {
        if (!quiet) ShowError(res::kTextPleaseEnterPhoneNumber);
        return false;
    }
    // The phone's dialler takes it from here; its progress comes through the phone's status.
    if (kind == kKindCellular) {
        if (services_ && services_->Cellular()) return services_->Cellular()->MakeCall(RemoveSeparatorChars(id));
        return false;
    }
    if (State() != STATE_ONLINE) return false;
    engine_->Dial(kind, id);
    return true;
}

bool CVelmoModule::HangUpActiveCall() {
    VERIFY_GUI_THREAD();
    if (!callView_ || !IsAnyCallActive()) return false;
    callView_->HangUp();
    return true;
}

bool CVelmoModule::ShowActiveCall() {
    VERIFY_GUI_THREAD();
    if (!IsAnyCallActive()) return false;
    ShowCallPage();
    return true;
}

void CVelmoModule::MarkCurrentCallHandled() {
    if (storage_) storage_->MarkCurrentCallHandled();
}

void CVelmoModule::OnEndKeyReleased() {
    VERIFY_GUI_THREAD();
    if (ShowActiveCall()) BringCurrentViewForwardLater();
}

void CVelmoModule::BringCurrentViewForwardLater() {
    if (mainWindow_) wnd::SetTimer(mainWindow_->Handle(), kTrayFrontTimer, kTrayFrontMs);
}

void CVelmoModule::ShowCallView() {
    VERIFY_GUI_THREAD();
    if (!callView_) return;
    callView_->Answer();  // only a call that rings
    if (CurrentView() != callView_) ShowCallPage();
}

void CVelmoModule::OnListTalkKey(wnd::LPARAM lParam, const std::function<void()>& callSelected) {
    VERIFY_GUI_THREAD();
    // One stroke acts once: on the press on a Pocket PC, on the release on a Smartphone. Acting on
    // both would place the call a second time, or open the call-type popup again once it has closed.
    const bool released = (wnd::LOWORD(lParam) & wnd::MOD_KEYUP) != 0;
    if (!ViewCore() || released == ViewCore()->isPocketPC) return;
    if (storage_ && storage_->GetLastEngineCallState() == CALL_INCOMING)
        ShowCallView();
    else
        callSelected();
}

void CVelmoModule::ShowCallPage() {
    VERIFY_GUI_THREAD();
    if (callView_) ShowPageTab(callView_, res::kTextCall623, 1, {});
}

void CVelmoModule::PlayCallSound(const WString& path, bool loop) {
    if (mainWindow_) wnd::SendMessage(mainWindow_->Handle(), kMsgPlaySound, reinterpret_cast<wnd::WPARAM>(&path), loop);
}

void CVelmoModule::StopCallSound() {
    if (mainWindow_) wnd::PostMessage(mainWindow_->Handle(), kMsgStopSound);
}

IGSMManager* CVelmoModule::Cellular() const { return services_ ? services_->Cellular() : nullptr; }

void CVelmoModule::SeeMissedCalls() {
    if (services_) (void)services_->SeeMissedCalls();  // false: none counted
}
