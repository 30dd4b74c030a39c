/*
 * Keeps the record of the current call and passes call news from the server on to the main
 * program's callback. One pointer, guarded by the call lock, holds the record: incoming calls are
 * put there through SetCurrentCall, EndCurrentCall takes them out, and other threads look through
 * HasActiveCall or CopyActiveCall. Errors take another path, through the command queue to
 * OnFatalError. Handlers with an empty body take their argument and change nothing.
 */
#include "engine/messaging_protocol.h"

// The answer can be out of date once the lock is released. It stays true while EndCurrentCall runs
// its callback, because the pointer is cleared only afterwards. OnKeepAliveReply relies on it to
// choose 11000 ms during a call instead of the longer interval.
bool CMessagingProtocol::HasActiveCall() {
    CScopedLock lock(m_callLock);
    return m_currentCall != nullptr;
}

// The copy is made with the lock held, so the worker cannot delete the record halfway through. The
// caller owns the result, which is null without a call and does not follow later state changes.
std::unique_ptr<CallInfo> CMessagingProtocol::CopyActiveCall() {
    CScopedLock lock(m_callLock);
    return m_currentCall ? std::make_unique<CallInfo>(*m_currentCall) : nullptr;
}

// Takes ownership of the record; null just clears the current call. The argument must not be the
// record already held, since the old one is deleted without comparing the two.
void CMessagingProtocol::SetCurrentCall(CallInfo* call) {
    CallInfo* old;
    {
        CScopedLock lock(m_callLock);
        old = m_currentCall;
        m_currentCall = call;
    }
    // No reader can reach the old record any more, as the pointer was swapped under the lock, so
    // deleting it needs no lock.
    delete old;
}

void CMessagingProtocol::EndCurrentCall() {
    CallInfo* call;
    {
        CScopedLock lock(m_callLock);
        call = m_currentCall;
        // Without a call there is no callback either, so a second end reports nothing.
        if (!call) return;
        call->state = CALL_ENDED;
    }
    m_callback->OnCallStateChanged(call);  // the record stays valid for the callback
    {
        CScopedLock lock(m_callLock);
        // The pointer goes before the record does; otherwise CopyActiveCall could copy from freed
        // memory.
        if (m_currentCall == call) m_currentCall = nullptr;
    }
    delete call;
}

// Only queues the code. The worker later runs OnFatalError, which hangs up, ends the session or
// schedules a reconnect depending on the code.
void CMessagingProtocol::ReportError(int code) { Push(new CEventFatalError(code)); }

// ---- Worker handlers

void CMessagingProtocol::OnSendClientNotification(CSendClientNotificationCommand*) {}
void CMessagingProtocol::OnSendViewSize(CSendViewSizeCommand*) {}
void CMessagingProtocol::OnFileTransferResume(CFileTransferResumeCommand*) {}
void CMessagingProtocol::OnFileTransferPause(CFileTransferPauseCommand*) {}
void CMessagingProtocol::OnFileTransferCancel(CFileTransferCancelCommand*) {}
void CMessagingProtocol::OnFileTransferAccept(CFileTransferAcceptCommand*) {}
void CMessagingProtocol::OnFileTransferStart(CFileTransferStartCommand*) {}
void CMessagingProtocol::OnSendChunk(CSendChunkEvent*) {}
void CMessagingProtocol::OnTypingNotificationEvent(CTypingNotificationEvent*) {}
void CMessagingProtocol::OnGPSState(CGPSStateCommand*) {}
void CMessagingProtocol::OnGPSPosition(CGPSPositionCommand*) {}
void CMessagingProtocol::OnSetPrivacyValue(CSetPrivacyValueCommand*) {}
void CMessagingProtocol::OnSendMediaChannel(CSendMediaChannelCommand*) {}
void CMessagingProtocol::OnRequestMediaChannelMessage(CRequestMediaChannelMessageCommand*) {}
void CMessagingProtocol::OnMediaChannelSubscribe(CMediaChannelSubscribeCommand*) {}
void CMessagingProtocol::OnPhoneNumberValidated(CPhoneNumberValidatedCommand*) {}
void CMessagingProtocol::OnSendChat(CSendChatCommand*) {}
void CMessagingProtocol::OnServiceStateChange(CServiceStateChangeCommand*) {}
void CMessagingProtocol::OnRemoveContact(CRemoveContactCommand*) {}
void CMessagingProtocol::OnAddContact(CAddContactCommand*) {}
void CMessagingProtocol::OnSearchContact(CSearchContactCommand*) {}
void CMessagingProtocol::OnDownloadAudioFile(CDownloadAudioFileCommand*) {}
void CMessagingProtocol::OnRejectContact(CRejectContactCommand*) {}
void CMessagingProtocol::OnAcceptContact(CAcceptContactCommand*) {}
void CMessagingProtocol::OnStatusChange(CStatusChangeCommand*) {}
void CMessagingProtocol::OnHangup(CHangupCommand*) {}
void CMessagingProtocol::OnAnswer(CAnswerCommand*) {}
void CMessagingProtocol::OnDial(CDialCommand*) {}

// ---- What the server message parser hands over

bool CMessagingProtocol::SendChatAck(const uint8_t*, uint32_t) { return false; }

void CMessagingProtocol::OnIncomingCall(int callType, const WString& caller) {
    auto* call = new CallInfo;
    call->callType = callType;
    call->peer = caller;
    call->state = CALL_INCOMING;
    // The record is filled in first, because other threads can copy it from here on.
    SetCurrentCall(call);
    m_callback->OnCallStateChanged(call);
}

void CMessagingProtocol::OnCallStatus(uint8_t, uint8_t, uint8_t, uint8_t, const WString&, uint32_t, uint16_t) {}
void CMessagingProtocol::OnAuthorizationRequest(const WString& contactId, const WString&) {
    m_callback->OnAuthorizationRequest(contactId);
}
void CMessagingProtocol::OnServiceStateResult(uint8_t, uint8_t, bool) {}

// Tells the first caller from later ones: the first call returns true, the next false, until
// TearDown or Initialize clears the flag.
bool CMessagingProtocol::MarkAudioDownloadStarted() {
    bool wasClear = !m_audioDownloadStarted;
    m_audioDownloadStarted = true;
    return wasClear;
}

void CMessagingProtocol::OnAudioFile(int, const uint8_t*, uint32_t) {}
void CMessagingProtocol::OnUpdatePackage(const uint8_t*, uint32_t) {}
void CMessagingProtocol::StoreHotspotProviderLogo(const TWISPrProvider&, const uint8_t*, uint32_t, const uint8_t*,
                                                  uint32_t) {}
void CMessagingProtocol::RemoveHotspotProvider(uint16_t) {}
void CMessagingProtocol::OnChunkHeader(const uint8_t*) {}
void CMessagingProtocol::OnFirstChunk(uint8_t, const uint8_t*, uint32_t) {}
void CMessagingProtocol::OnMiddleChunk(uint8_t, const uint8_t*, uint32_t) {}
bool CMessagingProtocol::GetLastChunkSize(uint8_t, uint32_t&) { return false; }
void CMessagingProtocol::OnLastChunk(uint8_t, const uint8_t*, uint32_t) {}
void CMessagingProtocol::OnFileOffer(const uint8_t*, uint32_t) {}
void CMessagingProtocol::OnFileControl(uint8_t, uint8_t) {}
bool CMessagingProtocol::GetFileDataSize(uint8_t, uint32_t&) { return false; }
void CMessagingProtocol::OnFileData(uint8_t, const uint8_t*, uint32_t) {}
void CMessagingProtocol::OnMediaChannelMessage(uint8_t*, uint32_t) {}
