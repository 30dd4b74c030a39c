// Calls of the protocol object: the current call record, dialling, answering, hanging up and the
// call status the server reports.
#include "engine/message_encoder.h"
#include "engine/messaging_protocol.h"
#include "engine/server_connection.h"
#include "engine/stat.h"

bool CMessagingProtocol::HasActiveCall() {
    CScopedLock lock(callLock_);
    return currentCall_ != nullptr;
}

std::unique_ptr<CallInfo> CMessagingProtocol::CopyActiveCall() {
    CScopedLock lock(callLock_);
    return currentCall_ ? std::make_unique<CallInfo>(*currentCall_) : nullptr;
}

void CMessagingProtocol::SetCurrentCall(CallInfo* call) {
    CallInfo* old;
    {
        CScopedLock lock(callLock_);
        old = currentCall_;
        currentCall_ = call;
    }
    delete old;
}

void CMessagingProtocol::EndCurrentCall() {
    CallInfo* call;
    {
        CScopedLock lock(callLock_);
        call = currentCall_;
        if (!call) return;
        call->state = CALL_ENDED;
    }
    callback_->OnCallStateChanged(call);  // the record stays valid for the callback
    {
        CScopedLock lock(callLock_);
        if (currentCall_ == call) currentCall_ = nullptr;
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
    voiceFailureHandled_ = false;
    auto* call = new CallInfo;
    call->callType = callType;
    call->peer = peer;
    call->state = state;
    SetCurrentCall(call);
    callback_->OnCallStateChanged(call);
}

void CMessagingProtocol::OnDial(CDialCommand* command) {
    // One call at a time: a second dial leaves the current call as it is.
    if (HasActiveCall()) {
        EngineTrace("dial ignored: a call is current");
        return;
    }
    // Offline the dial could not reach the server: it fails at once instead of ringing for ever.
    if (!IsTcpEstablished()) {
        callback_->OnEngineError(ENGINE_CONNECTION_FAILED);
        return;
    }
    // The ping burst ends here: its sum is carried on to six samples.
    if (ping_.count > 0 && ping_.count < kPingBurst) {
        ping_.sum = ping_.sum + ping_.sum / ping_.count * (kPingBurst - ping_.count);
        ping_.count = kPingBurst;
    }
    uint32_t ownIp = 0;
    uint16_t ownPort = 0;
    if (const SockAddrIn* own = serverConnection_->GetDirect().GetOwnAddress()) {
        ownIp = own->addr;
        ownPort = own->port;
    }
    // An empty message (an empty or over-long number) was refused by the encoder: nothing dialled.
    const std::string dial =
        encoder_->BuildDial(mediaMode_, static_cast<uint8_t>(command->callType), command->number, ownIp, ownPort);
    if (command->number.empty() || dial.empty()) {
        callback_->OnEngineError(ENGINE_NO_ANSWER);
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
    if (audioDevice_) audioDevice_->BeginCall();
    StartCallKeepAlive();
    StartAudio();
}

void CMessagingProtocol::OnAnswer(CAnswerCommand*) {
    if (!HasActiveCall()) return;
    if (!SendMessage(encoder_->BuildAnswer(mediaMode_))) return;
    StartAudio();
}

// The record stays current until the server reports the call ended.
void CMessagingProtocol::OnHangup(CHangupCommand*) {
    if (!HasActiveCall()) return;
    SendMessage(encoder_->BuildHangup());
    StopCall();
}

void CMessagingProtocol::OnStatusChange(CStatusChangeCommand* command) { SetStatus(command->value); }

// Tells the server the status and holds file transfers while it is not 0.
void CMessagingProtocol::SetStatus(int32_t status) {
    if (!IsTcpEstablished() || status == status_) return;
    status_ = status;
    SendMessage(encoder_->BuildCallState(static_cast<uint8_t>(status)));
    HoldTransfers(status != 0);
}

// Keep-alives go every 11 s during a call, unless a reply is awaited.
void CMessagingProtocol::StartCallKeepAlive() {
    if (keepAlive_.awaitingReply) return;
    StopTimer();
    StartTimer(kCallKeepAliveMs);
}

// The call's round trips and what its audio client played and dropped. Without any ping answer the
// minimum is still 0xFFFF, and the report then carries zeros.
void CMessagingProtocol::SendPacketDelayReport() {
    const uint32_t samples = audioClient_ ? audioClient_->GetSamples() : 0;
    const uint32_t drops = audioClient_ ? audioClient_->GetDrops() : 0;
    stat_->ReportPacketDelay(ping_.callSessionId, samples, ping_.sum, ping_.maximum, ping_.minimum, drops);
}

// The call's report goes once, when the call ends (server's end or teardown): a call stopped here
// first (hang-up, audio failure) would otherwise be reported twice, once before its session id came.
void CMessagingProtocol::StopCall() {
    serverConnection_->StopMedia();
    StopAudio();
    if (status_ == 1) SetStatus(0);
}

void CMessagingProtocol::OnCallStatus(uint8_t session, uint8_t status, uint8_t mediaKind, uint8_t callType,
                                      const WString& peer, uint32_t ip, uint16_t port) {
    ping_.callSessionId = session;
    switch (status) {
    case 3: {
        // The direct path is tried only between peers whose media kinds allow it.
        const bool direct = ((mediaMode_ == 1 || mediaMode_ == 3) && mediaKind >= 1 && mediaKind <= 3) ||
                            (mediaMode_ == 16 && mediaKind == 16);
        // The side that dialled set its media up then; a set-up sent to it changes nothing there.
        if (!serverConnection_->HasMedia()) PrepareCallMedia(false, direct ? ip : 0, direct ? port : 0, peer);
        // Set up: a call already current (the one answered) keeps its record and is not alerted again.
        if (!HasActiveCall()) StartCallRecord(callType, peer, CALL_INCOMING);
        if (audioDevice_) audioDevice_->SetCallSetupMode(true);
        SetStatus(1);
        if (audioDevice_) audioDevice_->BeginCall();
        StartCallKeepAlive();
        break;
    }
    case 4: {
        CallInfo* call;
        {
            CScopedLock lock(callLock_);
            call = currentCall_;
            if (call) call->state = CALL_CONNECTED;
        }
        if (!call) return;
        if (audioDevice_) audioDevice_->SetCallSetupMode(false);
        callback_->OnCallStateChanged(call);
        break;
    }
    case 5:
        if (!HasActiveCall()) return;
        if (audioDevice_) (void)audioDevice_->EndCall();  // the call is over whatever the device says
        SendPacketDelayReport();
        StopCall();
        EndCurrentCall();
        break;
    default: break;
    }
}
