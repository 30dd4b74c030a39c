#pragma once
// The engine's protocol object: runs every command on the worker thread and owns the protocol state.
// Handlers whose behaviour belongs to the session, call, presence, transfer and add-on code are
// filled in by that code; here they are the worker's entry points.
#include <memory>

#include "engine/command_queue.h"
#include "engine/error_notifier.h"
#include "engine/message_parser_host.h"
#include "engine/messaging_engine.h"

class CMessagingProtocol : public ICommandHandler, public IErrorNotifier, public IMessageParserHost {
public:
    explicit CMessagingProtocol(IMessagingEngineCallback* callback);
    ~CMessagingProtocol() override;
    CMessagingProtocol(const CMessagingProtocol&) = delete;
    CMessagingProtocol& operator=(const CMessagingProtocol&) = delete;

    int Initialize(const MessagingEngineParams& params);
    void Shutdown();

    void Push(CCommand* command) { m_queue.Push(command); }
    CCommandQueue& GetQueue() { return m_queue; }
    IAudioDevice* GetAudioDevice() { return m_audioDevice; }
    const MessagingEngineParams& GetParams() const { return m_params; }

    // The current call: the worker replaces and ends it under the call lock; other threads get copies.
    bool HasActiveCall();
    std::unique_ptr<CallInfo> CopyActiveCall();

    // IErrorNotifier
    void ReportError(int code) override;

    // ICommandHandler
    void OnSendClientNotification(CSendClientNotificationCommand* command) override;
    void OnSendViewSize(CSendViewSizeCommand* command) override;
    void OnFileTransferResume(CFileTransferResumeCommand* command) override;
    void OnFileTransferPause(CFileTransferPauseCommand* command) override;
    void OnFileTransferCancel(CFileTransferCancelCommand* command) override;
    void OnFileTransferAccept(CFileTransferAcceptCommand* command) override;
    void OnFileTransferStart(CFileTransferStartCommand* command) override;
    void OnSendChunk(CSendChunkEvent* event) override;
    void OnTypingNotificationEvent(CTypingNotificationEvent* event) override;
    void OnGPSState(CGPSStateCommand* command) override;
    void OnGPSPosition(CGPSPositionCommand* command) override;
    void OnScheduledAction(CScheduledAction* event) override;
    void OnFatalError(CEventFatalError* event) override;
    void OnLoginFailed(CLoginFailedEvent* event) override;
    void OnLoginSucceeded(CLoginSucceededEvent* event) override;
    void OnRegistrationFailure(CRegistrationFailureEvent* event) override;
    void OnRegistrationSuccess(CRegistrationSuccessEvent* event) override;
    void OnDataReceivingError(CEventDataReceivingError* event) override;
    void OnDataReceived(CEventDataReceived* event) override;
    void OnSetPrivacyValue(CSetPrivacyValueCommand* command) override;
    void OnSendMediaChannel(CSendMediaChannelCommand* command) override;
    void OnRequestMediaChannelMessage(CRequestMediaChannelMessageCommand* command) override;
    void OnMediaChannelSubscribe(CMediaChannelSubscribeCommand* command) override;
    void OnPhoneNumberValidated(CPhoneNumberValidatedCommand* command) override;
    void OnSendChat(CSendChatCommand* command) override;
    void OnServiceStateChange(CServiceStateChangeCommand* command) override;
    void OnRemoveContact(CRemoveContactCommand* command) override;
    void OnAddContact(CAddContactCommand* command) override;
    void OnSearchContact(CSearchContactCommand* command) override;
    void OnDownloadAudioFile(CDownloadAudioFileCommand* command) override;
    void OnSetConnectionType(CSetConnectionTypeCommand* command) override;
    void OnCancelAll(CCancelAllCommand* command) override;
    void OnRejectContact(CRejectContactCommand* command) override;
    void OnAcceptContact(CAcceptContactCommand* command) override;
    void OnStatusChange(CStatusChangeCommand* command) override;
    void OnHangup(CHangupCommand* command) override;
    void OnAnswer(CAnswerCommand* command) override;
    void OnDial(CDialCommand* command) override;
    void OnInactivity(CInactivityCommand* command) override;
    void OnDisconnect(CDisconnectCommand* command) override;
    void OnConnect(CConnectCommand* command) override;
    void OnRegister(CRegisterCommand* command) override;

    // IMessageParserHost
    IMessagingEngineCallback* GetCallback() override { return m_callback; }
    IWISPrInfo* GetHotspotProviders() override { return m_params.hotspotProviders; }
    bool IsSessionEstablished() override;
    bool OpenEnvelope(uint8_t* data, uint32_t& length) override;
    void OnSessionReady() override;
    void OnKeepAliveReply() override;
    void OnPingReply() override;
    bool SendChatAck(const uint8_t* data, uint32_t length) override;
    void OnIncomingCall(int callType, const WString& caller) override;
    void OnCallStatus(uint8_t session, uint8_t status, uint8_t mediaKind, uint8_t callType, const WString& peer,
                      uint32_t ip, uint16_t port) override;
    void OnAuthorizationRequest(const WString& contactId, const WString& requestId) override;
    bool IsSearchPending() override { return m_searchPending; }
    void OnSearchEnded() override { m_searchPending = false; }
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
    IMessagingEngineCallback* m_callback;
    MessagingEngineParams m_params;
    IAudioDevice* m_audioDevice = nullptr;
    CCriticalSection m_callLock;
    CallInfo* m_currentCall = nullptr;
    bool m_searchPending = false;
    bool m_audioDownloadStarted = false;
    CCommandQueue m_queue;  // last: its worker stops before the rest goes
};
