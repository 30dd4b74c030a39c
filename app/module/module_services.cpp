/*
 * Ties a set of device services to one module object: it builds them from the module's engine,
 * storage and settings, then receives their callbacks and passes them on. Callbacks that touch
 * views or windows from a service's thread are posted to the GUI thread, while calls to the engine
 * are made directly after a null test. Start() needs the engine, storage and settings to exist.
 * Stop() only raises stopped_ and halts the services, and the destructor frees them, so code that
 * may run late tests both the pointer and the flag. Missed calls and waiting chats are counted
 * here too, by comparing the foreground window with the client's own.
 */
#include "app/module/module_services.h"

#include "app/common_storage.h"
#include "app/device_quirks.h"
#include "app/device_utils.h"
#include "app/history_manager.h"
#include "app/main_window.h"
#include "app/module/call_view.h"
#include "app/module/contacts_view.h"
#include "app/module/velmo_module.h"
#include "app/settings.h"
#include "foundation/file.h"
#include "foundation/registry.h"
#include "platform/device/home_screen.h"
#include "platform/fs/device_path.h"
#include "ui/base_view.h"
#include "ui/view_core.h"
#include "ui/message_boxes.h"
#include "ui/resource_manager.h"
#include "platform/base/log.h"
#include "resources/string_ids.h"

namespace {

constexpr int32_t kPhoneBookKind = 9;
constexpr uint32_t kVkEnd = 115;  // VK_F4, the phone's End key
constexpr int kRouteBluetooth = 8;
constexpr int kRouteEarpiece = 2;
constexpr int kWaitPlain = 0;

}  // namespace

CModuleServices::CModuleServices(CVelmoModule& module) : module_(module) {}

CModuleServices::~CModuleServices() {
    // The engine is gone by now: nothing calls in any more, and the objects can go.
    Stop();
    // Freed here in the body and not left to member destruction: the atomics and the chat set are
    // declared after these pointers, so they would be destroyed first, while a service could still
    // call back into them.
    gps_.reset();
    phoneBook_.reset();
    cellular_.reset();
    sounds_.reset();
}

void CModuleServices::StartPublishing() {
    publisher_.SetApplicationState(APP_RECONNECTING, true);
    if (module_.MainWindow()) publisher_.SetWindow(reinterpret_cast<uintptr_t>(module_.MainWindow()->Handle()));
    // The tray hands a tap on an icon to its owner window as the icon's message.
    plat::device::SetTrayTapHandler([](const plat::device::TrayIcon& icon, uint32_t mouseMessage) {
        wnd::PostMessage(reinterpret_cast<wnd::HWND>(icon.owner), icon.callbackMessage, icon.id, mouseMessage);
    });
    publisher_.ResetMissedCalls();
    publisher_.ResetMissedChats();
    // Emptied together with the published counter, because each entry in the set stands for one
    // counted chat; a leftover entry would keep its chat from being counted again.
    waitingChats_.clear();
    publisher_.SetApplicationState(APP_RECONNECTING, false);
}

void CModuleServices::RunFirstRunTasks() {
    CRegistryKey key;
    const bool open = key.Open(HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\Velmo");
    if (GetHtcDeviceClass() == 1) ui::ShowInfoMessage(res::kTextForSomeDevicesVelmo);
    // Both conditions are needed: a key that cannot be opened is treated like a fresh
    // installation. The device notice above comes before this test, so it also appears after an
    // update.
    if (open && key.ValueExists(u"IsUpdate")) return;  // an update keeps what the user chose before
    if (GetDeviceQuirks() & QUIRK_NO_HOME_THEME) {
        ui::ShowInfoMessage(res::kTextVelmoThemeCouldNot);
        return;
    }
    InstallHomeScreenItem([](int id) { return ui::AskYesNo(static_cast<uint32_t>(id)); });
}

void CModuleServices::Start() {
    IMessagingEngine* engine = module_.Engine();
    CCommonStorage* storage = module_.Storage();
    CSettings* settings = module_.Settings();
    if (!engine || !storage || !settings) return;
    // Lowered before any service exists, since contacts or notices arriving during start-up are
    // dropped while the flag is up.
    stopped_ = false;

    gps_ = std::make_unique<CGPSEngine>(this, [] { return ui::AskYesNo(res::kTextShareYourPositionWith); });

    sounds_ = std::make_unique<CSoundPlayer>(plat::fs::InstallFolder());
    const struct {
        int id;
        const WString& path;
    } files[] = {{0, storage->ringSoundPath}, {1, storage->beepSoundPath}, {2, storage->callEndSoundPath}};
    for (const auto& file : files) {
        // Asks only for what is missing: with the ring file present and the beep file absent, just
        // id 1 is requested. An empty path is skipped because there is nowhere to store the
        // download.
        if (!file.path.empty() && !FileExists(file.path)) engine->DownloadAudioFile(file.id, file.path);
    }

    cellular_ = std::make_unique<CGSMSysDialogManager>(this, this);
    // Without the phone's status the cellular calls are not followed; the client's own calls work.
    if (!cellular_->Start()) plat::log::Write("module", "the phone's call status cannot be watched");

    engine->EnableOutputDevice(kRouteBluetooth, settings->btHeadset);
    if (GetHtcDeviceClass() == 1) engine->EnableOutputDevice(kRouteEarpiece, settings->earpieceEnabled);

    phoneBook_ = std::make_unique<CPhoneBookContacts>(storage, this);
    if (module_.Skin()) phoneBook_->SetUnnamedText(module_.Skin()->GetString(res::kTextUnnamed, true));
    // The database's notices reach the GUI thread through the dispatcher; a notice still queued
    // when the phone book has gone finds it null.
    const bool watched = phoneBook_->Connect(this, [this](const plat::device::ContactNotice& notice) {
        // The notice is captured by value because the posted code runs after this callback has
        // returned. The stopped_ test is needed beside the null test, as Stop() logs the phone
        // book off but leaves the object in place.
        ui::CGuiThread::Post([this, notice] {
            if (phoneBook_ && !stopped_) phoneBook_->DispatchNotice(notice.message, notice.oid, 0);
        });
    });
    // Without the database's notices the buddy list misses later phone-book changes; loads still work.
    if (!watched) plat::log::Write("module", "the phone book's changes cannot be followed");
}

void CModuleServices::Stop() {
    // Raised before the services are halted one by one, so that a position request or queued
    // notice arriving in between is refused. The destructor calls this method again, so every step
    // must tolerate a service that was never created or has already been stopped.
    stopped_ = true;
    plat::device::SetTrayTapHandler(nullptr);
    if (gps_) gps_->Stop();
    if (phoneBook_) phoneBook_->Logoff();
    if (cellular_) cellular_->Stop();
    if (sounds_) sounds_->Stop();
}

void CModuleServices::StartGps(uint32_t seconds) {
    if (gps_ && !stopped_) gps_->Start(seconds);
}

void CModuleServices::StopGps() {
    if (gps_) gps_->Stop();
}

void CModuleServices::PublishModuleState(int moduleState) {
    if (moduleState == STATE_EXITING) return;  // the exit publishes "not running" when it ends
    PublishState(moduleState == STATE_ONLINE ? APP_ONLINE : APP_RECONNECTING);
}

void CModuleServices::PublishState(int32_t state) { publisher_.SetApplicationState(state, false); }

bool CModuleServices::LoadHistory() {
    CCommonStorage* storage = module_.Storage();
    CSettings* settings = module_.Settings();
    if (!storage || !settings) return false;
    std::vector<HistoryRecord*> records;
    bool waitForContacts = false;
    if (settings->contactsSupport && phoneBook_) {
        waitForContacts = phoneBook_->LoadContacts(this);
        // Imported first, so the phone's own calls precede the stored ones in the vector.
        if (cellular_) cellular_->ImportCallLog(records);
    }
    // The stored calls once a run: a later load (contacts support turned on again) brings only
    // the phone's own.
    if (!storedHistoryLoaded_) settings->History().Load(records);
    storedHistoryLoaded_ = true;
    // Noted before the hand-over, so the answer does not depend on what the storage does with the
    // vector.
    const bool added = !records.empty();
    storage->AddHistoryRecords(records);
    if (added) module_.OnHistoryChanged();
    // With no contacts on their way, the caller starts the connection itself. Setting the flag
    // keeps a later contact load, such as one after the setting is turned on, from starting it a
    // second time.
    if (!waitForContacts) connectionStarted_ = true;
    return waitForContacts;
}

void CModuleServices::OnContactsSupportChanged(bool enabled) {
    CCommonStorage* storage = module_.Storage();
    if (!storage) return;
    if (enabled) {
        LoadHistory();
        return;
    }
    const uint64_t wait = module_.RequestWaitDialog(res::kTextHidingPhoneContacts, kWaitPlain, true, false);
    module_.PurgeServiceContacts(kPhoneBookKind);
    module_.EndWait(wait);
}

void CModuleServices::PlayChatBeep() {
    if (IsSoundSilent() || !module_.MainWindow()) return;
    CCommonStorage* storage = module_.Storage();
    IMessagingEngine* engine = module_.Engine();
    const bool bluetooth = engine && engine->GetCurrentOutputDevice() == kRouteBluetooth;
    if (storage) module_.PlaySoundFile(bluetooth ? storage->bluetoothBeepPath : storage->beepSoundPath, false);
}

bool CModuleServices::CountWaitingChat(int kind, const WString& peer) {
    // The order matters: while the client is in front nothing is inserted. Otherwise the insertion
    // itself is the duplicate test: two messages from the same kind and peer insert once, so the
    // count rises by 1, not 2.
    if (InFront() || !waitingChats_.insert({kind, peer}).second) return false;
    publisher_.ChangeMissedChats(true);
    publisher_.ShowMissedChatIcon(true);
    return true;
}

void CModuleServices::OnChatSeen(int kind, const WString& peer) {
    // While the client is not in front the entry stays, so the chat still counts as waiting. A
    // chat that was never counted erases nothing and must not lower the counter.
    if (!InFront() || waitingChats_.erase({kind, peer}) == 0) return;
    publisher_.ChangeMissedChats(false);
    // The icon stands for all waiting chats: with two waiting, seeing one lowers the count to 1
    // and leaves the icon up.
    if (waitingChats_.empty()) publisher_.ShowMissedChatIcon(false);
}

void CModuleServices::OnEngineCallState(int state, bool missed) {
    IModuleConnectionManager* connection = module_.ConnectionManager();
    const bool pocketPC = module_.ViewCore() && module_.ViewCore()->isPocketPC;
    if (state == CALL_INCOMING || state == CALL_DIALLING) {
        if (pocketPC) publisher_.ShowCallIcon(true);
        if (connection) connection->StopAutoroaming();
    } else if (state == CALL_ENDED) {
        if (connection) connection->StartAutoroaming();
        if (pocketPC) publisher_.ShowCallIcon(false);
        const wnd::HWND saved = callFrontWindow_;
        // Cleared before the early return, so that the window noted for an answered call is not
        // brought back after a later one.
        callFrontWindow_ = nullptr;
        if (!missed) return;
        // The program that was in front when the call rang comes back; the client that rang over it
        // then is not in front, and the call counts as missed for the home screen.
        const ui::CViewCore* core = module_.ViewCore();
        if (saved && core && saved != core->GetCurrentViewWindow() && wnd::IsWindow(saved) &&
            wnd::IsWindowVisible(saved)) {
            wnd::SetForegroundWindow(saved);
            returnedFront_ = saved;
        }
        // Asked after the switch above, because its outcome decides the count. If the user was
        // already in the client when the call rang, no window is switched and the call is not
        // counted.
        if (!InFront()) {
            publisher_.IncrementMissedCalls();
            publisher_.ShowMissedCallIcon(true);
        }
    }
}

void CModuleServices::OnHistoryActivated(wnd::HWND previous) {
    // Shown by the program after the call screen, or over the program put back in front after a
    // missed call: nobody has looked yet.
    const ui::CBaseView* callView = module_.CallView();
    // The null tests are essential: without them a null previous would equal an unset
    // returnedFront_, and the missed calls would stay unseen.
    if ((callView && previous == callView->frameWindow) || (returnedFront_ && previous == returnedFront_)) return;
    if (!SeeMissedCalls()) (void)module_.ShowNextChat();  // false: no chat waits
}

bool CModuleServices::SeeMissedCalls() {
    if (publisher_.GetMissedCalls() == 0) return false;
    publisher_.ResetMissedCalls();
    publisher_.ShowMissedCallIcon(false);
    return true;
}

void CModuleServices::SaveFrontWindow() { callFrontWindow_ = wnd::GetForegroundWindow(); }

void CModuleServices::OnMissedCallShown() {
    const wnd::HWND front = returnedFront_;
    // Forgotten before the window is raised, so it excuses the history's activation for this one
    // missed call only; a later activation from the same program counts as the user looking.
    returnedFront_ = nullptr;
    if (front && wnd::IsWindow(front) && wnd::IsWindowVisible(front)) wnd::SetForegroundWindow(front);
}

bool CModuleServices::InFront() const {
    // Without a view core the client counts as not in front, so chats are counted as waiting.
    return module_.ViewCore() && wnd::GetForegroundWindow() == module_.ViewCore()->GetCurrentViewWindow();
}

void CModuleServices::InstallKeyHook(wnd::PreTranslateHook next) {
    if (!InstallKeyboardHook(this, std::move(next))) plat::log::Write("module", "the key hook could not be installed");
}

void CModuleServices::RemoveKeyHook() { (void)RemoveKeyboardHook(); }  // false: none was installed

// ---- phone book ----

void CModuleServices::ShowLoadingWait() {
    // A wait already up (a search the user started) stays: the load neither covers nor ends it.
    ui::CViewCore* core = module_.ViewCore();
    loadingWait_ = core ? core->RequestWaitDialogUnlessUp(res::kTextLoadingPhoneContacts, kWaitPlain, false, true) : 0;
}

void CModuleServices::EndLoadingWait() {
    // The exchange takes the request and clears it in one step, as the loader's thread may write
    // it while the GUI thread ends it; a second call finds 0.
    if (ui::CViewCore* core = module_.ViewCore()) core->EndWait(loadingWait_.exchange(0));
}

void CModuleServices::OnBuddiesRemoved(int32_t count) {
    if (count > 0 && module_.ContactsView()) module_.ContactsView()->OnBuddiesRemoved(count);
}

void CModuleServices::OnPhoneBookChanged(const PhoneBookContact& contact) {
    CCommonStorage* storage = module_.Storage();
    // The setting is tested for each notice because turning it off purges the buddies but leaves
    // the phone book connected; without the test, a changed contact would reappear in the list.
    if (!storage || !module_.Settings() || !module_.Settings()->contactsSupport) return;
    BuddyChangeRange range;
    storage->AddPhoneBookBuddy(contact, range);
    if (range.visible && module_.ContactsView()) module_.ContactsView()->OnBuddiesAppended(1);
}

void CModuleServices::OnPhoneBookContacts(const std::vector<PhoneBookContact*>& list) {
    std::vector<PhoneBookContact> contacts;
    contacts.reserve(list.size());
    for (PhoneBookContact* record : list) {
        contacts.push_back(*record);
        // The records belong to this method once delivered, and each is freed even when the copies
        // are not used because the services have stopped.
        delete record;
    }
    CCommonStorage* storage = module_.Storage();
    const int32_t added = storage && !stopped_ ? storage->AddPhoneBookBuddies(contacts) : 0;
    // The exchange returns the old value, so only the first arrival gets false and starts the
    // connection; later loads just add buddies.
    const bool startConnection = !connectionStarted_.exchange(true);
    // Posted even when nothing was added, since an empty phone book must still end the wait and
    // let the connection start. The module's state is read inside, as an exit may begin while this
    // is queued.
    ui::CGuiThread::Post([this, added, startConnection] {
        if (added > 0 && module_.ContactsView()) module_.ContactsView()->OnBuddiesAppended(added);
        EndLoadingWait();
        if (startConnection && module_.MainWindow() && module_.State() != STATE_EXITING)
            wnd::PostMessage(module_.MainWindow()->Handle(), kMsgStartConnection);
    });
}

// ---- cellular phone ----

void CModuleServices::OnCellularCallState(const CallInfo& call) {
    CellularCallContext context;
    context.storage = module_.Storage();
    context.online = module_.State() == STATE_ONLINE;
    // Posted twice over in effect: the context's function runs on the notification's thread, and
    // only the inner one touches the module's views. The status and hang-up functions below go
    // straight to the engine.
    context.addHistoryItem = [this] { ui::CGuiThread::Post([this] { module_.OnHistoryChanged(); }); };
    context.showHistory = [this] { ui::CGuiThread::Post([this] { module_.ShowHistoryView(); }); };
    context.changeStatus = [this](int status) {
        if (IMessagingEngine* engine = module_.Engine()) engine->ChangeStatus(status);
    };
    context.hangup = [this] {
        if (IMessagingEngine* engine = module_.Engine()) engine->Hangup();
    };
    context.hasActiveEngineCall = [this] { return HasActiveCall(); };
    ApplyCellularCallState(call, context);
}

void CModuleServices::SetSpeakerphone(bool on) {
    if (IMessagingEngine* engine = module_.Engine()) engine->SetSpeakerphone(on);
}

bool CModuleServices::HasActiveCall() {
    IMessagingEngine* engine = module_.Engine();
    return engine && engine->HasActiveCall();
}

bool CModuleServices::EnsureBluetoothState() {
    IMessagingEngine* engine = module_.Engine();
    return engine && engine->EnsureBluetoothState();
}

void CModuleServices::EndWait() { module_.EndWait(); }

// ---- GPS ----

void CModuleServices::SetGPSState(int state) {
    if (IMessagingEngine* engine = module_.Engine()) engine->SetGPSState(state);
}

void CModuleServices::SendGPSPosition(int a, int b, int c, int d) {
    if (IMessagingEngine* engine = module_.Engine()) engine->SendGPSPosition(a, b, c, d);
}

// ---- keys ----

int CModuleServices::OnHookedKey(uint32_t vk, bool down) {
    if (vk != kVkEnd || !down || module_.State() != STATE_ONLINE) return 0;
    IMessagingEngine* engine = module_.Engine();
    if (!engine || !engine->HasActiveCall()) return 0;
    const std::unique_ptr<CallInfo> call = engine->GetActiveCall();
    // With a cellular call active beside a connected engine call, the key drops the cellular one,
    // and a further press can then end the client's own. If the engine's call is still ringing or
    // being dialled, that call is ended and the cellular one is left alone.
    if (cellular_ && cellular_->IsCallActive() && call && call->state == CALL_CONNECTED)
        cellular_->DropCalls();
    else
        (void)module_.HangUpActiveCall();  // false: the call ended meanwhile
    return 1;
}
