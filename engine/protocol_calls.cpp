// Calls of the protocol object: the current call record, dialling, answering, hanging up and the
// call status the server reports.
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

void CMessagingProtocol::OnStatusChange(CStatusChangeCommand*) {}

void CMessagingProtocol::OnHangup(CHangupCommand*) {}

void CMessagingProtocol::OnAnswer(CAnswerCommand*) {}

void CMessagingProtocol::OnDial(CDialCommand*) {}

void CMessagingProtocol::OnIncomingCall(int callType, const WString& caller) {
    auto* call = new CallInfo;
    call->callType = callType;
    call->peer = caller;
    call->state = CALL_INCOMING;
    SetCurrentCall(call);
    m_callback->OnCallStateChanged(call);
}

void CMessagingProtocol::OnCallStatus(uint8_t, uint8_t, uint8_t, uint8_t, const WString&, uint32_t, uint16_t) {}
