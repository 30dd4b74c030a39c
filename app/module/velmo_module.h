#pragma once
// The program-wide application module: it owns the engine, the settings, the storage and the
// views, receives the engine's events and runs the user's operations. Everything that touches a
// window runs on the GUI thread; engine events arrive on the engine's worker and are handed over
// through the dispatcher window.
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "app/gui_thread_callback.h"
#include "app/module/connection_seam.h"
#include "app/settings_callback.h"
#include "engine/messaging_engine.h"
#include "foundation/sync.h"

class CSettings;
class CCommonStorage;
class CMainWindow;
class CAccountSetupView;
class CContactsView;
class CChatView;
class CModuleAddOns;
namespace ui {
class CResourceManager;
class CLayoutMetrics;
class CViewCore;
class CSplashView;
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

struct ModuleOptions {
    bool pocketPC = true;
    // Makes the connection manager; null or a null result: the module works without one.
    std::function<std::unique_ptr<IModuleConnectionManager>(IInternetConnectionCallback*)> connectionManager;
};

class CVelmoModule : public IMessagingEngineCallback,
                     public IGUIThreadCallback,
                     public IInternetConnectionCallback,
                     public ISettingsCallback {
public:
    explicit CVelmoModule(ModuleOptions options = {});
    virtual ~CVelmoModule();
    CVelmoModule(const CVelmoModule&) = delete;
    CVelmoModule& operator=(const CVelmoModule&) = delete;

    static CVelmoModule* Instance();

    // Start-up before any window (the window system is started): metrics, settings, skin.
    bool Init();
    bool CreateMainWindows();
    bool InitEngineAndServices();
    bool CreateViews();
    // After the message loop: releases everything, every thread joined before what it uses goes.
    void Term();

    // User operations (GUI thread).
    void LogIn();
    void SignIn(const WString& userId, const WString& password);
    void SignOut();
    void Exit(bool confirm);
    void SetActiveView(ui::CBaseView* view);
    void EndWait();
    void RequestWaitDialog(uint32_t textId, int kind, bool paintNow, bool synchronous);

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
    void OnDeferredInit() override;
    void FlushPresence() override;
    void OnServerWaitTimeout() override;
    void OnBlinkTimer(bool phase) override;

    // Connection reports (the connection manager's thread, or the GUI thread without one).
    void OnConnected(int bearer) override;
    void OnDisconnected() override;

    // Settings events.
    void OnInvitationReceived(const WString& number, const WString& inviterId) override;
    void OnBTHeadsetSettingChanged(bool enabled) override;
    void OnEarpieceSettingChanged(bool enabled) override;
    void OnContactsSupportChanged(bool enabled) override;

    // What the views and tests read.
    int State() const { return state_.load(); }
    bool LoggedIn() const { return loggedIn_.load(); }
    IMessagingEngine* Engine() const { return engine_.get(); }
    CSettings* Settings() const { return settings_.get(); }
    CCommonStorage* Storage() const { return storage_.get(); }
    CMainWindow* MainWindow() const { return mainWindow_.get(); }
    ui::CViewCore* ViewCore() const { return viewCore_.get(); }
    ui::CResourceManager* Skin() const { return skin_.get(); }
    CAccountSetupView* AccountSetupView() const { return accountSetupView_; }
    CContactsView* ContactsView() const { return contactsView_; }
    CModuleAddOns* AddOns() const { return addOns_.get(); }
    ui::CBaseView* CurrentView() const;

private:
    void SetState(int state) { state_.store(state); }
    void OnWaitCancelled(int kind);
    void FinishExit();
    void ShowError(uint32_t id);
    uint32_t ErrorTextId(int code) const;
    // Runs fn on the GUI thread (posted); dropped when the dispatcher is gone.
    void OnGuiThread(std::function<void()> fn);
    // The chat view of (kind, peer), made with its session when missing; none when the peer is no buddy.
    CChatView* ChatViewFor(int kind, const WString& peer);
    CChatView* CreateChatView(ChatSessionRecord* session);
    void SetChatUnread(const WString& peer, bool unread);
    void CloseChatViews();

    ModuleOptions options_;
    std::unique_ptr<ui::CLayoutMetrics> metrics_;
    std::unique_ptr<ui::CResourceManager> skin_;
    std::unique_ptr<CSettings> settings_;
    std::unique_ptr<ui::CViewCore> viewCore_;
    std::unique_ptr<CMainWindow> mainWindow_;
    std::unique_ptr<CCommonStorage> storage_;
    std::unique_ptr<IMessagingEngine> engine_;
    std::unique_ptr<IModuleConnectionManager> connectionManager_;
    std::unique_ptr<CModuleAddOns> addOns_;  // the add-on runtime and screens
    // The views delete themselves with their windows.
    ui::CSplashView* splashView_ = nullptr;
    CAccountSetupView* accountSetupView_ = nullptr;
    CContactsView* contactsView_ = nullptr;
    std::vector<CChatView*> chatViews_;

    std::atomic<int> state_{STATE_STARTING};
    std::atomic<bool> loggedIn_{false};
    bool initOnce_ = true;
    bool firstConnection_ = true;
    bool serverWait_ = false;

    CCriticalSection presenceLock_;
    std::vector<ContactStatusInfo> presenceQueue_;
    std::atomic<bool> flushPosted_{false};
};
