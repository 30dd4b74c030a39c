// The session life cycle of the protocol object: start and stop of the engine, server lookup,
// connect and handshake, the login sequence, pings, keep-alive and reconnection.
#include <algorithm>
#include <new>

#include "engine/addon_encoder.h"
#include "engine/file_transfer_manager.h"
#include "engine/media_channels_info.h"
#include "engine/message_encoder.h"
#include "engine/messaging_protocol.h"
#include "engine/server_connection.h"
#include "engine/server_db_connection.h"
#include "engine/stat.h"
#include "foundation/result.h"
#include "foundation/strings.h"
#include "platform/base/clock.h"
#include "platform/base/log.h"

namespace {

constexpr const char16_t* kKeepAliveEventName = u"\\\\.\\Notifications\\NamedEvents\\KeepAlive";

// Sessions whose lengths differ by this much or more count as cut at irregular times.
constexpr uint32_t kIrregularSessionMs = 5000;
constexpr uint32_t kIrregularSessionsBeforeLowering = 4;
constexpr uint32_t kQuickRetries = 10;
constexpr uint32_t kQuickRetryMs = 100;
constexpr uint32_t kRetryStepMs = 30000;
constexpr uint32_t kLongestRetryMs = 120000;

}  // namespace

CMessagingProtocol::CMessagingProtocol(IMessagingEngineCallback* callback) : callback_(callback) {}

CMessagingProtocol::~CMessagingProtocol() {
    Shutdown();
    CScopedLock lock(callLock_);
    delete currentCall_;
    currentCall_ = nullptr;
}

int CMessagingProtocol::Initialize(const MessagingEngineParams& params) {
    params_ = params;
    shutDown_ = false;
    if (!queue_.Start(this)) return ENGINE_OUT_OF_MEMORY;
    SetCurrentCall(nullptr);
    searchPending_ = false;
    reconnectPending_ = false;
    audioDownloadStarted_ = false;
    sessionState_ = SESSION_IDLE;

    timer_ = std::make_unique<CProtocolTimer>(kKeepAliveEventName);
    keepAlive_ = KeepAliveRecord{};

    encoder_ = std::make_unique<CMessageEncoder>(params.imei);
    transfers_ = std::make_unique<CFileTransferManager>(callback_, &queue_);
    status_ = 0;

    stat_ = std::make_unique<CStat>(params.imei, params.statisticsUrl);
    int result = stat_->Init();

    ResetPingStatistics();

    winsockStarted_ = StartWinsock();
    serverConnection_ = std::make_unique<CServerConnection>(&queue_, this, encoder_.get(), params.sessionOption);
    serverConnection_->SetLocalMedia(params.relayPort, params.directPort, params.ownAddress);

    if (result == ENGINE_OK) {
        database_ = std::make_unique<CServerDBConnection>();
        result = database_->Init(&queue_, params.firstDatabaseUrl, params.secondDatabaseUrl, params.imei);
        if (result == ENGINE_OK) {
            mediaMode_ = 1;
            result = CreateAudio(params.quirks);
        }
    }
    // An engine that did not start keeps no thread running: the caller only deletes it, and
    // nothing it queues meanwhile is run. Audio is no such failure: without the maker's library
    // the program goes on and offers it; without voice it goes on with chat, and each call start
    // reports the voice unavailable.
    if (result != ENGINE_OK && result != ENGINE_AUDIO_LIBRARY_MISSING && result != ENGINE_VOICE_UNAVAILABLE) Shutdown();
    return result;
}

void CMessagingProtocol::Shutdown() {
    if (shutDown_) return;
    shutDown_ = true;
    // The worker first: nothing runs a command, and so nothing calls back, from here on. The queue
    // lock is not held while it ends.
    queue_.Stop();
    // The device's thread sends through the server connection and calls the clients: it stops first.
    DeleteAudio();
    database_.reset();
    serverConnection_.reset();  // its three connections, each joining its event thread
    if (winsockStarted_) StopWinsock();
    winsockStarted_ = false;
    if (stat_) stat_->Shutdown();
    stat_.reset();
    timer_.reset();
    transfers_.reset();
    encoder_.reset();
    // Events that the stopped threads queued meanwhile stay unrun and go with the queue.
}

void CMessagingProtocol::ReportError(int code) { Push(new CEventFatalError(code)); }

// ---- Sending

bool CMessagingProtocol::IsTcpEstablished() {
    return serverConnection_ && serverConnection_->GetTcp().GetState() == CTCPSocketConnection::STATE_ESTABLISHED;
}

bool CMessagingProtocol::SendMessage(std::string_view message) {
    if (serverConnection_->GetTcp().Send(message)) return true;
    ScheduleReconnect();
    return false;
}

void CMessagingProtocol::SendIgnored(std::string_view message) { serverConnection_->GetTcp().Send(message); }

// ---- Timer

void CMessagingProtocol::StartTimer(uint32_t ms) {
    ++timerGeneration_;
    timerDeadline_ = plat::GetTickCount() + ms;
    timer_->Start(ms, this);
}

void CMessagingProtocol::StopTimer() {
    ++timerGeneration_;
    // A timer that has fired needs no stop; each needless wake-up of its thread is one more chance
    // for the next start to be taken for an expiry.
    if (timer_->GetState() != CTimerTask::Idle) timer_->Stop();
}

void CMessagingProtocol::OnTimer() {
    auto* action = new (std::nothrow) CScheduledAction();
    if (!action) return;
    action->generation = timerGeneration_;
    queue_.Push(action);
}

void CMessagingProtocol::OnScheduledAction(CScheduledAction* event) {
    // A timer restarted or stopped since this expiry was queued has made it stale.
    if (event->generation != timerGeneration_) return;
    if (EndDownloadHoldIfDue()) {
        // The keep-alive keeps its own time.
        const int32_t untilKeepAlive =
            static_cast<int32_t>(keepAlive_.sessionStart + keepAlive_.interval - plat::GetTickCount());
        StartTimer(untilKeepAlive > 0 ? static_cast<uint32_t>(untilKeepAlive) : 1);
        return;
    }
    // Only the wait for the next keep-alive may end early (the system's wake event is meant for
    // it); any other wait that ended before its time is resumed for the rest.
    const int32_t remaining = static_cast<int32_t>(timerDeadline_ - plat::GetTickCount());
    const bool keepAliveWait =
        sessionState_ == SESSION_READY && !keepAlive_.awaitingReply && !reconnectPending_ && !registrationRetryPending_;
    if (remaining > 0 && !keepAliveWait) {
        StartTimer(static_cast<uint32_t>(remaining));
        return;
    }
    if (registrationRetryPending_) {
        registrationRetryPending_ = false;
        RetryRegistration();
        return;
    }
    if (reconnectPending_) {
        reconnectPending_ = false;
        StartServerLookup();
        return;
    }
    if (sessionState_ != SESSION_READY) return;
    if (keepAlive_.awaitingReply) {
        plat::log::Write("engine", "keep-alive unanswered: reconnect");
        ScheduleReconnect();
        return;
    }
    keepAlive_.awaitingReply = true;
    const uint32_t wait = HasActiveCall() ? kCallKeepAliveReplyWaitMs : kKeepAliveReplyWaitMs;
    plat::log::Write("engine", "keep-alive sent: answer awaited for %u ms", wait);
    // Also after a failed send the timer waits this long: the reconnect then starts when it ends.
    if (serverConnection_->GetTcp().Send(encoder_->BuildKeepAlive())) {
        StartTimer(wait);
    } else {
        ScheduleReconnect(wait);
    }
}

void CMessagingProtocol::OnKeepAliveReply() {
    if (sessionState_ != SESSION_READY) return;
    keepAlive_.awaitingReply = false;
    const uint32_t next = HasActiveCall() ? kCallKeepAliveMs : keepAlive_.interval;
    plat::log::Write("engine", "keep-alive answered: next in %u ms", next);
    StartTimer(WithinDownloadHold(next));
    callback_->OnKeepAliveInterval(next);
}

// ---- Reconnection

uint32_t CMessagingProtocol::ReconnectDelay(uint32_t retries) {
    if (retries < kQuickRetries) return kQuickRetryMs;
    const uint64_t steps = retries - (kQuickRetries - 1);
    return static_cast<uint32_t>(std::min<uint64_t>(steps * kRetryStepMs, kLongestRetryMs));
}

void CMessagingProtocol::ScheduleReconnect(uint32_t delayMs) {
    // Once per outage, and never for a session that was ended on purpose.
    if (reconnectPending_ || sessionState_ == SESSION_IDLE) return;
    reconnectPending_ = true;
    TearDown(true, false);  // the timer is started again below
    sessionState_ = SESSION_WAITING;
    callback_->OnConnectionLost();
    if (keepAlive_.retryCount == 0) AdaptKeepAliveInterval();
    const uint32_t delay = ReconnectDelay(keepAlive_.retryCount);
    plat::log::Write("engine", "connection lost: retry %u in %u ms, keep-alive interval %u ms",
                     keepAlive_.retryCount + 1, delayMs != 0 ? delayMs : delay, keepAlive_.interval);
    ++keepAlive_.retryCount;
    StartTimer(delayMs != 0 ? delayMs : delay);
}

void CMessagingProtocol::AdaptKeepAliveInterval() {
    // Only a session that became ready has a length to learn from.
    if (!keepAlive_.sessionUp) return;
    keepAlive_.sessionUp = false;
    KeepAliveRecord& k = keepAlive_;
    const uint32_t length = plat::GetTickCount() - k.sessionStart;
    const uint32_t previous = k.previousLength;
    const uint32_t difference = length > previous ? length - previous : previous - length;
    if (difference >= kIrregularSessionMs) {
        ++k.unstableCount;
        if (k.unstableCount > kIrregularSessionsBeforeLowering)
            k.interval = k.interval > kMinKeepAliveMs ? k.interval - kMinKeepAliveMs : 0;
    } else {
        if (previous >= kMinKeepAliveMs && previous <= k.interval) k.interval = previous - kMinKeepAliveMs;
        k.unstableCount = 0;
    }
    k.interval = std::max(k.interval, kMinKeepAliveMs);
    k.previousLength = length;
}

void CMessagingProtocol::TearDown(bool closeStatistics, bool stopTimer) {
    StopAudio();
    if (stopTimer) StopTimer();
    registrationRetryPending_ = false;
    database_->Cancel();
    serverConnection_->Disconnect();
    if (closeStatistics) stat_->Disconnect();
    // A call cut here is reported with its own figures, taken before the ping statistics go.
    const bool inCall = HasActiveCall();
    if (inCall) SendPacketDelayReport();
    ResetPingStatistics();
    // A call cut by the teardown ends on the audio device too, so its route does not stay in call mode.
    if (inCall) {
        if (audioDevice_) (void)audioDevice_->EndCall();  // the call is over whatever the device says
        EndCurrentCall();
    }
    // Transfers do not survive the session; the next session starts without a status.
    transfers_->DropAll();
    status_ = 0;
    searchPending_ = false;
    audioDownloadStarted_ = false;
    loginAwaitsDownloads_ = false;
}

void CMessagingProtocol::StartServerLookup() {
    TearDown(false);
    reconnectPending_ = false;
    sessionState_ = SESSION_LOOKING_UP;
    if (database_->SendServerLookup() != LIB_OK) ScheduleReconnect();
}

// ---- Commands of the main program

void CMessagingProtocol::OnRegister(CRegisterCommand* command) {
    database_->Cancel();
    registrationRetryPending_ = false;
    database_->SetAccount(command->userId, command->nick, command->password, command->email);
    stat_->SetUserId(command->userId);
    stat_->ReportEvent(CStat::EVENT_REGISTRATION_SENT, {});
    registrationKind_ = command->kind;
    if (database_->SendRegistration(command->kind) != LIB_OK) callback_->OnRegistrationFailed({});
}

void CMessagingProtocol::OnRegistrationSuccess(CRegistrationSuccessEvent* event) {
    stat_->ReportEvent(CStat::EVENT_REGISTERED, database_->GetNickname());
    callback_->OnRegistrationSucceeded(event->nickname);
}

void CMessagingProtocol::OnRegistrationFailure(CRegistrationFailureEvent* event) {
    if (event->code == CServerDBConnection::kRefused) {
        callback_->OnRegistrationFailed(event->text);
        return;
    }
    // The other host is tried at once; once every host has failed, the next round waits, longer
    // each time, so that hosts that are down are not hammered.
    if (database_->CanRetryRegistration()) {
        RetryRegistration();
        return;
    }
    const int rounds = database_->GetRegistrationFailures() / CServerDBConnection::kRegistrationAttempts;
    registrationRetryPending_ = true;
    StartTimer(
        static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(rounds) * kRetryStepMs, kLongestRetryMs)));
}

void CMessagingProtocol::RetryRegistration() {
    if (database_->SendRegistration(registrationKind_) != LIB_OK) callback_->OnRegistrationFailed({});
}

void CMessagingProtocol::OnConnect(CConnectCommand* command) {
    database_->Cancel();
    database_->SetAccount(command->userId, command->nick, command->password, {});
    userId_ = command->userId;
    password_ = command->password;
    stat_->SetUserId(command->userId);
    keepAlive_.retryCount = 0;
    StartServerLookup();
}

void CMessagingProtocol::OnLoginSucceeded(CLoginSucceededEvent* event) {
    // An answer queued before the session was ended or restarted is not acted upon.
    if (sessionState_ != SESSION_LOOKING_UP) return;
    if (event->port <= 0 || event->port > 0xFFFF ||
        !serverConnection_->Connect(event->host, static_cast<uint16_t>(event->port), userId_, password_)) {
        ScheduleReconnect();
        return;
    }
    sessionState_ = SESSION_CONNECTING;
    stat_->ReportEvent(CStat::EVENT_LOGIN, database_->GetNickname());
}

void CMessagingProtocol::OnLoginFailed(CLoginFailedEvent*) {
    if (sessionState_ != SESSION_LOOKING_UP) return;
    ScheduleReconnect();
}

void CMessagingProtocol::OnDisconnect(CDisconnectCommand*) {
    TearDown(true);
    reconnectPending_ = false;
    sessionState_ = SESSION_IDLE;
}

void CMessagingProtocol::OnCancelAll(CCancelAllCommand*) {
    TearDown(true);
    reconnectPending_ = false;
    sessionState_ = SESSION_IDLE;
    queue_.DropAll();  // nothing queued before the cancel runs
    callback_->OnCancelAllCompleted();
}

void CMessagingProtocol::OnSetConnectionType(CSetConnectionTypeCommand* command) {
    const int type = command->value;
    if (type == encoder_->GetConnectionType()) return;
    encoder_->SetConnectionType(static_cast<uint8_t>(type >= 5 && type <= 8 ? 4 : type));
    if (IsTcpEstablished()) SendMessage(encoder_->BuildConnectionType());
    switch (type) {
    case 1: stat_->ReportConnectionEvent(CStat::CONN_EDGE); break;
    case 2: stat_->ReportConnectionEvent(CStat::CONN_UMTS); break;
    case 4: stat_->ReportConnectionEvent(CStat::CONN_WIFI); break;
    default: stat_->ReportConnectionEvent(CStat::CONN_GPRS); break;
    }
    keepAlive_.interval = kInitialKeepAliveMs;
}

void CMessagingProtocol::OnInactivity(CInactivityCommand* command) {
    const bool active = command->inactive == 0;
    if (active == active_) return;
    active_ = active;
    SendInactivity();
}

// ---- Events of the engine's threads

void CMessagingProtocol::OnDataReceived(CEventDataReceived* event) {
    // A connection closed since the event was queued no longer wants its data.
    if (!event->connection->IsActive()) return;
    if (!event->connection->OnDataReceived()) ScheduleReconnect();
}

void CMessagingProtocol::OnDataReceivingError(CEventDataReceivingError* event) {
    if (!event->connection->IsActive()) return;
    if (!event->connection->OnReceivingError()) ScheduleReconnect();
}

void CMessagingProtocol::OnFatalError(CEventFatalError* event) {
    if (event->code == ENGINE_VOICE_UNAVAILABLE) {
        if (voiceFailureHandled_) return;
        voiceFailureHandled_ = true;
        // The call is hung up before the main program is told: its error box keeps this thread
        // until the user closes it, and the peer must not ring into a call without voice meanwhile.
        // The call record stays until the server ends the call (or the session ends): the call
        // screen follows the server, not this side's audio. A send that fails has torn the
        // session down, and the call with it.
        if (SendMessage(encoder_->BuildHangup())) StopCall();
        callback_->OnEngineError(event->code);
        return;
    }
    callback_->OnEngineError(event->code);
    if (event->code == ENGINE_CREDENTIALS_REJECTED) {
        // The credentials were refused: nothing reconnects until the main program connects again.
        TearDown(true);
        reconnectPending_ = false;
        sessionState_ = SESSION_IDLE;
        callback_->OnAuthenticationFailed();
    } else {
        ScheduleReconnect();
    }
}

// ---- What the parser hands over

bool CMessagingProtocol::IsSessionEstablished() { return IsTcpEstablished(); }

bool CMessagingProtocol::OpenEnvelope(uint8_t* data, uint32_t& length) {
    if (!encoder_->GetSecureSession().IsEstablished()) return false;
    return encoder_->GetSecureSession().OpenEnvelope(data, &length) == kEnvelopeOpened;
}

void CMessagingProtocol::OnSessionReady() {
    if (!IsTcpEstablished()) return;
    sessionState_ = SESSION_READY;
    keepAlive_.retryCount = 0;
    keepAlive_.sessionUp = true;
    keepAlive_.sessionStart = plat::GetTickCount();
    keepAlive_.awaitingReply = false;
    if (!audioDownloads_.empty()) {
        loginAwaitsDownloads_ = true;
        downloadHoldDeadline_ = keepAlive_.sessionStart + kAudioDownloadHoldMs;
    }
    StartTimer(WithinDownloadHold(keepAlive_.interval));
    callback_->OnKeepAliveInterval(keepAlive_.interval);
    stat_->ReportConnectionEvent(CStat::CONN_AFTER_LOGIN);
    callback_->OnLoggedIn();
    if (loginAwaitsDownloads_) {
        for (const PendingAudioFile& file : audioDownloads_) {
            if (!SendMessage(encoder_->BuildAudioFileRequest(static_cast<uint8_t>(file.id)))) break;
        }
        return;
    }
    SendLoginSequence();
}

void CMessagingProtocol::SendLoginSequence() {
    SendMessage(encoder_->BuildConnectionType());
    SendInactivity();
    WString oem;
    if (!GetOemInfo(oem)) oem.clear();
    SendIgnored(encoder_->BuildClientDescription(oem, params_.descriptionSuffix));
    SendPing();
    SyncHotspotProviders();

    SendViewSizeMessage();

    if (IMediaChannelsInfo* channels = params_.channelList) {
        std::vector<addon_wire::ChannelVersion> list;
        const uint16_t count = channels->GetChannelCount();
        for (uint16_t i = 0; i < count; ++i) {
            // A channel removed since the count was read is left out.
            if (const MediaChannelDescription* channel = channels->GetChannel(i))
                list.push_back({channel->channelId, channel->revision});
        }
        SendIgnored(encoder_->BuildAddonMessage(addon_wire::ChannelList(list)));
    }

    SendIgnored(encoder_->BuildPrivacyQuery());
}

void CMessagingProtocol::SyncHotspotProviders() {
    std::vector<ProviderVersions> versions;
    if (IWISPrInfo* store = params_.hotspotProviders) {
        const uint8_t count = store->GetCount();
        for (uint8_t i = 0; i < count; ++i) {
            if (const TWISPrProvider* provider = store->GetAt(i))
                versions.push_back({provider->id, provider->version, provider->credentialsVersion});
        }
    }
    SendIgnored(encoder_->BuildProviderReport(versions));
    if (IWISPrInfo* store = params_.hotspotProviders) {
        const uint8_t count = store->GetCount();
        for (uint8_t i = 0; i < count; ++i) {
            const TWISPrProvider* stored = store->GetAt(i);
            if (!stored) continue;
            const TWISPrProvider provider = *stored;  // read at once, not kept
            if (!provider.loginFlag) SendIgnored(encoder_->BuildProviderLoginReport(provider));
            if (!provider.usedFlag) {
                SendIgnored(encoder_->BuildProviderUsageReport(provider));
                store->SetUsedFlag(provider.id);
            }
        }
    }
}

void CMessagingProtocol::SendInactivity() {
    if (IsTcpEstablished()) SendMessage(encoder_->BuildActivity(active_));
}

// ---- Pings

void CMessagingProtocol::ResetPingStatistics() { ping_ = PingStatistics{}; }

void CMessagingProtocol::SendPing() {
    ++ping_.count;
    ping_.awaitingReply = true;
    ping_.sentTick = plat::GetTickCount();
    SendMessage(encoder_->BuildPing(ping_.sentTick));
}

void CMessagingProtocol::OnPingReply() {
    // A reply nobody waits for would only spoil the figures.
    if (!ping_.awaitingReply) return;
    ping_.awaitingReply = false;
    const uint16_t trip = static_cast<uint16_t>(plat::GetTickCount() - ping_.sentTick);
    ping_.sum += trip;
    ping_.minimum = std::min(ping_.minimum, trip);
    ping_.maximum = std::max(ping_.maximum, trip);
    plat::log::Write("engine", "ping answered in %u ms", static_cast<unsigned>(trip));
    if (ping_.count < kPingBurst) {
        SendPing();
    } else if (ping_.count == kPingBurst) {
        ping_.sum /= ping_.count;
        ping_.half = static_cast<uint16_t>(ping_.sum / 2);
    }
}
