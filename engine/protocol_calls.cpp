// Calls of the protocol object: the current call record, dialling, answering, hanging up and the
// call status the server reports.
#include "engine/message_encoder.h"
#include "engine/messaging_protocol.h"
#include "engine/server_connection.h"
#include "engine/stat.h"
#include "voice/audio_clients.h"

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

// A ring while a call is current is not taken: the current call and its media go on.
void CMessagingProtocol::OnIncomingCall(int callType, const WString& caller) {
    if (HasActiveCall()) {
        EngineTrace("ring ignored: a call is current");
        return;
    }
    StartCallRecord(callType, caller, CALL_INCOMING);
}

void CMessagingProtocol::StartCallRecord(int callType, const WString& peer, int state) {
    m_voiceFailureHandled = false;
    auto* call = new CallInfo;
    call->callType = callType;
    call->peer = peer;
    call->state = state;
    SetCurrentCall(call);
    m_callback->OnCallStateChanged(call);
}

void CMessagingProtocol::OnDial(CDialCommand* command) {
    // One call at a time: a second dial leaves the current call as it is.
    if (HasActiveCall()) {
        EngineTrace("dial ignored: a call is current");
        return;
    }
    // Offline the dial could not reach the server: it fails at once instead of ringing for ever.
    if (!IsTcpEstablished()) {
        m_callback->OnEngineError(ENGINE_CONNECTION_FAILED);
        return;
    }
    // The ping burst ends here: its sum is carried on to six samples.
    if (m_ping.count > 0 && m_ping.count < kPingBurst) {
        m_ping.sum = m_ping.sum + m_ping.sum / m_ping.count * (kPingBurst - m_ping.count);
        m_ping.count = kPingBurst;
    }
    uint32_t ownIp = 0;
    uint16_t ownPort = 0;
    if (const SockAddrIn* own = m_serverConnection->GetDirect().GetOwnAddress()) {
        ownIp = own->addr;
        ownPort = own->port;
    }
    // An empty message (an empty or over-long number) was refused by the encoder: nothing dialled.
    const std::string dial =
        m_encoder->BuildDial(m_mediaMode, static_cast<uint8_t>(command->callType), command->number, ownIp, ownPort);
    if (command->number.empty() || dial.empty()) {
        m_callback->OnEngineError(ENGINE_NO_ANSWER);
        return;
    }
    if (!SendMessage(dial)) {
        // The session is gone and torn down already: the dial is shown and ends, as a call cut by
        // the teardown does, instead of vanishing.
        StartCallRecord(command->callType, command->number, CALL_DIALLING);
        EndCurrentCall();
        return;
    }
    PrepareCallMedia(true, ownIp, ownPort, command->number);
    StartCallRecord(command->callType, command->number, CALL_DIALLING);
    SetStatus(1);
    if (m_audioDevice) m_audioDevice->BeginCall();
    StartCallKeepAlive();
    StartAudio();
}

void CMessagingProtocol::OnAnswer(CAnswerCommand*) {
    if (!HasActiveCall()) return;
    if (!SendMessage(m_encoder->BuildAnswer(m_mediaMode))) return;
    StartAudio();
}

// The record stays current until the server reports the call ended.
void CMessagingProtocol::OnHangup(CHangupCommand*) {
    if (!HasActiveCall()) return;
    SendMessage(m_encoder->BuildHangup());
    StopCall();
}

void CMessagingProtocol::OnStatusChange(CStatusChangeCommand* command) { SetStatus(command->value); }

// Tells the server the status and holds file transfers while it is not 0.
void CMessagingProtocol::SetStatus(int32_t status) {
    if (!IsTcpEstablished() || status == m_status) return;
    m_status = status;
    SendMessage(m_encoder->BuildCallState(static_cast<uint8_t>(status)));
    HoldTransfers(status != 0);
}

// Keep-alives go every 11 s during a call, unless a reply is awaited.
void CMessagingProtocol::StartCallKeepAlive() {
    if (m_keepAlive.awaitingReply) return;
    StopTimer();
    StartTimer(kCallKeepAliveMs);
}

// The call's round trips and what its audio client played and dropped. Without any ping answer the
// minimum is still 0xFFFF, and the report then carries zeros.
void CMessagingProtocol::SendPacketDelayReport() {
    const uint32_t samples = m_audioClient ? m_audioClient->GetSamples() : 0;
    const uint32_t drops = m_audioClient ? m_audioClient->GetDrops() : 0;
    m_stat->ReportPacketDelay(m_ping.callSessionId, samples, m_ping.sum, m_ping.maximum, m_ping.minimum, drops);
}

// The call's report goes once, when the call ends (server's end or teardown): a call stopped here
// first (hang-up, audio failure) would otherwise be reported twice, once before its session id came.
void CMessagingProtocol::StopCall() {
    m_serverConnection->StopMedia();
    StopAudio();
    if (m_status == 1) SetStatus(0);
}

void CMessagingProtocol::OnCallStatus(uint8_t session, uint8_t status, uint8_t mediaKind, uint8_t callType,
                                      const WString& peer, uint32_t ip, uint16_t port) {
    m_ping.callSessionId = session;
    switch (status) {
    case 3: {
        // The direct path is tried only between peers whose media kinds allow it.
        const bool direct = ((m_mediaMode == 1 || m_mediaMode == 3) && mediaKind >= 1 && mediaKind <= 3) ||
                            (m_mediaMode == 16 && mediaKind == 16);
        // The side that dialled set its media up then; a set-up sent to it changes nothing there.
        if (!m_serverConnection->HasMedia()) PrepareCallMedia(false, direct ? ip : 0, direct ? port : 0, peer);
        // Set up: a call already current (the one answered) keeps its record and is not alerted again.
        if (!HasActiveCall()) StartCallRecord(callType, peer, CALL_INCOMING);
        if (m_audioDevice) m_audioDevice->SetCallSetupMode(true);
        SetStatus(1);
        if (m_audioDevice) m_audioDevice->BeginCall();
        StartCallKeepAlive();
        break;
    }
    case 4: {
        CallInfo* call;
        {
            CScopedLock lock(m_callLock);
            call = m_currentCall;
            if (call) call->state = CALL_CONNECTED;
        }
        if (!call) return;
        if (m_audioDevice) m_audioDevice->SetCallSetupMode(false);
        m_callback->OnCallStateChanged(call);
        break;
    }
    case 5:
        if (!HasActiveCall()) return;
        if (m_audioDevice) m_audioDevice->EndCall();
        SendPacketDelayReport();
        StopCall();
        EndCurrentCall();
        break;
    default: break;
    }
}
