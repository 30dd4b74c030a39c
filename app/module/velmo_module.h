#pragma once
// The program-wide application module: it owns the engine, the settings, the storage and the
// views, receives the engine's events and runs the user's operations. Everything that touches a
// window runs on the GUI thread; engine events arrive on the engine's worker and are handed over
// through the dispatcher window.
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "app/gui_thread_callback.h"
#include "app/module/call_view_host.h"
#include "app/module/chat_view_host.h"
#include "app/module/transfers_view_host.h"
#include "app/module/device_power_manager.h"
#include "app/module/connection_seam.h"
#include "app/settings_callback.h"
#include "engine/messaging_engine.h"
#include "foundation/sync.h"
#include "platform/registry/registry.h"
#include "ui/tab_control.h"

class CSettings;
class CCommonStorage;
class CMainWindow;
class CAccountSetupView;
class CRegistrationDlg;
class CRegistrationNamesHost;
class CContactsView;
class CChatView;
class CModuleServices;
class ITabNavigation;
class CModuleAddOns;
class CCallProgresView;
class CHistoryView;
class CHistoryDetailView;
class IHistoryViewHost;
class IAccountFormsHost;
class IContactsViewHost;
class CTransferView;
namespace addons {
class CMCFileTransferProvider;
struct BaseFileTransferData;
}  // namespace addons
struct HistoryKey;
namespace ui {
class IAccountViewsHost;
class CNamesView;
class CNamesViewStrategy;
class CNewContactView;
class CServicesDetailView;
class CResourceManager;
class CLayoutMetrics;
class CViewCore;
class CSplashView;
class CNamesView;
class CBaseView;
}  // namespace ui

// Module states.
enum ModuleState : int {
    STATE_STARTING = 0,
    STATE_NO_INTERNET = 1,
    STATE_SIGNED_OUT = 2,
    STATE_REGISTERING = 3,
    STATE_LOGGING_IN = 4,
    STATE_ONLINE = 5,
    STATE_EXITING = 6,
};

// Wait kinds that the module reacts to when the user cancels them.
inline constexpr int kWaitExiting = 0;
inline constexpr int kWaitLogin = 1;
inline constexpr int kWaitSearch = 3;       // the new-contact view's search, its only requester
inline constexpr int kWaitUnsubscribe = 7;  // the add-on list's unsubscription, its only requester

// The account forms, in the order the module creates them.
enum AccountForm : int { kFormValidated = 0, kFormFreeSignUp = 1, kFormLogin = 2, kFormCount = 3 };

struct ModuleOptions {
    bool pocketPC = true;
    // Makes the connection manager; unset: the manager on the device's networks. A null result, or a
    // manager that does not start: the module works without one.
    std::function<std::unique_ptr<IModuleConnectionManager>(IInternetConnectionCallback*)> connectionManager;
};

class CVelmoModule : public IMessagingEngineCallback,
                     public IGUIThreadCallback,
                     public IInternetConnectionCallback,
                     public ISettingsCallback,
                     public IDevicePowerManagerCallback,
                     public ui::ITabControlCallback,
                     public ICallViewHost,
                     public IChatViewHost,
                     public ITransferViewHost {
public:
    explicit CVelmoModule(ModuleOptions options = {});
    virtual ~CVelmoModule();
    CVelmoModule(const CVelmoModule&) = delete;
    CVelmoModule& operator=(const CVelmoModule&) = delete;

    static CVelmoModule* Instance();

    // Start-up before any window (the window system is started): metrics, settings, skin.
    [[nodiscard]] bool Init();
    [[nodiscard]] bool CreateMainWindows();
    [[nodiscard]] bool InitEngineAndServices();
    [[nodiscard]] bool CreateViews();
    // After the message loop: releases everything, every thread joined before what it uses goes.
    void Term();

    // User operations (GUI thread).
    void LogIn();
    // Sends the account texts of the settings to the account database (kind 1-3).
    void Register(int kind);
    void ShowAccountSetup();
    void ShowRegistrationForm(int form);
    // The registration wait ran out with no answer from either account database.
    void OnRegistrationWaitTimeout();
    void SignOut();
    void Exit(bool confirm) override;
    void SetActiveView(ui::CBaseView* view);
    // The server-wait indication (GUI thread): on, the add-on becomes the pending one and timer 2 of
    // the dispatcher window runs (240 s) unless it runs already; off, the timer stops and the
    // pending add-on stays. Either way the current view's status icons follow.
    void SetServerWaitTimer(bool on, int addOnId);
    // The current view's connection icon animates while the server is waited for; false when the
    // view has no status icons.
    [[nodiscard]] bool RefreshStatusIcons();
    bool ServerWaiting() const { return serverWait_; }
    int PendingAddOnId() const { return pendingAddOnId_; }
    // An add-on page was made or changed: its tab is added, or flashes when it is there. The page
    // of the pending add-on is brought to the front (device on, tab selected, current view) and
    // the pending id cleared. Returns whether it was the pending add-on.
    bool ShowMediaChannelPage(int addOnId, ui::CBaseView* page);
    // Ends whatever wait is up: a call taking the screen, a Cancel, the end of the program.
    void EndWait();
    // Ends the wait that request showed, and no wait another owner showed since.
    void EndWait(uint64_t serial);
    // Gives the request's serial (0 when there is no screen).
    uint64_t RequestWaitDialog(uint32_t textId, int kind, bool paintNow, bool synchronous);

    // Calls (module_calls.cpp, GUI thread).
    [[nodiscard]] bool PlaceCall(int kind, const WString& id, bool quiet) override;
    [[nodiscard]] bool HangUpActiveCall();
    // An engine call or a cellular call is under way.
    bool IsAnyCallActive();
    // The number editor (the number's earlier edit proposed), then the call of that kind.
    void EditNumberAndCall(int kind, const WString& number) override;
    // The gateway's call (2 outgoing to a phone number, 7 SIP) for a contact (kind < 0: none): its
    // number when the gateway can take it, else an empty "+" to fill in.
    void CallThroughGateway(int gatewayKind, int kind, const WString& id) override;
    // The cellular phone dials a dialable contact (kind < 0: none); otherwise the number editor.
    void CallCellular(int kind, const WString& id) override;
    // The call screen, taking a call that rings first.
    void ShowCallView();
    // A call of the engine or of the phone is under way: its page is shown (true).
    [[nodiscard]] bool ShowActiveCall();
    // The End key was released on a screen: an active call is shown, and its screen comes to the
    // front half a second later.
    void OnEndKeyReleased() override;
    // Half a second from now the current view comes to the front.
    void BringCurrentViewForwardLater() override;
    // The Talk key on a list of people (lParam of its WM_HOTKEY): its press counts on a Pocket PC, its
    // release on a Smartphone. It takes a call that rings, and runs `callSelected` otherwise.
    void OnListTalkKey(wnd::LPARAM lParam, const std::function<void()>& callSelected) override;
    void ShowCallPage();
    // The call view has shown "Call ended" long enough: where the user goes next.
    void OnCallEndShown() override;
    void MarkCurrentCallHandled() override;
    // The call screen's sounds and phone.
    void PlayCallSound(const WString& path, bool loop) override;
    void StopCallSound() override;
    IGSMManager* Cellular() const override;
    void SeeMissedCalls() override;
    // The chat and transfer screens' requests.
    void OnChatSeen(int kind, const WString& peer) override;
    void ChatWithPeer(int kind, const WString& peer) override;
    bool IsFullyVisible(wnd::HWND window) const override { return IsWindowFullyVisible(window); }
    // History (module_history.cpp, GUI thread). The history page, once a log-in has succeeded.
    void ShowHistoryView();
    // The store's history changed: the history views follow.
    void OnHistoryChanged();
    void ShowHistoryDetails(const HistoryKey& key);
    // Transfers (module_transfers.cpp, GUI thread).
    void ShowTransfersView();
    // Where a file goes, in the save-file dialog: it proposes the offered name, made safe, in the
    // downloads folder; a chosen file that cannot be created is refused and the dialog comes again.
    // False when cancelled.
    [[nodiscard]] bool ChooseSaveFile(const WString& offeredName, WString& path) override;
    // Sending a file to a peer (module_send_file.cpp, GUI thread): the user picks a file of the
    // kind (1 images, 2 music, 3 video, other: any); true when a transfer was started.
    [[nodiscard]] bool SendFile(const WString& peer, int kind, int fileKind) override;
    [[nodiscard]] bool ChooseFileToSend(int fileKind, WString& path);
    // The transfers view's Close: back to the buddy list, without the Transfers tab.
    void CloseTransfersPage() override;

    // Engine events (worker thread).
    void OnRegistrationSucceeded(const WString& nickname) override;
    void OnRegistrationFailed(const WString& serverText) override;
    void OnLoggedIn() override;
    void OnAuthenticationFailed() override;
    void OnConnectionLost() override;
    void OnServiceStatus(ServiceStatusInfo* status) override;
    void OnContactStatus(ContactStatusInfo* status) override;
    void OnSearchResult(SearchResultInfo* result) override;
    void OnSearchFinished() override;
    void OnChatMessage(uint8_t kind, const WString& sender, const WString& text) override;
    void OnTypingNotification(uint8_t kind, const WString& peer, uint8_t state) override;
    void OnEngineError(int code) override;
    void OnAuthorizationRequest(const WString& contactId) override;
    void OnAuthorizationResult(int denied, const WString& contactId) override;
    void OnTextNotice(const WString& first, const WString& second) override;
    void OnServiceStateResult(int resultKind, int service, bool success) override;
    void OnCallStateChanged(CallInfo* call) override;
    void OnCancelAllCompleted() override;
    void OnAudioFilesDownloadStarted() override;
    void OnAudioFilesDownloaded() override;
    void OnUpdateDownloadStarted() override;
    void OnUpdateDownloaded(int result, const WString& path) override;
    void OnMediaChannelSubscribeResult(uint16_t channelId, int result, const WString& text) override;
    void OnMediaChannelAdded(MediaChannelInfo* channel) override;
    void OnMediaChannelData(MediaChannelDataInfo* data) override;
    void OnMediaChannelMessage(MediaChannelMessageInfo* message) override;
    void OnMediaChannelNoMessage(uint16_t channelId) override;
    void OnMediaChannelCommand(MediaChannelClientCommandExecution* command) override;
    void OnPrivacyValue(int index, bool set) override;
    void OnAudioDeviceEvent(TOutputDevice current, TOutputDevice alternative) override;
    void OnKeepAliveInterval(uint32_t ms) override;
    void OnGPSTrackingStart(int periodSeconds) override;
    void OnGPSTrackingStop() override;
    void OnFileTransferStarted(const FileTransferInfo& transfer) override;
    void OnFileTransferProgress(uint8_t transferId, uint8_t percent) override;
    void OnFileTransferOffered(FileTransferInfo& transfer) override;
    void OnFileTransferCompleted(uint8_t transferId) override;
    void OnFileTransferCancelled(uint8_t transferId, int reason) override;
    void OnFileTransferPaused(uint8_t transferId) override;
    void OnFileTransferResumed(uint8_t transferId) override;

    // Dispatcher work (GUI thread).
    wnd::LRESULT ShowChatMessage(ChatSessionRecord* session) override;
    wnd::LRESULT PlaySoundFile(const WString& path, bool loop) override;
    void StopSound() override;
    void CreateWaitDialog() override {}
    void DestroyWaitDialog() override {}
    void ShowChangeConnection(IChangeConnectionResult* result) override;
    void StartConnection() override;
    bool ShowMessageBox() override { return false; }
    void PromptForText(const char* networkName, IEnterNetworkKeyResult* result) override;
    void ShowContactsView() override;
    wnd::LRESULT OpenChatSession(wnd::WPARAM first, wnd::LPARAM second) override;
    wnd::LRESULT RunScript(wnd::WPARAM executor, wnd::LPARAM script) override;
    void CreateAddOnControl(wnd::WPARAM channelId, wnd::LPARAM control) override;
    void OnDeferredInit() override;
    void FlushPresence() override;
    void OnServerWaitTimeout() override;
    void OnBlinkTimer(bool phase) override;
    bool IsMessageBoxShown() override;
    // Chats waiting: the first such chat with its tab; missed calls: the history; the call: its page.
    bool OnTrayIconTapped(uint32_t icon) override;
    void BringCurrentViewToFront() override;

    // Connection reports (the connection manager's thread, or the GUI thread without one).
    void OnConnected(EBearerKind bearer) override;
    void OnDisconnected() override;

    // Device power (the power manager's thread).
    void OnDeviceActive() override;
    void OnDeviceIdle() override;
    CDevicePowerManager* PowerManager() const override { return powerManager_.get(); }

    // Settings events.
    void OnInvitationReceived(const WString& number, const WString& inviterId) override;
    void OnBTHeadsetSettingChanged(bool enabled) override;
    void OnEarpieceSettingChanged(bool enabled) override;
    void OnContactsSupportChanged(bool enabled) override;

    // Buddies, chats and navigation (GUI thread).
    [[nodiscard]] bool OpenChat(int kind, const WString& id);
    void CloseChatView(CChatView* view) override;
    // Adds the chat's tab when missing, else makes it flash when asked.
    void ShowChatTab(CChatView* view, bool flash);
    // With missed calls counted, the history; else the tab of the first chat not yet seen is added
    // or made to flash. False when nothing waits.
    [[nodiscard]] bool ShowNextChat() override;
    // Whether no other window covers a band of the window's client area (its clip box is the whole
    // client area); its own children do not count.
    static bool IsWindowFullyVisible(wnd::HWND window);
    // Whether some part of the window can be seen: its clip box is not empty. A hidden, destroyed or
    // completely covered window cannot be seen.
    static bool IsWindowVisibleOnScreen(wnd::HWND window);
    void SetChatUnread(CChatView* view, bool unread);
    void ShowPhoneBookNames();
    // Puts the strategy (taken) into the names view and shows it.
    void ShowNamesStrategy(ui::CNamesViewStrategy* strategy);
    // Installs the strategy in that names view and shows it (takes the strategy).
    void ShowNamesStrategy(ui::CNamesView* view, ui::CNamesViewStrategy* strategy);
    // The connection menu (change, search, priority, group) in the names view.
    void ShowConnectionMenu();
    // Shows one of the settings lists (centre key, privacy, language), each in a names view of its
    // own whose strategy is installed once, at start-up.
    void ShowSettingsNames(ui::CNamesView* view);
    // The connection choice screen, whose choice changes the connection (message 0x40D).
    void RequestConnectionChoice();
    void ShowNewContactView(const WString& number);
    void ShowServiceDetails(int kind, const WString& name, int titleId);
    // The Add-ons list on its tab (the tab comes back when it was closed).
    void ShowAddOnsPage();
    // Adds the view's tab when missing, then activates and shows it.
    void ShowPageTab(ui::CBaseView* view, uint32_t captionId, int sortKey, const WString& pageText);
    // Every view, the tab bar and the hosted add-on pages follow a new screen layout.
    void RelayoutAllViews();
    // The screen was read again: the views follow; a turned screen also reaches the engine and the
    // add-ons.
    void OnScreenLayoutChanged(bool screenChanged);
    // Left and Right on a page: the previous or next tab is selected.
    void SelectNeighbourTab(bool next) override;
    // The tab bar's Go To menu put into a view's options menu, and taken out before the view goes.
    void AttachGoToMenu(wnd::HMENU menu, int position) override;
    void DetachGoToMenu(wnd::HMENU menu) override;
    void PurgeContactHistory(const WString& peer, int kind);
    void PurgeServiceContacts(int kind);
    // A service record was added, enabled or disabled (GUI thread): the menus that offer it follow.
    void OnServicesChanged();
    // The user removed the buddy: the service's offline notice for it does not bring it back.
    void NoteBuddyRemoved(int kind, const WString& id) { removedBuddies_.insert({kind, id}); }
    size_t PendingPresence() {
        CScopedLock lock(presenceLock_);
        return presenceQueue_.size();
    }
    void OnTabSelected(ui::CBaseView* view) override;
    void OnTabShowPage(const ui::TabPageInfo& page) override;
    bool HasConnectionManager() const { return connectionManager_ != nullptr; }
    ui::CTabControl* TabBar() const override { return tabBar_.get(); }
    ITabNavigation& TabNavigation() override;
    ui::IAccountViewsHost& ViewsHost();
    IHistoryViewHost& HistoryHost();
    IAccountFormsHost& AccountHost();
    IContactsViewHost& ContactsHost();
    const std::vector<CChatView*>& ChatViews() const { return chatViews_; }
    ui::CNamesView* NamesView() const { return namesView_; }
    ui::CNamesView* ConnectionNamesView() const { return connectionNamesView_; }
    ui::CNamesView* JoystickNamesView() const { return joystickNamesView_; }
    ui::CNamesView* PrivacyNamesView() const { return privacyNamesView_; }
    ui::CNamesView* LanguageNamesView() const { return languageNamesView_; }
    ui::CNewContactView* NewContactView() const { return newContactView_; }
    ui::CServicesDetailView* ServicesDetailView() const { return servicesDetailView_; }

    // What the views and tests read.
    int State() const { return state_.load(); }
    bool IsOnline() const override { return State() == STATE_ONLINE; }
    bool LoggedIn() const { return loggedIn_.load(); }
    // Whether some part of the program's window could be seen at the last look (the power
    // manager's idle decision reads it).
    bool WindowSeen() const { return windowSeen_.load(); }
    IMessagingEngine* Engine() const override { return engine_.get(); }
    CSettings* Settings() const override { return settings_.get(); }
    CCommonStorage* Storage() const override { return storage_.get(); }
    CMainWindow* MainWindow() const { return mainWindow_.get(); }
    ui::CViewCore* ViewCore() const override { return viewCore_.get(); }
    ui::CResourceManager* Skin() const override { return skin_.get(); }
    CAccountSetupView* AccountSetupView() const { return accountSetupView_; }
    CContactsView* ContactsView() const { return contactsView_; }
    CModuleServices* Services() const { return services_.get(); }
    IModuleConnectionManager* ConnectionManager() const { return connectionManager_.get(); }
    CModuleAddOns* AddOns() const { return addOns_.get(); }
    CCallProgresView* CallView() const { return callView_; }
    CHistoryView* HistoryView() const { return historyView_; }
    CHistoryDetailView* HistoryDetailView() const { return historyDetailView_; }
    CTransferView* TransfersView() const { return transfersView_; }
    // The file-transfer provider whose list the transfers view shows; none before the add-on runtime.
    addons::CMCFileTransferProvider* Transfers() const override;
    CMediaChannelViewManager* AddOnViewManager() const override;
    CRegistrationDlg* RegistrationForm(int form) const;
    // The list of user-IDs the account database offers instead of a taken one.
    ui::CNamesView* AlternativeIdsView() const { return alternativeIdsView_; }
    bool IsRegistrationForm(const ui::CBaseView* view) const;
    ui::CBaseView* CurrentView() const override;

private:
    // Sets the module state and publishes it for the home screen.
    void SetState(int state);
    // Tells the user, once per run, that the settings store was replaced or cannot keep changes.
    void TellStoreCondition();
    void OnWaitCancelled(int kind);
    void FinishExit();
    void ShowError(uint32_t id);
    uint32_t ErrorTextId(int code) const;
    // A presence event of (kind, id) waits in the batch.
    bool AwaitsPresence(int kind, const WString& id);
    // The chat view of (kind, peer), made with its session when missing; none when the peer is no buddy.
    CChatView* ChatViewFor(int kind, const WString& peer);
    // As ChatViewFor, and the chat is shown: activated again when it is the current view, else its
    // tab is added or flashes. While the client is not in front it counts as a waiting chat.
    CChatView* ShowChatSession(int kind, const WString& peer);
    CChatView* CreateChatView(ChatSessionRecord* session);
    void SetChatUnread(const WString& peer, bool unread);
    void CloseChatViews();
    // The tab bar, the names, new-contact and service-account views (after the contacts view).
    [[nodiscard]] bool CreateContactViews();
    void DestroyContactViews();
    [[nodiscard]] bool CreateCallViews();
    void DestroyCallViews();
    void ShowCallState(const CallInfo& call);
    [[nodiscard]] bool CreateTransferViews();
    // The Transfers and History pages of the tab bar, after their views exist.
    void AddMainPages();
    // The Add-ons page and its tab, after the add-on screens exist.
    void AddAddOnsPage();
    void ClearTransfers();
    void DestroyTransferViews();
    // The provider hears of a transfer event on the GUI thread; the record is lent for the call.
    void DeliverTransferEvent(const addons::BaseFileTransferData& record);
    bool AskToReceive(FileTransferInfo& offer);
    void StartPowerManager();
    void UpdateWindowSeen();
    // Error 777 before any window exists: the start cannot go on.
    void ShowStartError();
    // The downloaded update package: checked against the publisher key, then installed.
    void InstallUpdate(int result, const WString& path);
    // The device maker's audio library package that ships with the installation: offered once when
    // the engine reports the library missing, and removed from the installation after the first run.
    void InstallHPLibrary(const WString& installDirectory);
    void RemoveHPLibraryPackage(const WString& installDirectory);
    [[nodiscard]] bool CreateRegistrationForms();
    void DestroyRegistrationForms();
    void StopRegistrationWait();
    void ShowAlternativeIds(const WString& serverText);
    // After a log-in from an account form: the inviter becomes a buddy once the user agrees.
    void OfferInviterAsContact();

    // The user's yes to an invitation SMS, asked on the GUI thread from whichever thread found it.
    class InvitationQuestion : public IInvitationApproval {
    public:
        explicit InvitationQuestion(CVelmoModule& module) : module_(module) {}
        bool ConfirmInvitation(const WString& number, const WString& inviterId) override;

    private:
        CVelmoModule& module_;
    };
    InvitationQuestion invitationQuestion_{*this};

    ModuleOptions options_;
    std::unique_ptr<ui::CLayoutMetrics> metrics_;
    std::unique_ptr<ui::CResourceManager> skin_;
    std::unique_ptr<CSettings> settings_;
    std::unique_ptr<ui::CViewCore> viewCore_;
    std::unique_ptr<CMainWindow> mainWindow_;
    std::unique_ptr<CCommonStorage> storage_;
    std::unique_ptr<IMessagingEngine> engine_;
    std::unique_ptr<IModuleConnectionManager> connectionManager_;
    std::unique_ptr<CModuleServices> services_;
    std::unique_ptr<CModuleAddOns> addOns_;  // the add-on runtime and screens
    std::unique_ptr<CDevicePowerManager> powerManager_;
    // Whether the program's window can be seen, kept by the GUI thread for the power manager.
    std::atomic<bool> windowSeen_{false};
    // The wait of an audio-file or update download (its serial; 0: none).
    std::atomic<uint64_t> downloadWait_{0};
    // The registration or log-in wait (its serial; 0: none).
    std::atomic<uint64_t> accountWait_{0};
    // The views delete themselves with their windows.
    ui::CSplashView* splashView_ = nullptr;
    CAccountSetupView* accountSetupView_ = nullptr;
    CRegistrationDlg* registrationForms_[kFormCount] = {};
    std::unique_ptr<CRegistrationNamesHost> alternativeIdsHost_;
    ui::CNamesView* alternativeIdsView_ = nullptr;
    CContactsView* contactsView_ = nullptr;
    std::vector<CChatView*> chatViews_;
    std::unique_ptr<ui::CTabControl> tabBar_;
    std::unique_ptr<ui::IAccountViewsHost> viewsHost_;
    std::unique_ptr<IHistoryViewHost> historyHost_;
    std::unique_ptr<IAccountFormsHost> accountHost_;
    std::unique_ptr<IContactsViewHost> contactsHost_;
    std::unique_ptr<ITabNavigation> tabNavigation_;
    ui::CNamesView* namesView_ = nullptr;
    // The connection menu has a names view of its own, so it never takes the picker's place.
    ui::CNamesView* connectionNamesView_ = nullptr;
    // The settings lists keep their strategy for the program's life (a toggled choice stays there
    // until Ok or Back).
    ui::CNamesView* joystickNamesView_ = nullptr;
    ui::CNamesView* privacyNamesView_ = nullptr;
    ui::CNamesView* languageNamesView_ = nullptr;
    std::set<std::pair<int, WString>> removedBuddies_;  // GUI thread
    ui::CNewContactView* newContactView_ = nullptr;
    ui::CServicesDetailView* servicesDetailView_ = nullptr;
    CCallProgresView* callView_ = nullptr;
    CHistoryView* historyView_ = nullptr;
    CHistoryDetailView* historyDetailView_ = nullptr;
    CTransferView* transfersView_ = nullptr;
    // Direction of the call whose end the call view shows (HistoryDirection), -1: none.
    int endedCallDirection_ = -1;

    std::atomic<int> state_{STATE_STARTING};
    std::atomic<bool> loggedIn_{false};
    // Set by the first log-in that succeeded, and kept (GUI thread): the history waits for it.
    bool loggedInOnce_ = false;
    bool initOnce_ = true;
    bool firstConnection_ = true;
    bool serverWait_ = false;
    wnd::UINT_PTR serverWaitTimer_ = 0;
    // The add-on whose page the user asked for; -1: none.
    int pendingAddOnId_ = -1;
    // A log-in the user started waits for its first answer: a lost session before it ends the wait.
    std::atomic<bool> loginWaitOpen_{false};

    CCriticalSection presenceLock_;
    std::deque<ContactStatusInfo> presenceQueue_;
    std::atomic<bool> flushPosted_{false};
    std::atomic<bool> presenceTimerPosted_{false};

    // The settings store as the start found it, and a failure of it met since (any thread).
    plat::reg::StoreReport storeReport_;
    std::atomic<bool> storeFailed_{false};
    bool resetTold_ = false;    // GUI thread
    bool notKeptTold_ = false;  // GUI thread
};
