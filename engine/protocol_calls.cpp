// Calls of the protocol object: the current call record, dialling, answering, hanging up and the
// call status the server reports.
#include "engine/message_encoder.h"
#include "engine/messaging_protocol.h"

bool CMessagingProtocol::HasActiveCall() {
    CScopedLock lock(m_callLock);
    return m_currentCall != nullptr;
}

std::unique_ptr<CallInfo> CMessagingProtocol::CopyActiveCall() {
    CScopedLock lock(m_callLock);
    return m_currentCall ? std::make_unique<CallInfo>(*m_currentCall) : nullptr;
}

void CMessagingProtocol::SetCurrentCall(CallInfo* call) {
    CallInfo* old;
    {
        CScopedLock lock(m_callLock);
        old = m_currentCall;
        m_currentCall = call;
    }
    delete old;
}

void CMessagingProtocol::EndCurrentCall() {
    CallInfo* call;
    {
        CScopedLock lock(m_callLock);
        call = m_currentCall;
        if (!call) return;
        call->state = CALL_ENDED;
    }
    m_callback->OnCallStateChanged(call);  // the record stays valid for the callback
    {
        CScopedLock lock(m_callLock);
        if (m_currentCall == call) m_currentCall = nullptr;
    }
    delete call;
}





void CMessagingProtocol::OnIncomingCall(int callType, const WString& caller) {
    auto* call = new CallInfo;
    call->callType = callType;
    call->peer = caller;
    call->state = CALL_INCOMING;
    SetCurrentCall(call);
    m_callback->OnCallStateChanged(call);
}

// Voice calls are not built yet: a request to place or take one is refused through the engine's
// voice error, never dropped in silence.
void CMessagingProtocol::OnDial(CDialCommand*) {
    EngineTrace("dial refused: voice calls are not available in this build");
    m_callback->OnEngineError(ENGINE_VOICE_UNAVAILABLE);
}

void CMessagingProtocol::OnAnswer(CAnswerCommand*) {
    EngineTrace("answer refused: voice calls are not available in this build");
    m_callback->OnEngineError(ENGINE_VOICE_UNAVAILABLE);
}

// The record stays current until the server reports the call ended.
void CMessagingProtocol::OnHangup(CHangupCommand*) { SendMessage(m_encoder->BuildHangup()); }

void CMessagingProtocol::OnStatusChange(CStatusChangeCommand* command) { SetStatus(command->value); }

// Tells the server the status and holds file transfers while it is not 0.
void CMessagingProtocol::SetStatus(int32_t status) {
    if (!IsTcpEstablished() || status == m_status) return;
    m_status = status;
    SendMessage(m_encoder->BuildCallState(static_cast<uint8_t>(status)));
    HoldTransfers(status != 0);
}

void CMessagingProtocol::OnCallStatus(uint8_t session, uint8_t status, uint8_t, uint8_t, const WString&, uint32_t,
                                      uint16_t) {
    // Only the end of a call is acted upon until calls are built.
    if (status == 5) {
        if (HasActiveCall()) EndCurrentCall();
        return;
    }
    EngineTrace("call status %u of call %u ignored: voice calls are not available in this build", status, session);
}
