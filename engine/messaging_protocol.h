#pragma once
// The engine's protocol object: runs every command on the worker thread and owns the protocol state.
// Its work is split by concern: the session life cycle (messaging_session.cpp), presence and
// contacts, chat, downloads, add-on messages, calls and file transfers (protocol_*.cpp).
#include <atomic>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/audio_device.h"
#include "engine/command_queue.h"
#include "engine/engine_trace.h"
#include "engine/error_notifier.h"
#include "engine/message_parser_host.h"
#include "engine/messaging_engine.h"
#include "foundation/thread.h"
#include "voice/voice_engine.h"

class CFileTransferManager;
class CMessageEncoder;
class CServerConnection;
class CServerDBConnection;
class CStat;

// The protocol timer: a CTimerTask of exactly this type, so that it is deleted as what it is.
class CProtocolTimer final : public CTimerTask {
public:
    using CTimerTask::CTimerTask;
};

class CMessagingProtocol : public ICommandHandler,
                           public ITimerTaskCallback,
                           public IErrorNotifier,
                           public IMessageParserHost,
                           public IAudioDeviceCallback {
public:
    // Keep-alive interval at start and after every connection-type change, and its floor.
    static constexpr uint32_t kInitialKeepAliveMs = 900000;
    static constexpr uint32_t kMinKeepAliveMs = 120000;
    static constexpr uint32_t kKeepAliveReplyWaitMs = 60000;
    static constexpr uint32_t kCallKeepAliveReplyWaitMs = 9000;
    static constexpr uint32_t kCallKeepAliveMs = 11000;
    static constexpr uint8_t kPingBurst = 6;
    // How long a session's login sequence waits for the audio files it asked for.
    static constexpr uint32_t kAudioDownloadHoldMs = 60000;

    // Where a session stands.
    enum SessionState { SESSION_IDLE, SESSION_LOOKING_UP, SESSION_CONNECTING, SESSION_READY, SESSION_WAITING };

    explicit CMessagingProtocol(IMessagingEngineCallback* callback);
    // Runs Shutdown when it has not run.
    ~CMessagingProtocol() override;
    CMessagingProtocol(const CMessagingProtocol&) = delete;
    CMessagingProtocol& operator=(const CMessagingProtocol&) = delete;

    // Caller's thread. 0 or an EngineErrorCode; a failure stops again every thread it started.
    [[nodiscard]] int Initialize(const MessagingEngineParams& params);
    // Caller's thread: stops the worker, then every thread and object of the engine. Repeatable.
    void Shutdown();

    // Session life cycle (worker).
    // delayMs: the wait before the next attempt when not the back-off's own.
    void ScheduleReconnect(uint32_t delayMs = 0);
    void TearDown(bool closeStatistics, bool stopTimer = true);
    void StartServerLookup();
    void SendLoginSequence();
    void SendPing();
    void SendInactivity();
    // The reconnect delay after `retries` attempts since the last ready session.
    static uint32_t ReconnectDelay(uint32_t retries);

    // ITimerTaskCallback: the protocol timer's thread only queues the work.
    void OnTimer() override;

    void Push(CCommand* command) { queue_.Push(command); }
    CCommandQueue& GetQueue() { return queue_; }
    IAudioDevice* GetAudioDevice() { return audioDevice_; }
    const MessagingEngineParams& GetParams() const { return params_; }

    // The current call: the worker replaces and ends it under the call lock; other threads get copies.
    bool HasActiveCall();
    std::unique_ptr<CallInfo> CopyActiveCall();

    // IErrorNotifier
    void ReportError(int code) override;
    // IAudioDeviceCallback: forwarded at once on the reporting thread.
    void OnOutputDeviceChanged(TOutputDevice current, TOutputDevice alternative) override;

    // ICommandHandler
    // Session life cycle (messaging_session.cpp)
    void OnScheduledAction(CScheduledAction* event) override;
    void OnFatalError(CEventFatalError* event) override;
    void OnLoginFailed(CLoginFailedEvent* event) override;
    void OnLoginSucceeded(CLoginSucceededEvent* event) override;
    void OnRegistrationFailure(CRegistrationFailureEvent* event) override;
    void OnRegistrationSuccess(CRegistrationSuccessEvent* event) override;
    void OnDataReceivingError(CEventDataReceivingError* event) override;
    void OnDataReceived(CEventDataReceived* event) override;
    void OnSetConnectionType(CSetConnectionTypeCommand* command) override;
    void OnCancelAll(CCancelAllCommand* command) override;
    void OnInactivity(CInactivityCommand* command) override;
    void OnDisconnect(CDisconnectCommand* command) override;
    void OnConnect(CConnectCommand* command) override;
    void OnRegister(CRegisterCommand* command) override;
    // Presence and contacts (protocol_contacts.cpp)
    void OnAddContact(CAddContactCommand* command) override;
    void OnRemoveContact(CRemoveContactCommand* command) override;
    void OnAcceptContact(CAcceptContactCommand* command) override;
    void OnRejectContact(CRejectContactCommand* command) override;
    void OnSearchContact(CSearchContactCommand* command) override;
    void OnServiceStateChange(CServiceStateChangeCommand* command) override;
    void OnPhoneNumberValidated(CPhoneNumberValidatedCommand* command) override;
    void OnSetPrivacyValue(CSetPrivacyValueCommand* command) override;
    // Chat (protocol_chat.cpp)
    void OnSendChat(CSendChatCommand* command) override;
    void OnTypingNotificationEvent(CTypingNotificationEvent* event) override;
    // Downloads (protocol_downloads.cpp)
    void OnDownloadAudioFile(CDownloadAudioFileCommand* command) override;
    // Add-on messages, view size and position reports (protocol_addons.cpp)
    void OnMediaChannelSubscribe(CMediaChannelSubscribeCommand* command) override;
    void OnRequestMediaChannelMessage(CRequestMediaChannelMessageCommand* command) override;
    void OnSendMediaChannel(CSendMediaChannelCommand* command) override;
    void OnSendClientNotification(CSendClientNotificationCommand* command) override;
    void OnSendViewSize(CSendViewSizeCommand* command) override;
    void OnGPSState(CGPSStateCommand* command) override;
    void OnGPSPosition(CGPSPositionCommand* command) override;
    // Calls (protocol_calls.cpp)
    void OnDial(CDialCommand* command) override;
    void OnAnswer(CAnswerCommand* command) override;
    void OnHangup(CHangupCommand* command) override;
    void OnStatusChange(CStatusChangeCommand* command) override;
    // File transfers (protocol_transfers.cpp)
    void OnFileTransferStart(CFileTransferStartCommand* command) override;
    void OnFileTransferAccept(CFileTransferAcceptCommand* command) override;
    void OnFileTransferCancel(CFileTransferCancelCommand* command) override;
    void OnFileTransferPause(CFileTransferPauseCommand* command) override;
    void OnFileTransferResume(CFileTransferResumeCommand* command) override;
    void OnSendChunk(CSendChunkEvent* event) override;

    // IMessageParserHost
    IMessagingEngineCallback* GetCallback() override { return callback_; }
    IWISPrInfo* GetHotspotProviders() override { return params_.hotspotProviders; }
    bool IsSessionEstablished() override;
    [[nodiscard]] bool OpenEnvelope(uint8_t* data, uint32_t& length) override;
    void OnSessionReady() override;
    void OnKeepAliveReply() override;
    void OnPingReply() override;
    [[nodiscard]] bool SendChatAck(const uint8_t* data, uint32_t length) override;
    void OnIncomingCall(int callType, const WString& caller) override;
    void OnCallStatus(uint8_t session, uint8_t status, uint8_t mediaKind, uint8_t callType, const WString& peer,
                      uint32_t ip, uint16_t port) override;
    void OnAuthorizationRequest(const WString& contactId, const WString& requestId) override;
    bool IsSearchPending() override { return searchPending_; }
    void OnSearchEnded() override { searchPending_ = false; }
    void OnServiceStateResult(uint8_t serviceType, uint8_t resultKind, bool success) override;
    bool MarkAudioDownloadStarted() override;
    void OnAudioFile(int fileId, const uint8_t* data, uint32_t length) override;
    void OnUpdatePackage(const uint8_t* data, uint32_t length) override;
    void StoreHotspotProviderLogo(const TWISPrProvider& provider, const uint8_t* logo, uint32_t logoLength,
                                  const uint8_t* connectedLogo, uint32_t connectedLogoLength) override;
    void RemoveHotspotProvider(uint16_t id) override;
    void OnChunkHeader(const uint8_t* header) override;
    void OnFirstChunk(uint8_t transferId, const uint8_t* data, uint32_t length) override;
    void OnMiddleChunk(uint8_t stream, const uint8_t* data, uint32_t length) override;
    bool GetLastChunkSize(uint8_t stream, uint32_t& size) override;
    void OnLastChunk(uint8_t stream, const uint8_t* data, uint32_t length) override;
    void OnFileOffer(const uint8_t* body, uint32_t length) override;
    void OnFileControl(uint8_t transferId, uint8_t code) override;
    bool GetFileDataSize(uint8_t transferId, uint32_t& size) override;
    void OnFileData(uint8_t transferId, const uint8_t* data, uint32_t length) override;
    void OnMediaChannelMessage(uint8_t* body, uint32_t length) override;

    // Worker only: a new current call replaces the old one; ending reports state 3 and deletes the
    // record after the callback.
    void SetCurrentCall(CallInfo* call);
    void EndCurrentCall();

private:
    // Times of the keep-alive and reconnection.
    struct KeepAliveRecord {
        uint32_t interval = kInitialKeepAliveMs;
        bool awaitingReply = false;
        bool sessionUp = false;
        uint32_t sessionStart = 0;
        uint32_t previousLength = 0;
        uint32_t unstableCount = 0;
        uint32_t retryCount = 0;
    };
    // Round trips of the session's pings.
    struct PingStatistics {
        bool awaitingReply = false;
        uint32_t sentTick = 0;
        uint8_t callSessionId = 0;
        uint8_t count = 0;
        uint32_t sum = 0;  // the sum of the round trips, then their average after the burst
        uint16_t half = 0;
        uint16_t minimum = 0xFFFF;
        uint16_t maximum = 0;
    };
    struct PendingAudioFile {
        int id;
        WString path;
    };
    struct PendingAuthorization {
        WString contactId;
        WString requestId;
    };
    class AddonSink;

    // Sends a whole message on the TCP session; a failure schedules a reconnect.
    bool SendMessage(std::string_view message);
    // Sends a message whose failure is not acted upon.
    void SendIgnored(std::string_view message);
    void StartTimer(uint32_t ms);
    // A wait of ms that ends no later than the audio-download hold, while one runs.
    uint32_t WithinDownloadHold(uint32_t ms) const;
    // Ends a hold that has run out: the files still missing are given up and the login goes on.
    bool EndDownloadHoldIfDue();
    void StopTimer();
    void AdaptKeepAliveInterval();
    void ResetPingStatistics();
    void SyncHotspotProviders();
    // Sends an add-on message body as "mT"; an empty body (a refused message) is reported instead.
    void SendAddonMessage(const std::string& body, const char* what);
    void SendViewSizeMessage();
    void AnswerAuthorization(const WString& contactId, bool accept);
    void SetStatus(int32_t status);
    void StartCallKeepAlive();
    // A new current call record, reported to the main program.
    void StartCallRecord(int callType, const WString& peer, int state);
    // End of a call's media and status; the record stays until the server ends the call.
    void StopCall();
    // The ended call's round trips and what its audio client played and dropped.
    void SendPacketDelayReport();
    // The call's audio: playback and capture start (calls.cpp, media start).
    void StartAudio();
    void StopAudio();
    // The call's media paths, with the audio client as the sink of incoming audio.
    void PrepareCallMedia(bool outgoing, uint32_t ip, uint16_t port, const WString& peer);
    // The voice engine's device and its two clients; the result of the first failing step.
    [[nodiscard]] int CreateAudio(TDeviceQuirks quirks);
    void DeleteAudio();
    // Holds every file transfer while the user is in a call, and lets them go on after it.
    void HoldTransfers(bool inCall);
    void RetryRegistration();
    bool IsTcpEstablished();

    IMessagingEngineCallback* callback_;
    MessagingEngineParams params_;
    std::unique_ptr<CMessageEncoder> encoder_;
    bool active_ = true;
    bool reconnectPending_ = false;
    // The call's voice failure has been handled: playing and capturing each report it, once is enough.
    bool voiceFailureHandled_ = false;
    bool registrationRetryPending_ = false;
    int registrationKind_ = 0;
    WString userId_;  // the account of the session, for the handshake
    WString password_;
    PingStatistics ping_;
    std::unique_ptr<CStat> stat_;
    std::unique_ptr<CProtocolTimer> timer_;
    std::atomic<uint32_t> timerGeneration_{0};
    uint32_t timerDeadline_ = 0;  // tick at which the running wait ends
    int32_t status_ = 0;
    std::unique_ptr<CServerDBConnection> database_;
    std::unique_ptr<CServerConnection> serverConnection_;
    bool winsockStarted_ = false;
    std::vector<PendingAudioFile> audioDownloads_;
    KeepAliveRecord keepAlive_;
    uint8_t mediaMode_ = 0;
    SessionState sessionState_ = SESSION_IDLE;
    bool shutDown_ = false;
    IAudioDevice* audioDevice_ = nullptr;  // owned
    std::unique_ptr<IPlayoutClient> audioClient_;
    std::unique_ptr<ICaptureClient> recorderClient_;
    CCriticalSection callLock_;
    CallInfo* currentCall_ = nullptr;
    bool searchPending_ = false;
    bool audioDownloadStarted_ = false;
    bool loginAwaitsDownloads_ = false;                 // the session sent its 'R' requests and waits for the files
    uint32_t downloadHoldDeadline_ = 0;                 // tick at which it stops waiting
    std::vector<PendingAuthorization> authorizations_;  // in arrival order, kept across sessions
    WString serviceAccountName_;                        // of the last gateway service change
    bool serviceRegistrationSent_ = false;
    std::unique_ptr<CFileTransferManager> transfers_;
    CSyncEvent chunkPacing_;  // never set: the pause before each chunk
    CCommandQueue queue_;     // last: its worker stops before the rest goes
};
