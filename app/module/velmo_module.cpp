#include "app/module/velmo_module.h"

#include <thread>

#include "app/common_storage.h"
#include "app/device_quirks.h"
#include "app/device_utils.h"
#include "platform/device/power.h"
#include "app/main_window.h"
#include "app/module/account_forms_host.h"
#include "app/module/account_setup_view.h"
#include "app/module/chat_view.h"
#include "app/module/contacts_view.h"
#include "app/module/contacts_view_host.h"
#include "app/module/history_view_host.h"
#include "app/module/module_connection.h"
#include "app/module/module_services.h"
#include "app/module/module_addons.h"
#include "app/module/registration_dialog.h"
#include "app/module/registration_names_host.h"
#include "app/settings_services.h"
#include "app/ui_utils.h"
#include "foundation/strings.h"
#include "platform/base/clock.h"
#include "platform/base/event.h"
#include "platform/fs/device_path.h"
#include "platform/text/utf.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/screen.h"
#include "ui/account_views_host.h"
#include "ui/layout_metrics.h"
#include "ui/message_boxes.h"
#include "ui/new_contact_view.h"
#include "ui/services_detail_view.h"
#include "ui/resource_manager.h"
#include "ui/splash_view.h"
#include "ui/view_core.h"
#include "platform/base/log.h"
#include "resources/string_ids.h"
#include "platform/ui/verify_gui.h"

namespace {

CVelmoModule* g_module = nullptr;

// Whether the window sits in a dialog or message box: their keys are their own, never the view's.
bool InDialog(wnd::HWND window) {
    while (window && (wnd::GetWindowLong(window, wnd::GWL_STYLE) & wnd::WS_CHILD)) window = wnd::GetParent(window);
    return window && wnd::GetClassName(window) == u"#32770";
}

// One flush applies at most this many presence events, and stops early when it has used its share
// of a frame: a list of many thousands is applied in slices, with the GUI thread's other work
// served between them.
constexpr size_t kPresenceSlice = 1000;
constexpr uint64_t kPresenceBudgetMs = 8;
constexpr auto kBluetooth = static_cast<TOutputDevice>(8);
constexpr auto kLoudspeaker = static_cast<TOutputDevice>(1);

std::string Narrow(const WString& text) {
    std::string out;
    for (char16_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

}  // namespace

CVelmoModule::CVelmoModule(ModuleOptions options) : options_(std::move(options)) { g_module = this; }

CVelmoModule::~CVelmoModule() {
    Term();
    if (g_module == this) g_module = nullptr;
}

CVelmoModule* CVelmoModule::Instance() { return g_module; }

bool CVelmoModule::Init() {
    // The store first: a damaged one is replaced before any setting is read from it. A failure met
    // later, on any thread, is told on the GUI thread once the windows are there.
    storeReport_ = plat::reg::OpenStore();
    plat::reg::SetStoreFaultHandler([this](long) {
        if (!storeFailed_.exchange(true)) ui::CGuiThread::Post([this] { TellStoreCondition(); });
    });
    services_ = std::make_unique<CModuleServices>(*this);
    metrics_ = std::make_unique<ui::CLayoutMetrics>();
    metrics_->isPocketPC = options_.pocketPC;
    metrics_->quirks = GetDeviceQuirks();  // the layout and the engine both follow the device
    settings_ = std::make_unique<CSettings>(DefaultSettingsServices());
    wnd::INITCOMMONCONTROLSEX controls;
    controls.dwICC = wnd::ICC_DATE_CLASSES;
    if (!wnd::InitCommonControlsEx(&controls) || !metrics_->InitScreen()) {
        ShowStartError();
        return false;
    }
    metrics_->scale = ui::CLayoutMetrics::ScaleForScreen(metrics_->screenRect.Width(), metrics_->screenRect.Height(),
                                                         metrics_->quirks);
    skin_ = std::make_unique<ui::CResourceManager>(settings_->uiLanguage, metrics_->scale);
    if (!skin_->Load()) {
        ShowStartError();
        return false;
    }
    metrics_->skin = skin_.get();
    metrics_->CalculateLayout();
    viewCore_ = std::make_unique<ui::CViewCore>(*skin_, *metrics_);
    viewCore_->isPocketPC = options_.pocketPC;
    viewCore_->waitCancelled = [this](int kind) { OnWaitCancelled(kind); };
    viewCore_->hasActiveCall = [this] { return engine_ && engine_->HasActiveCall(); };
    viewCore_->keysUnlocked = AreDeviceKeysUnlocked;
    viewCore_->relayoutViews = [this](bool screenChanged) { OnScreenLayoutChanged(screenChanged); };
    return true;
}

void CVelmoModule::ShowStartError() {
    // No window exists yet: the box stands alone, its texts straight from the string table.
    const ui::CResourceManager strings(settings_ ? settings_->uiLanguage : 0, 1.0);
    (void)wnd::MessageBox(nullptr, ui::WithFullStop(strings.GetString(res::kTextInternalErrorGUISubsystem, true)),
                          strings.GetString(res::kTextError, true), wnd::MB_ICONHAND);
}

bool CVelmoModule::CreateMainWindows() {
    mainWindow_ = std::make_unique<CMainWindow>(this);
    if (!mainWindow_->Create() || !viewCore_->Start()) return false;
    services_->InstallKeyHook(
        [core = viewCore_.get()](wnd::MSG& msg) { return !InDialog(msg.hwnd) && core->PreTranslate(msg); });
    splashView_ = new ui::CSplashView(mainWindow_->Handle());
    if (!splashView_->CreateFrame()) {
        delete splashView_;
        splashView_ = nullptr;
        return false;
    }
    SetActiveView(splashView_);
    return true;
}

void CVelmoModule::OnDeferredInit() {
    VERIFY_GUI_THREAD();
    if (!initOnce_) return;
    initOnce_ = false;
    TellStoreCondition();
    if (!InitEngineAndServices()) {
        Exit(false);
        return;
    }
    connectionManager_ =
        options_.connectionManager ? options_.connectionManager(this) : MakeConnectionManager(*this, this);
    if (connectionManager_ && !connectionManager_->Start()) connectionManager_.reset();
    if (!CreateViews()) {
        ShowError(res::kTextInternalErrorGUISubsystem);
        Exit(false);
        return;
    }
    settings_->SetCallback(this);
    // With contacts support the connection starts once the phone book has loaded.
    if (!services_->LoadHistory()) wnd::PostMessage(mainWindow_->Handle(), kMsgStartConnection);
    if (contactsView_ && engine_) contactsView_->UpdateBluetoothMenu(engine_->IsOutputDeviceAvailable(kBluetooth));
}

bool CVelmoModule::InitEngineAndServices() {
    const WString installDirectory = plat::fs::InstallFolder();
    services_->StartPublishing();
    SetState(STATE_STARTING);
    settings_->SetInvitationApproval(&invitationQuestion_);
    IWISPrInfo* hotspots = settings_->Load(installDirectory);
    storage_ = std::make_unique<CCommonStorage>();
    storage_->Init(installDirectory);
    storage_->SetHistoryStore(&settings_->History());

    addOns_ = std::make_unique<CModuleAddOns>(*this);
    engine_.reset(IMessagingEngine::CreateMessagingEngine(this, 0));
    if (!engine_) return false;
    DisableHomeScreenTimeout();  // given back when the program ends
    MessagingEngineParams params;
    params.channelList = addOns_->ChannelList();
    params.dataDirectory = installDirectory;
    params.firstDatabaseUrl = Narrow(settings_->dbHostName);
    params.secondDatabaseUrl = Narrow(settings_->db2ndHostName);
    params.statisticsUrl = Narrow(settings_->eventHostName);
    params.imei = Narrow(settings_->imei);
    params.quirks = GetDeviceQuirks();
    params.sessionOption = settings_->sessionOption;
    params.descriptionSuffix = settings_->distribution;
    params.hotspotProviders = hotspots;
    params.languageCode = settings_->GetLanguageCode();
    wnd::SIZE first, second;
    int flag = 0;
    metrics_->GetViewSizes(&first, &second, &flag);
    params.firstSize[0] = first.cx;
    params.firstSize[1] = first.cy;
    params.secondSize[0] = second.cx;
    params.secondSize[1] = second.cy;
    params.sizeFlag = static_cast<uint32_t>(flag);
    const int result = engine_->Initialize(params);
    if (result == ENGINE_VOICE_UNAVAILABLE) {
        ShowError(res::kTextVelmoVoiceServiceTemporarily);
    } else if (result != ENGINE_OK && result != ENGINE_AUDIO_LIBRARY_MISSING) {
        ShowError(ErrorTextId(result));
        // An engine that did not start has already shut down and would never answer a stop:
        // it goes now, so that the exit that follows ends without it.
        engine_.reset();
        return false;
    }
    if (result == ENGINE_AUDIO_LIBRARY_MISSING && settings_->firstRun && ui::AskYesNo(res::kTextInOrderToImprove))
        InstallHPLibrary(installDirectory);
    if (!settings_->firstRun) RemoveHPLibraryPackage(installDirectory);
    if (settings_->firstRun) {
        services_->RunFirstRunTasks();
        settings_->firstRun = false;
        // Unsaved, the next start is a first run again, which only shows the first-run steps again.
        if (settings_->SettingsKey().IsOpen()) (void)settings_->SettingsKey().SetDWORD(u"FirstRun", 0);
    }
    StartPowerManager();
    services_->Start();
    return true;
}

bool CVelmoModule::CreateViews() {
    accountSetupView_ = new CAccountSetupView(AccountHost());
    if (!accountSetupView_->CreateView()) {
        delete accountSetupView_;
        accountSetupView_ = nullptr;
        return false;
    }
    tabBar_ = std::make_unique<ui::CTabControl>(this);
    if (!CreateRegistrationForms()) return false;
    contactsView_ = new CContactsView(ContactsHost());
    if (!contactsView_->CreateView()) {
        delete contactsView_;
        contactsView_ = nullptr;
        return false;
    }
    if (!CreateContactViews() || !CreateCallViews() || !CreateTransferViews()) return false;
    AddMainPages();
    if ((connectionManager_ && !connectionManager_->CreateViews()) || !addOns_ || !addOns_->CreateViews()) return false;
    AddAddOnsPage();
    return true;
}

void CVelmoModule::TellStoreCondition() {
    // What the start found is told once: a store moved aside, or one that cannot keep changes. A
    // failure met later in the run is told too, unless the user already knows changes are not kept.
    if (!storeReport_.movedAside.empty() && !resetTold_) {
        resetTold_ = true;
        const WString where = u"\\" + plat::Utf8ToUtf16(storeReport_.movedAside);
        (void)ui::ShowInfoMessageText(ui::SubstituteText(skin_->GetString(res::kTextTheSettingsCouldNot, true), where));
    }
    const bool startNotKept =
        storeReport_.movedAside.empty() && storeReport_.condition != plat::reg::StoreCondition::kSound;
    if (!notKeptTold_ && (startNotKept || storeFailed_.load())) {
        notKeptTold_ = true;
        (void)ui::ShowInfoMessage(res::kTextTheSettingsCannotBe);
    }
}

void CVelmoModule::SetState(int state) {
    state_.store(state);
    if (services_) services_->PublishModuleState(state);
}

ui::CBaseView* CVelmoModule::CurrentView() const { return viewCore_ ? viewCore_->CurrentView() : nullptr; }

void CVelmoModule::SetActiveView(ui::CBaseView* view) {
    VERIFY_GUI_THREAD();
    if (!viewCore_ || !view) return;
    viewCore_->state = State();
    viewCore_->SetActiveView(view);
    (void)RefreshStatusIcons();  // a view without status icons has nothing to animate
    UpdateWindowSeen();
    // A wait shown over the views stays in front of the one shown beneath it, with its soft keys.
    if (const wnd::HWND wait = viewCore_->WaitDialogWindow()) wnd::SetForegroundWindow(wait);
}

uint64_t CVelmoModule::RequestWaitDialog(uint32_t textId, int kind, bool paintNow, bool synchronous) {
    return viewCore_ ? viewCore_->RequestWaitDialog(textId, kind, paintNow, synchronous) : 0;
}

void CVelmoModule::EndWait() {
    if (viewCore_) viewCore_->EndWait();
}

void CVelmoModule::EndWait(uint64_t serial) {
    if (viewCore_) viewCore_->EndWait(serial);
}

void CVelmoModule::ShowError(uint32_t id) { ui::ShowErrorMessage(id); }

uint32_t CVelmoModule::ErrorTextId(int code) const {
    // Only the engine's own failures have a text of their own; anything else gets the general one
    // rather than whatever text happens to sit at 700 - code.
    if (code <= ENGINE_NO_ANSWER && code >= ENGINE_CREDENTIALS_REJECTED) return static_cast<uint32_t>(700 - code);
    return res::kTextInternalErrorUnexpectedServer;
}

// ---- connection ----

void CVelmoModule::StartConnection() {
    VERIFY_GUI_THREAD();
    SetState(STATE_NO_INTERNET);
    if (connectionManager_)
        connectionManager_->Connect();
    else
        OnConnected(BEARER_OTHER);
}

void CVelmoModule::OnConnected(EBearerKind bearer) {
    if (!wnd::IsGuiThread()) {
        ui::CGuiThread::Post([this, bearer] { OnConnected(bearer); });
        return;
    }
    if (State() == STATE_EXITING) return;  // an exit is under way: no new log-in
    if (storage_) storage_->connectionKind = static_cast<int>(bearer);
    if (engine_ && bearer != BEARER_NONE) engine_->SetConnectionType(static_cast<int>(bearer));
    SetState(STATE_SIGNED_OUT);
    if (firstConnection_) {
        firstConnection_ = false;
        LogIn();
        return;
    }
    // A later connection logs in again unless the user is setting up the account; from a form only
    // when a registration or log-in was under way.
    ui::CBaseView* view = CurrentView();
    if (view == accountSetupView_) return;
    if (IsRegistrationForm(view) && !(viewCore_ && viewCore_->IsWaitDialogUp())) return;
    // Connected from a connection screen: the buddy list comes back.
    if (connectionManager_ && connectionManager_->IsChoiceScreen(view))
        wnd::PostMessage(mainWindow_->Handle(), kMsgShowContactsView);
    // The session comes back quietly: the user stays where they are, with no wait over it.
    if (!settings_ || !engine_) return;
    SetState(STATE_LOGGING_IN);
    engine_->Connect(settings_->userId, settings_->nick, settings_->password);
}

void CVelmoModule::OnDisconnected() {
    if (!wnd::IsGuiThread()) {
        ui::CGuiThread::Post([this] { OnDisconnected(); });
        return;
    }
    if (State() == STATE_EXITING) return;
    const int previous = State();
    if (IsRegistrationForm(CurrentView())) {
        if (previous == STATE_REGISTERING || previous == STATE_LOGGING_IN) {
            if (engine_) engine_->Disconnect();
            StopRegistrationWait();
            EndWait(accountWait_.exchange(0));
            if (previous == STATE_REGISTERING) ShowError(res::kTextInternetConnectionIsNot);
        }
    } else if (previous > STATE_NO_INTERNET) {
        if (engine_) engine_->Disconnect();
        OnConnectionLost();
    }
    SetState(STATE_NO_INTERNET);
}

// ---- user operations ----

void CVelmoModule::LogIn() {
    VERIFY_GUI_THREAD();
    if (!settings_ || !engine_) return;
    if (settings_->userId.empty()) {
        ShowAccountSetup();
        services_->PublishState(APP_NOT_REGISTERED);
        return;
    }
    if (settings_->nick.empty() || settings_->password.empty()) {
        ShowRegistrationForm(kFormValidated);
        services_->PublishState(APP_NOT_REGISTERED);
        return;
    }
    wnd::PostMessage(mainWindow_->Handle(), kMsgShowContactsView);
    accountWait_ = RequestWaitDialog(res::kTextLoggingIn, kWaitLogin, false, false);
    SetState(STATE_LOGGING_IN);
    loginWaitOpen_ = true;
    engine_->Connect(settings_->userId, settings_->nick, settings_->password);
}

void CVelmoModule::SignOut() {
    VERIFY_GUI_THREAD();
    if (engine_ && engine_->HasActiveCall()) {
        if (!ui::AskYesNo(res::kTextCallInProgressNow)) return;
        engine_->Hangup();
    }
    SetState(STATE_SIGNED_OUT);
    loggedIn_ = false;
    if (engine_) engine_->Disconnect();
    if (addOns_) addOns_->RemoveAllChannels();
    if (storage_) {
        CScopedLock chatLock(storage_->chatLock);
        while (ChatSessionRecord* session = storage_->FindChatSessionByView(nullptr)) {
            if (engine_) engine_->SendTypingNotification(session->serviceKind, session->peerId, 2);
            storage_->RemoveChatSession(session);
        }
    }
    if (settings_->SettingsKey().IsOpen()) {
        // The signed-out account must not stay stored; a failure is at least told.
        if (!settings_->SettingsKey().DeleteValue(u"User") || !settings_->SettingsKey().Flush()) {
            plat::log::Write("module", "the signed-out account could not be removed from the settings");
        }
    }
    {
        CScopedLock lock(presenceLock_);
        presenceQueue_.clear();
    }
    removedBuddies_.clear();
    if (storage_) {
        storage_->ClearBuddies();
        storage_->SetSearchFilter(u"");
        storage_->ResetServices();
        storage_->ClearHistory();
        OnHistoryChanged();
    }
    if (contactsView_) contactsView_->Reload();
    settings_->userId.clear();
    settings_->password.clear();
    settings_->nick.clear();
    settings_->email.clear();
    settings_->inviterId.clear();
    SetActiveView(accountSetupView_);
    services_->PublishState(APP_NOT_REGISTERED);
    CloseChatViews();
    ClearTransfers();
}

void CVelmoModule::Exit(bool confirm) {
    VERIFY_GUI_THREAD();
    // A Pocket PC brings a hidden program forward first, so the user sees what is asked.
    if (ui::CBaseView* view = CurrentView();
        options_.pocketPC && view && view->frameWindow && !wnd::IsWindowVisible(view->frameWindow)) {
        wnd::ShowWindow(view->frameWindow, wnd::SW_SHOWNORMAL);
        wnd::SetForegroundWindow(view->frameWindow);
    }
    const uint64_t wait = RequestWaitDialog(res::kTextExiting, kWaitExiting, true, true);
    const bool callActive = engine_ && engine_->HasActiveCall();
    bool yes = true;
    const wnd::HWND window = viewCore_ ? viewCore_->GetCurrentViewWindow() : nullptr;
    // A client that nobody can see is not asked: there is nobody to answer.
    if (IsWindowVisibleOnScreen(window)) {
        if (callActive)
            yes = ui::AskYesNo(res::kTextCallInProgressNow);
        else if (confirm)
            yes = ui::AskYesNo(res::kTextDoYouReallyWant862);
    }
    int expected = State();
    if (!yes || expected == STATE_EXITING) {
        EndWait(wait);
        return;
    }
    SetState(STATE_EXITING);
    services_->PublishState(APP_RECONNECTING);
    loggedIn_ = false;
    if (engine_)
        engine_->CancelAll();
    else
        FinishExit();
}

void CVelmoModule::OnCancelAllCompleted() {
    ui::CGuiThread::Post([this] { FinishExit(); });
}

void CVelmoModule::FinishExit() {
    if (connectionManager_) {
        // The connection work stops first: a radio switched off under a running connection would
        // count as a loss, and the reconnection would switch it on again.
        connectionManager_->Stop();
        connectionManager_->OfferDisconnects();
    }
    services_->PublishState(APP_NOT_RUNNING);
    EndWait();
    if (ui::CBaseView* view = CurrentView()) {
        view->OnHide();
        if (view->menuBar) wnd::ShowWindow(view->menuBar, wnd::SW_HIDE);
        if (view->frameWindow) wnd::ShowWindow(view->frameWindow, wnd::SW_HIDE);
        view->active = false;
    }
    windowSeen_ = false;
    if (mainWindow_) wnd::PostMessage(mainWindow_->Handle(), kMsgQuit);
}

void CVelmoModule::OnWaitCancelled(int kind) {
    EndWait();
    switch (kind) {
    case 1:
    case 2:
    case 4:
    case 5: Exit(false); break;
    case 3:
        if (newContactView_) newContactView_->CancelSearch();
        break;
    case 6:
        if (servicesDetailView_) servicesDetailView_->ClearPending();
        break;
    case 8:
    case 9:
        if (connectionManager_) connectionManager_->OnWaitCancelled();
        break;
    default: break;
    }
}

void CVelmoModule::Term() {
    plat::reg::SetStoreFaultHandler(nullptr);
    if (services_) services_->PublishState(APP_NOT_RUNNING);
    if (settings_) settings_->SetCallback(nullptr);
    if (services_) {
        services_->RemoveKeyHook();
        services_->Stop();
    }
    powerManager_.reset();  // its thread ends before the engine it reports to
    if (engine_) {
        // The engine's threads may be sending to the GUI thread right now: serve them while the
        // engine stops on a helper thread, so its join can never wait on us.
        plat::Event done(true, false);
        std::thread stopper([&] {
            engine_->Shutdown();
            done.Set();
        });
        if (wnd::IsScreenStarted()) wnd::WaitWithMessages({&done}, plat::kInfinite);
        stopper.join();
        engine_.reset();
    }
    if (connectionManager_) {
        connectionManager_->CloseViews();
        // Its threads may be asking the GUI thread right now: serve them while it goes.
        plat::Event done(true, false);
        std::thread stopper([&] {
            connectionManager_.reset();
            done.Set();
        });
        if (wnd::IsScreenStarted()) wnd::WaitWithMessages({&done}, plat::kInfinite);
        stopper.join();
    }
    EndWait();
    if (addOns_) addOns_->DestroyViews();
    CloseChatViews();
    DestroyContactViews();
    DestroyCallViews();
    DestroyTransferViews();
    for (ui::CBaseView* view : std::initializer_list<ui::CBaseView*>{contactsView_, accountSetupView_, splashView_}) {
        if (view && wnd::IsWindow(view->Handle())) wnd::DestroyWindow(view->Handle());
    }
    DestroyRegistrationForms();
    contactsView_ = nullptr;
    accountSetupView_ = nullptr;
    splashView_ = nullptr;
    tabBar_.reset();
    if (viewCore_) viewCore_->Stop();
    if (mainWindow_) mainWindow_->Destroy();
    mainWindow_.reset();
    if (services_) {
        // The tile counts nothing for a client that is not running.
        services_->Publisher().ResetMissedCalls();
        services_->Publisher().ResetMissedChats();
    }
    services_.reset();  // after the dispatcher: a notice still queued there finds no phone book
    viewCore_.reset();
    addOns_.reset();
    storage_.reset();
    skin_.reset();
    metrics_.reset();
    settings_.reset();
    RestoreHomeScreenTimeout();
}

// ---- engine events ----

void CVelmoModule::OnRegistrationSucceeded(const WString& nickname) {
    SetState(STATE_SIGNED_OUT);
    ui::CGuiThread::Post([this, nickname] {
        StopRegistrationWait();
        if (!nickname.empty()) settings_->nick = nickname;
        settings_->SaveUser();
        EndWait(accountWait_.exchange(0));
        if (State() == STATE_EXITING) return;
        accountWait_ = RequestWaitDialog(res::kTextLoggingIn, kWaitLogin, false, false);
        SetState(STATE_LOGGING_IN);
        loginWaitOpen_ = true;
        engine_->Connect(settings_->userId, settings_->nick, settings_->password);
    });
}

void CVelmoModule::OnRegistrationFailed(const WString& serverText) {
    if (State() == STATE_EXITING) return;
    SetState(STATE_SIGNED_OUT);
    ui::CGuiThread::Post([this, serverText] {
        StopRegistrationWait();
        EndWait(accountWait_.exchange(0));
        if (!serverText.empty())
            ShowAlternativeIds(serverText);
        else
            ShowError(CurrentView() == RegistrationForm(kFormLogin) ? 713 : 709);
    });
}

void CVelmoModule::OnLoggedIn() {
    if (State() == STATE_EXITING) return;
    SetState(STATE_ONLINE);
    loginWaitOpen_ = false;
    EndWait(accountWait_.exchange(0));
    ui::CGuiThread::Post([this] {
        if (State() != STATE_ONLINE) return;
        settings_->SaveUser();
        // The header's strip shows the icons of the account's services.
        if (skin_ && storage_) {
            std::vector<uint32_t> kinds;
            for (int32_t i = 0, n = storage_->GetServiceCount(); i < n; ++i)
                kinds.push_back(uint32_t(storage_->GetServiceIdAt(i)));
            skin_->BuildServiceIconStrip(kinds);
        }
        // Signed in from a form: a new or returning user picks the services to use first.
        if (IsRegistrationForm(CurrentView())) {
            OfferInviterAsContact();
            if (addOns_ && addOns_->ServicesView())
                addOns_->ShowServicesView();
            else
                ShowContactsView();
        }
        if (viewCore_) viewCore_->state = STATE_ONLINE;
        if (ui::CBaseView* view = CurrentView()) view->SetOnline(true);
        loggedIn_ = true;
        loggedInOnce_ = true;
    });
}

void CVelmoModule::OnAuthenticationFailed() {
    if (State() == STATE_EXITING) return;
    SetState(STATE_SIGNED_OUT);
    loginWaitOpen_ = false;
    EndWait(accountWait_.exchange(0));
    // The engine reports the refusal itself (error -11); the form is all that follows here.
    ui::CGuiThread::Post([this] {
        if (State() == STATE_EXITING) return;
        ShowRegistrationForm(kFormLogin);
    });
}

void CVelmoModule::OnConnectionLost() {
    if (State() == STATE_EXITING) return;  // the session ends because we are leaving
    SetState(STATE_LOGGING_IN);
    loggedIn_ = false;
    // The first answer to a log-in the user waits for: neither account database nor the session
    // server could be reached. The engine keeps trying; the user is told instead of left waiting.
    if (loginWaitOpen_.exchange(false)) {
        EndWait(accountWait_.exchange(0));
        ShowError(ErrorTextId(ENGINE_NO_ANSWER));
    }
    EndWait(downloadWait_.exchange(0));
    if (storage_) {
        CScopedLock lock(storage_->buddyLock);
        storage_->MarkAllBuddiesOffline();
    }
    ui::CGuiThread::Post([this] {
        if (viewCore_) viewCore_->state = State();
        if (ui::CBaseView* view = CurrentView()) view->SetOnline(false);
        if (contactsView_) contactsView_->RedrawBuddies(0, -1);
        SetServerWaitTimer(false, -1);
    });
}

void CVelmoModule::OnServiceStatus(ServiceStatusInfo* status) {
    if (!status || !storage_) return;
    {
        CScopedLock lock(storage_->serviceLock);
        if (ServiceRecord* record = storage_->FindService(status->serviceId)) {
            record->enabled = status->enabled != 0;
        } else {
            auto* added = new ServiceRecord;
            added->name = status->name;
            added->serviceId = status->serviceId;
            added->enabled = status->enabled != 0;
            storage_->AddService(added);
        }
    }
    // The service's answer to a registration may come before the account's status: the lists of
    // services read the record again once it has changed.
    ui::CGuiThread::Post([this] {
        OnServicesChanged();
        if (addOns_) addOns_->ReloadViews();
    });
}

void CVelmoModule::OnContactStatus(ContactStatusInfo* status) {
    if (!status || !storage_) return;
    bool flushNow;
    {
        CScopedLock lock(presenceLock_);
        presenceQueue_.push_back(*status);
        // Read without the buddy lock, which the GUI thread takes for every event it applies.
        const int32_t threshold = std::max<int32_t>(10, storage_->CountVisibleBuddiesUnlocked() / 10);
        flushNow = static_cast<int32_t>(presenceQueue_.size()) > threshold;
        // One restart of the quiet period waits at a time: it runs after every event queued before
        // it, so the period still starts after the last of them. It is posted before the event can
        // be seen waiting, so the GUI thread restarts the period before it handles anything later.
        if (!flushNow && !presenceTimerPosted_.exchange(true)) {
            ui::CGuiThread::Post([this] {
                presenceTimerPosted_ = false;
                if (mainWindow_) wnd::SetTimer(mainWindow_->Handle(), kPresenceTimer, 500);
            });
        }
    }
    // The lock is released before the GUI thread is asked to flush; one flush request at a time.
    if (flushNow && !flushPosted_.exchange(true)) ui::CGuiThread::Post([this] { FlushPresence(); });
}

bool CVelmoModule::AwaitsPresence(int kind, const WString& id) {
    CScopedLock lock(presenceLock_);
    for (const ContactStatusInfo& info : presenceQueue_)
        if (info.kind == kind && info.id == id) return true;
    return false;
}

void CVelmoModule::FlushPresence() {
    VERIFY_GUI_THREAD();
    flushPosted_ = false;
    std::vector<ContactStatusInfo> events;
    {
        CScopedLock lock(presenceLock_);
        const auto end = presenceQueue_.begin() + static_cast<long>(std::min(kPresenceSlice, presenceQueue_.size()));
        events.assign(std::make_move_iterator(presenceQueue_.begin()), std::make_move_iterator(end));
        presenceQueue_.erase(presenceQueue_.begin(), end);
    }
    if (!storage_ || events.empty()) return;
    int inserted = 0, first = -1, last = -1;
    const uint64_t deadline = plat::NowMs() + kPresenceBudgetMs;
    size_t applied = 0;
    for (; applied < events.size(); ++applied) {
        if (applied % 16 == 15 && plat::NowMs() >= deadline) break;
        const ContactStatusInfo& info = events[applied];
        if (!removedBuddies_.empty()) {
            const auto removed = removedBuddies_.find({info.kind, info.id});
            if (removed != removedBuddies_.end()) {
                if (info.status == PRESENCE_OFFLINE) continue;
                removedBuddies_.erase(removed);  // a buddy again
            }
        }
        BuddyChangeRange range;
        CChatView* chat = nullptr;
        {
            CScopedLock lock(storage_->chatLock);
            if (ChatSessionRecord* session = storage_->FindChatSession(info.kind, info.id)) chat = session->chatView;
        }
        const bool insertedNow = storage_->UpdateBuddy(info, range);
        if (chat && wnd::IsWindowVisible(chat->Handle())) chat->RefreshPresence();
        if (insertedNow)
            ++inserted;
        else if (range.visible) {
            first = first < 0 ? range.first : std::min(first, range.first);
            last = std::max(last, range.last);
        }
    }
    // What the budget left goes back in front of what came meanwhile, and is applied by the next
    // flush, asked for at once.
    bool more = false;
    {
        CScopedLock lock(presenceLock_);
        presenceQueue_.insert(presenceQueue_.begin(),
                              std::make_move_iterator(events.begin() + static_cast<long>(applied)),
                              std::make_move_iterator(events.end()));
        more = !presenceQueue_.empty();
    }
    if (more && !flushPosted_.exchange(true)) ui::CGuiThread::Post([this] { FlushPresence(); });
    if (!contactsView_) return;
    if (inserted) contactsView_->OnBuddiesAppended(inserted);
    if (first >= 0) contactsView_->RedrawBuddies(first, last);
}

void CVelmoModule::OnSearchResult(SearchResultInfo* result) {
    if (result && storage_) storage_->AddSearchResult(*result);
}

void CVelmoModule::OnSearchFinished() {
    if (viewCore_) viewCore_->EndWaitOfKind(kWaitSearch);
    ui::CGuiThread::Post([this] {
        if (newContactView_) newContactView_->OnSearchFinished();
    });
}

void CVelmoModule::OnChatMessage(uint8_t kind, const WString& sender, const WString& text) {
    if (!storage_ || State() == STATE_EXITING) return;
    // The sender's presence can still wait in the batch (a peer who chats right after the log-in):
    // the batch is applied first, so the sender is a buddy by the time the session is made.
    for (bool served = true; served && AwaitsPresence(kind, sender);)
        served = ui::CGuiThread::Run([this] { FlushPresence(); });
    // The GUI thread gets a snapshot of the session, never the record itself: a sign-out there may
    // remove the record at any time, and the chat lock is not held across the hand-over.
    ChatSessionRecord snapshot;
    {
        CScopedLock lock(storage_->chatLock);
        ChatSessionRecord* session = storage_->FindChatSession(kind, sender);
        if (!session) session = storage_->CreateChatSession(kind, sender);
        if (!session) return;
        session->AppendReceivedMessage(NormalizeLineBreaks(text));
        snapshot.serviceKind = session->serviceKind;
        snapshot.peerId = session->peerId;
        snapshot.entries.push_back(session->entries.back());
    }
    if (mainWindow_)
        wnd::SendMessage(mainWindow_->Handle(), kMsgShowChatMessage, reinterpret_cast<wnd::WPARAM>(&snapshot));
}

void CVelmoModule::OnTypingNotification(uint8_t kind, const WString& peer, uint8_t state) {
    ui::CGuiThread::Post([this, kind, peer, state] {
        if (!storage_) return;
        CChatView* view = nullptr;
        {
            CScopedLock lock(storage_->chatLock);
            if (ChatSessionRecord* session = storage_->FindChatSession(kind, peer)) view = session->chatView;
        }
        if (!view) return;
        // Typing (1) or stopped (2) change the flag; any other notice only redraws the indicator.
        if (state == 1 || state == 2)
            view->SetPeerTyping(state == 1);
        else
            view->RefreshPresence();
    });
}

void CVelmoModule::OnEngineError(int code) { ShowError(ErrorTextId(code)); }

void CVelmoModule::OnAuthorizationRequest(const WString& contactId) {
    if (!engine_) return;
    const WString question = skin_->GetString(res::kTextAuthorizeUser, true) + contactId + u"?";
    if (ui::AskYesNoText(question))
        engine_->AcceptContact(contactId);
    else
        engine_->RejectContact(contactId);
}

void CVelmoModule::OnAuthorizationResult(int denied, const WString& contactId) {
    if (denied != 0 && denied != 1) return;
    const WString text = skin_->GetString(res::kTextUser, true) + u" " + contactId + u" " +
                         skin_->GetString(denied == 0 ? 628 : 630, true) +
                         skin_->GetString(res::kTextToContactList, true);
    ui::ShowInfoMessageText(text);
}

void CVelmoModule::OnTextNotice(const WString& first, const WString& second) {
    ui::ShowInfoMessageTitled(ui::WithFullStop(second), first);
}

void CVelmoModule::OnServiceStateResult(int kind, int service, bool success) {
    switch (kind) {
    case 0:
        ui::CGuiThread::Post([this, service, success] {
            if (servicesDetailView_) servicesDetailView_->OnServiceStateResult(service, success);
            if (addOns_) addOns_->ReloadViews();
        });
        break;
    case 2:
        if (viewCore_) viewCore_->EndWaitOfKind(kWaitUnsubscribe);
        if (!success) {
            ui::ShowWarningMessage(660);
            ui::CGuiThread::Post([this] {
                if (addOns_) addOns_->ReloadViews();
            });
            break;
        }
        ui::CGuiThread::Post([this, service] {
            if (!storage_) return;
            {
                CScopedLock lock(storage_->serviceLock);
                if (ServiceRecord* record = storage_->FindService(service)) record->enabled = false;
            }
            OnServicesChanged();
            PurgeServiceContacts(service);
            if (addOns_) addOns_->ReloadViews();
        });
        break;
    case 4:
        if (storage_) storage_->findByNumberOffered = success;
        // Not validated by the service: an invitation SMS may still carry the number.
        if (!success)
            ui::CGuiThread::Post([this] {
                if (settings_) settings_->CheckPendingInvitation();
            });
        break;
    default: break;
    }
}
void CVelmoModule::OnMediaChannelSubscribeResult(uint16_t channelId, int result, const WString&) {
    if (addOns_) addOns_->OnSubscribeResult(channelId, result);
}
void CVelmoModule::OnMediaChannelAdded(MediaChannelInfo* channel) {
    addOns_ ? addOns_->OnChannelAdded(channel) : delete channel;
}
void CVelmoModule::OnMediaChannelData(MediaChannelDataInfo* data) {
    addOns_ ? addOns_->OnChannelData(data) : delete data;
}
void CVelmoModule::OnMediaChannelMessage(MediaChannelMessageInfo* message) {
    addOns_ ? addOns_->OnChannelMessage(message) : delete message;
}
void CVelmoModule::OnMediaChannelNoMessage(uint16_t) {
    ui::CGuiThread::Post([this] { SetServerWaitTimer(false, -1); });
    ui::ShowWarningMessage(res::kTextNoMessageReceivedServer);
}
void CVelmoModule::OnMediaChannelCommand(MediaChannelClientCommandExecution* command) {
    if (State() == STATE_EXITING) {
        delete command;
        return;
    }
    addOns_ ? addOns_->OnClientCommand(command) : delete command;
    ui::CGuiThread::Post([this] { SetServerWaitTimer(false, -1); });
}

void CVelmoModule::OnPrivacyValue(int index, bool set) {
    if (storage_ && index >= 0 && index < 3) storage_->privacyFlags[index] = set;
}

void CVelmoModule::OnGPSTrackingStart(int seconds) {
    if (services_) services_->StartGps(static_cast<uint32_t>(std::max(seconds, 0)));
}
void CVelmoModule::OnGPSTrackingStop() {
    if (services_) services_->StopGps();
}

// ---- dispatcher work ----

wnd::LRESULT CVelmoModule::ShowChatMessage(ChatSessionRecord* snapshot) {
    VERIFY_GUI_THREAD();
    if (!snapshot || !storage_ || snapshot->entries.empty()) return 0;
    if (!storage_->FindBuddy(snapshot->serviceKind, snapshot->peerId)) return 0;
    CChatView* view = ShowChatSession(snapshot->serviceKind, snapshot->peerId);
    if (!view) return 0;
    const bool current = CurrentView() == view;
    if (!current) view->seen = false;
    const bool selected = tabBar_ && tabBar_->current >= 0 && size_t(tabBar_->current) < tabBar_->tabs.size() &&
                          tabBar_->tabs[size_t(tabBar_->current)].view == view;
    if (!selected) SetChatUnread(snapshot->peerId, true);
    view->AppendIncomingMessage(snapshot->entries.back().text);
    if (!snapshot->entries.back().text.empty()) {
        plat::device::SetSystemPowerState(u"on");  // a message wakes the device
        if (services_) services_->PlayChatBeep();
    }
    if (current) {
        CScopedLock lock(storage_->chatLock);
        if (ChatSessionRecord* session = storage_->FindChatSession(snapshot->serviceKind, snapshot->peerId))
            session->read = true;
    }
    return reinterpret_cast<wnd::LRESULT>(view);
}

CChatView* CVelmoModule::ChatViewFor(int kind, const WString& peer) {
    if (!storage_) return nullptr;
    ChatSessionRecord* session = nullptr;
    CChatView* view = nullptr;
    {
        CScopedLock lock(storage_->chatLock);
        session = storage_->FindChatSession(kind, peer);
        if (!session) session = storage_->CreateChatSession(kind, peer);
        if (!session) return nullptr;
        view = session->chatView;
    }
    if (view) return view;
    return CreateChatView(session);
}

CChatView* CVelmoModule::CreateChatView(ChatSessionRecord* session) {
    WString title = session->peerId;
    {
        CScopedLock lock(storage_->buddyLock);
        if (const BuddyRecord* buddy = storage_->FindBuddy(session->serviceKind, session->peerId)) title = buddy->name;
    }
    addons::IChatEventSubscriber* chatProvider = addOns_ ? addOns_->Providers().ChatEvents() : nullptr;
    auto* view = new CChatView(*this, title, chatProvider);
    if (!view->CreateView()) {
        delete view;
        return nullptr;
    }
    chatViews_.push_back(view);
    int kind = 0;
    WString peer;
    {
        CScopedLock lock(storage_->chatLock);
        session->chatView = view;
        kind = session->serviceKind;
        peer = session->peerId;
    }
    // Add-ons that follow chats hear of it; their actions may use the chat at once.
    if (chatProvider) chatProvider->OnChatOpened(uint32_t(kind), peer);
    return view;
}

void CVelmoModule::SetChatUnread(const WString& peer, bool unread) {
    VERIFY_GUI_THREAD();
    BuddyChangeRange range;
    if (storage_ && storage_->SetBuddyUnreadChat(peer, unread, range) && range.visible && contactsView_)
        contactsView_->RedrawBuddies(range.first, range.last);
}

void CVelmoModule::CloseChatViews() {
    // The list is emptied first: destroying a view activates another, whose handlers may walk it.
    std::vector<CChatView*> views;
    views.swap(chatViews_);
    for (CChatView* view : views) {
        bool hadSession = false;
        int kind = 0;
        WString peer;
        if (storage_) {
            CScopedLock lock(storage_->chatLock);
            if (ChatSessionRecord* session = storage_->FindChatSessionByView(view)) {
                hadSession = true;
                kind = session->serviceKind;
                peer = session->peerId;
                // The peer learns that the chat ends.
                if (engine_ && State() != STATE_EXITING) engine_->SendTypingNotification(kind, peer, 2);
                storage_->RemoveChatSession(session);
            }
        }
        // Add-ons that follow chats forget this one, as when the user closes it.
        if (hadSession && view->chatProvider) view->chatProvider->OnChatClosed(uint32_t(kind), peer);
        if (tabBar_) tabBar_->RemoveTab(view);
        if (wnd::IsWindow(view->Handle())) wnd::DestroyWindow(view->Handle());
    }
}
// The handler of the sound request (0x406): other threads send it to the main window.
wnd::LRESULT CVelmoModule::PlaySoundFile(const WString& path, bool loop) {
    VERIFY_GUI_THREAD();
    CSoundPlayer* sounds = services_ ? services_->Sounds() : nullptr;
    return sounds && sounds->Play(path, loop, 100) == 0;
}
void CVelmoModule::StopSound() {
    VERIFY_GUI_THREAD();
    if (CSoundPlayer* sounds = services_ ? services_->Sounds() : nullptr) sounds->Stop();
}
void CVelmoModule::ShowChangeConnection(IChangeConnectionResult* result) {
    VERIFY_GUI_THREAD();
    if (connectionManager_) connectionManager_->ShowChangeConnection(result);
}
void CVelmoModule::PromptForText(const char* networkName, IEnterNetworkKeyResult* result) {
    VERIFY_GUI_THREAD();
    if (connectionManager_) connectionManager_->PromptForText(networkName, result);
}

void CVelmoModule::ShowContactsView() {
    VERIFY_GUI_THREAD();
    if (!contactsView_) return;
    if (tabBar_) tabBar_->ActivatePage(contactsView_);
    SetActiveView(contactsView_);
}

wnd::LRESULT CVelmoModule::OpenChatSession(wnd::WPARAM peer, wnd::LPARAM kind) {
    VERIFY_GUI_THREAD();
    if (!peer) return 0;
    return reinterpret_cast<wnd::LRESULT>(
        ShowChatSession(static_cast<int>(kind), *reinterpret_cast<const WString*>(peer)));
}

wnd::LRESULT CVelmoModule::RunScript(wnd::WPARAM executor, wnd::LPARAM script) {
    VERIFY_GUI_THREAD();
    return CModuleAddOns::RunSentScript(executor, script);
}

void CVelmoModule::CreateAddOnControl(wnd::WPARAM channelId, wnd::LPARAM control) {
    VERIFY_GUI_THREAD();
    if (addOns_) addOns_->CreateSentControl(channelId, control);
}

void CVelmoModule::OnChatSeen(int kind, const WString& peer) {
    if (services_) services_->OnChatSeen(kind, peer);
}

CChatView* CVelmoModule::ShowChatSession(int kind, const WString& peer) {
    CChatView* view = ChatViewFor(kind, peer);
    if (!view) return nullptr;
    // Counted once until the user sees it; ShowNextChat then goes to it.
    if (services_ && services_->CountWaitingChat(kind, peer)) view->seen = false;
    if (CurrentView() == view)
        view->Activate(State() == STATE_ONLINE);
    else
        ShowChatTab(view, true);
    return view;
}

void CVelmoModule::OnBlinkTimer(bool phase) {
    VERIFY_GUI_THREAD();
    if (addOns_) addOns_->SetBlinkPhase(phase);
    UpdateWindowSeen();
    if (ui::CBaseView* view = CurrentView()) view->OnBlinkTimer();
}

// ---- settings events ----

// The user agreed already (InvitationQuestion): the number is the account's, the inviter a buddy.
void CVelmoModule::OnInvitationReceived(const WString& number, const WString& inviterId) {
    if (!engine_) return;
    engine_->NotifyPhoneNumberValidated(number);
    if (!inviterId.empty()) engine_->AddContact(inviterId);
}

bool CVelmoModule::InvitationQuestion::ConfirmInvitation(const WString& number, const WString& inviterId) {
    WString question = u"Use " + number + u" as this account's phone number";
    if (!inviterId.empty()) question += u" and add " + inviterId + u" as a buddy";
    question += u"?";
    bool yes = false;
    ui::CGuiThread::Run([&] { yes = ui::AskYesNoText(question); });
    return yes;
}
void CVelmoModule::OnBTHeadsetSettingChanged(bool enabled) {
    if (!engine_) return;
    engine_->EnableOutputDevice(8, enabled);
    // A call under way moves to the headset, or off it to the loudspeaker.
    if (engine_->HasActiveCall() && engine_->IsOutputDeviceAvailable(kBluetooth))
        (void)engine_->SetCurrentOutputDevice(enabled ? kBluetooth
                                                      : kLoudspeaker);  // refused, the call stays on its device
}
void CVelmoModule::OnEarpieceSettingChanged(bool enabled) {
    if (engine_) engine_->EnableOutputDevice(2, enabled);
}
void CVelmoModule::OnContactsSupportChanged(bool enabled) {
    if (services_) services_->OnContactsSupportChanged(enabled);
}
