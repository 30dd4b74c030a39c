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
#include "voice/audio_clients.h"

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

CMessagingProtocol::CMessagingProtocol(IMessagingEngineCallback* callback) : m_callback(callback) {}

CMessagingProtocol::~CMessagingProtocol() {
    Shutdown();
    CScopedLock lock(m_callLock);
    delete m_currentCall;
    m_currentCall = nullptr;
}

int CMessagingProtocol::Initialize(const MessagingEngineParams& params) {
    m_params = params;
    m_shutDown = false;
    if (!m_queue.Start(this)) return ENGINE_OUT_OF_MEMORY;
    SetCurrentCall(nullptr);
    m_searchPending = false;
    m_reconnectPending = false;
    m_audioDownloadStarted = false;
    m_sessionState = SESSION_IDLE;

    m_timer = std::make_unique<CProtocolTimer>(kKeepAliveEventName);
    m_keepAlive = KeepAliveRecord{};

    m_encoder = std::make_unique<CMessageEncoder>(params.imei);
    m_transfers = std::make_unique<CFileTransferManager>(m_callback, &m_queue);
    m_status = 0;

    m_stat = std::make_unique<CStat>(params.imei, params.statisticsUrl);
    int result = m_stat->Init();

    ResetPingStatistics();

    m_winsockStarted = StartWinsock();
    m_serverConnection = std::make_unique<CServerConnection>(&m_queue, this, m_encoder.get(), params.sessionOption);
    m_serverConnection->SetLocalMedia(params.relayPort, params.directPort, params.ownAddress);

    if (result == ENGINE_OK) {
        m_database = std::make_unique<CServerDBConnection>();
        result = m_database->Init(&m_queue, params.firstDatabaseUrl, params.secondDatabaseUrl, params.imei);
        if (result == ENGINE_OK) {
            m_mediaMode = 1;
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
    if (m_shutDown) return;
    m_shutDown = true;
    // The worker first: nothing runs a command, and so nothing calls back, from here on. The queue
    // lock is not held while it ends.
    m_queue.Stop();
    // The device's thread sends through the server connection and calls the clients: it stops first.
    DeleteAudio();
    m_database.reset();
    m_serverConnection.reset();  // its three connections, each joining its event thread
    if (m_winsockStarted) StopWinsock();
    m_winsockStarted = false;
    if (m_stat) m_stat->Shutdown();
    m_stat.reset();
    m_timer.reset();
    m_transfers.reset();
    m_encoder.reset();
    // Events that the stopped threads queued meanwhile stay unrun and go with the queue.
}

void CMessagingProtocol::ReportError(int code) { Push(new CEventFatalError(code)); }

// ---- Sending

bool CMessagingProtocol::IsTcpEstablished() {
    return m_serverConnection && m_serverConnection->GetTcp().GetState() == CTCPSocketConnection::STATE_ESTABLISHED;
}

bool CMessagingProtocol::SendMessage(std::string_view message) {
    if (m_serverConnection->GetTcp().Send(message)) return true;
    ScheduleReconnect();
    return false;
}

void CMessagingProtocol::SendIgnored(std::string_view message) { m_serverConnection->GetTcp().Send(message); }

// ---- Timer

void CMessagingProtocol::StartTimer(uint32_t ms) {
    ++m_timerGeneration;
    m_timerDeadline = plat::GetTickCount() + ms;
    m_timer->Start(ms, this);
}

void CMessagingProtocol::StopTimer() {
    ++m_timerGeneration;
    // A timer that has fired needs no stop; each needless wake-up of its thread is one more chance
    // for the next start to be taken for an expiry.
    if (m_timer->GetState() != CTimerTask::Idle) m_timer->Stop();
}

void CMessagingProtocol::OnTimer() {
    auto* action = new (std::nothrow) CScheduledAction();
    if (!action) return;
    action->generation = m_timerGeneration;
    m_queue.Push(action);
}

void CMessagingProtocol::OnScheduledAction(CScheduledAction* event) {
    // A timer restarted or stopped since this expiry was queued has made it stale.
    if (event->generation != m_timerGeneration) return;
    if (EndDownloadHoldIfDue()) {
        // The keep-alive keeps its own time.
        const int32_t untilKeepAlive =
            static_cast<int32_t>(m_keepAlive.sessionStart + m_keepAlive.interval - plat::GetTickCount());
        StartTimer(untilKeepAlive > 0 ? static_cast<uint32_t>(untilKeepAlive) : 1);
        return;
    }
    // Only the wait for the next keep-alive may end early (the system's wake event is meant for
    // it); any other wait that ended before its time is resumed for the rest.
    const int32_t remaining = static_cast<int32_t>(m_timerDeadline - plat::GetTickCount());
    const bool keepAliveWait = m_sessionState == SESSION_READY && !m_keepAlive.awaitingReply && !m_reconnectPending &&
                               !m_registrationRetryPending;
    if (remaining > 0 && !keepAliveWait) {
        StartTimer(static_cast<uint32_t>(remaining));
        return;
    }
    if (m_registrationRetryPending) {
        m_registrationRetryPending = false;
        RetryRegistration();
        return;
    }
    if (m_reconnectPending) {
        m_reconnectPending = false;
        StartServerLookup();
        return;
    }
    if (m_sessionState != SESSION_READY) return;
    if (m_keepAlive.awaitingReply) {
        plat::log::Write("engine", "keep-alive unanswered: reconnect");
        ScheduleReconnect();
        return;
    }
    m_keepAlive.awaitingReply = true;
    const uint32_t wait = HasActiveCall() ? kCallKeepAliveReplyWaitMs : kKeepAliveReplyWaitMs;
    plat::log::Write("engine", "keep-alive sent: answer awaited for %u ms", wait);
    // Also after a failed send the timer waits this long: the reconnect then starts when it ends.
    if (m_serverConnection->GetTcp().Send(m_encoder->BuildKeepAlive())) {
        StartTimer(wait);
    } else {
        ScheduleReconnect(wait);
    }
}

void CMessagingProtocol::OnKeepAliveReply() {
    if (m_sessionState != SESSION_READY) return;
    m_keepAlive.awaitingReply = false;
    const uint32_t next = HasActiveCall() ? kCallKeepAliveMs : m_keepAlive.interval;
    plat::log::Write("engine", "keep-alive answered: next in %u ms", next);
    StartTimer(WithinDownloadHold(next));
    m_callback->OnKeepAliveInterval(next);
}

// ---- Reconnection

uint32_t CMessagingProtocol::ReconnectDelay(uint32_t retries) {
    if (retries < kQuickRetries) return kQuickRetryMs;
    const uint64_t steps = retries - (kQuickRetries - 1);
    return static_cast<uint32_t>(std::min<uint64_t>(steps * kRetryStepMs, kLongestRetryMs));
}

void CMessagingProtocol::ScheduleReconnect(uint32_t delayMs) {
    // Once per outage, and never for a session that was ended on purpose.
    if (m_reconnectPending || m_sessionState == SESSION_IDLE) return;
    m_reconnectPending = true;
    TearDown(true, false);  // the timer is started again below
    m_sessionState = SESSION_WAITING;
    m_callback->OnConnectionLost();
    if (m_keepAlive.retryCount == 0) AdaptKeepAliveInterval();
    const uint32_t delay = ReconnectDelay(m_keepAlive.retryCount);
    plat::log::Write("engine", "connection lost: retry %u in %u ms, keep-alive interval %u ms",
                     m_keepAlive.retryCount + 1, delayMs != 0 ? delayMs : delay, m_keepAlive.interval);
    ++m_keepAlive.retryCount;
    StartTimer(delayMs != 0 ? delayMs : delay);
}

void CMessagingProtocol::AdaptKeepAliveInterval() {
    // Only a session that became ready has a length to learn from.
    if (!m_keepAlive.sessionUp) return;
    m_keepAlive.sessionUp = false;
    KeepAliveRecord& k = m_keepAlive;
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
    m_registrationRetryPending = false;
    m_database->Cancel();
    m_serverConnection->Disconnect();
    if (closeStatistics) m_stat->Disconnect();
    // A call cut here is reported with its own figures, taken before the ping statistics go.
    const bool inCall = HasActiveCall();
    if (inCall) SendPacketDelayReport();
    ResetPingStatistics();
    // A call cut by the teardown ends on the audio device too, so its route does not stay in call mode.
    if (inCall) {
        if (m_audioDevice) m_audioDevice->EndCall();
        EndCurrentCall();
    }
    // Transfers do not survive the session; the next session starts without a status.
    m_transfers->DropAll();
    m_status = 0;
    m_searchPending = false;
    m_audioDownloadStarted = false;
    m_loginAwaitsDownloads = false;
}

void CMessagingProtocol::StartServerLookup() {
    TearDown(false);
    m_reconnectPending = false;
    m_sessionState = SESSION_LOOKING_UP;
    if (m_database->SendServerLookup() != LIB_OK) ScheduleReconnect();
}

// ---- Commands of the main program

void CMessagingProtocol::OnRegister(CRegisterCommand* command) {
    m_database->Cancel();
    m_registrationRetryPending = false;
    m_database->SetAccount(command->userId, command->nick, command->password, command->email);
    m_stat->SetUserId(command->userId);
    m_stat->ReportEvent(CStat::EVENT_REGISTRATION_SENT, {});
    m_registrationKind = command->kind;
    if (m_database->SendRegistration(command->kind) != LIB_OK) m_callback->OnRegistrationFailed({});
}

void CMessagingProtocol::OnRegistrationSuccess(CRegistrationSuccessEvent* event) {
    m_stat->ReportEvent(CStat::EVENT_REGISTERED, m_database->GetNickname());
    m_callback->OnRegistrationSucceeded(event->nickname);
}

void CMessagingProtocol::OnRegistrationFailure(CRegistrationFailureEvent* event) {
    if (event->code == CServerDBConnection::kRefused) {
        m_callback->OnRegistrationFailed(event->text);
        return;
    }
    // The other host is tried at once; once every host has failed, the next round waits, longer
    // each time, so that hosts that are down are not hammered.
    if (m_database->CanRetryRegistration()) {
        RetryRegistration();
        return;
    }
    const int rounds = m_database->GetRegistrationFailures() / CServerDBConnection::kRegistrationAttempts;
    m_registrationRetryPending = true;
    StartTimer(
        static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(rounds) * kRetryStepMs, kLongestRetryMs)));
}

void CMessagingProtocol::RetryRegistration() {
    if (m_database->SendRegistration(m_registrationKind) != LIB_OK) m_callback->OnRegistrationFailed({});
}

void CMessagingProtocol::OnConnect(CConnectCommand* command) {
    m_database->Cancel();
    m_database->SetAccount(command->userId, command->nick, command->password, {});
    m_userId = command->userId;
    m_password = command->password;
    m_stat->SetUserId(command->userId);
    m_keepAlive.retryCount = 0;
    StartServerLookup();
}

void CMessagingProtocol::OnLoginSucceeded(CLoginSucceededEvent* event) {
    // An answer queued before the session was ended or restarted is not acted upon.
    if (m_sessionState != SESSION_LOOKING_UP) return;
    if (event->port <= 0 || event->port > 0xFFFF ||
        !m_serverConnection->Connect(event->host, static_cast<uint16_t>(event->port), m_userId, m_password)) {
        ScheduleReconnect();
        return;
    }
    m_sessionState = SESSION_CONNECTING;
    m_stat->ReportEvent(CStat::EVENT_LOGIN, m_database->GetNickname());
}

void CMessagingProtocol::OnLoginFailed(CLoginFailedEvent*) {
    if (m_sessionState != SESSION_LOOKING_UP) return;
    ScheduleReconnect();
}

void CMessagingProtocol::OnDisconnect(CDisconnectCommand*) {
    TearDown(true);
    m_reconnectPending = false;
    m_sessionState = SESSION_IDLE;
}

void CMessagingProtocol::OnCancelAll(CCancelAllCommand*) {
    TearDown(true);
    m_reconnectPending = false;
    m_sessionState = SESSION_IDLE;
    m_queue.DropAll();  // nothing queued before the cancel runs
    m_callback->OnCancelAllCompleted();
}

void CMessagingProtocol::OnSetConnectionType(CSetConnectionTypeCommand* command) {
    const int type = command->value;
    if (type == m_encoder->GetConnectionType()) return;
    m_encoder->SetConnectionType(static_cast<uint8_t>(type >= 5 && type <= 8 ? 4 : type));
    if (IsTcpEstablished()) SendMessage(m_encoder->BuildConnectionType());
    switch (type) {
    case 1: m_stat->ReportConnectionEvent(CStat::CONN_EDGE); break;
    case 2: m_stat->ReportConnectionEvent(CStat::CONN_UMTS); break;
    case 4: m_stat->ReportConnectionEvent(CStat::CONN_WIFI); break;
    default: m_stat->ReportConnectionEvent(CStat::CONN_GPRS); break;
    }
    m_keepAlive.interval = kInitialKeepAliveMs;
}

void CMessagingProtocol::OnInactivity(CInactivityCommand* command) {
    const bool active = command->inactive == 0;
    if (active == m_active) return;
    m_active = active;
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
        if (m_voiceFailureHandled) return;
        m_voiceFailureHandled = true;
        // The call is hung up before the main program is told: its error box keeps this thread
        // until the user closes it, and the peer must not ring into a call without voice meanwhile.
        // The call record stays until the server ends the call (or the session ends): the call
        // screen follows the server, not this side's audio. A send that fails has torn the
        // session down, and the call with it.
        if (SendMessage(m_encoder->BuildHangup())) StopCall();
        m_callback->OnEngineError(event->code);
        return;
    }
    m_callback->OnEngineError(event->code);
    if (event->code == ENGINE_CREDENTIALS_REJECTED) {
        // The credentials were refused: nothing reconnects until the main program connects again.
        TearDown(true);
        m_reconnectPending = false;
        m_sessionState = SESSION_IDLE;
        m_callback->OnAuthenticationFailed();
    } else {
        ScheduleReconnect();
    }
}

// ---- What the parser hands over

bool CMessagingProtocol::IsSessionEstablished() { return IsTcpEstablished(); }

bool CMessagingProtocol::OpenEnvelope(uint8_t* data, uint32_t& length) {
    if (!m_encoder->GetSecureSession().IsEstablished()) return false;
    return m_encoder->GetSecureSession().OpenEnvelope(data, &length) == kEnvelopeOpened;
}

void CMessagingProtocol::OnSessionReady() {
    if (!IsTcpEstablished()) return;
    m_sessionState = SESSION_READY;
    m_keepAlive.retryCount = 0;
    m_keepAlive.sessionUp = true;
    m_keepAlive.sessionStart = plat::GetTickCount();
    m_keepAlive.awaitingReply = false;
    if (!m_audioDownloads.empty()) {
        m_loginAwaitsDownloads = true;
        m_downloadHoldDeadline = m_keepAlive.sessionStart + kAudioDownloadHoldMs;
    }
    StartTimer(WithinDownloadHold(m_keepAlive.interval));
    m_callback->OnKeepAliveInterval(m_keepAlive.interval);
    m_stat->ReportConnectionEvent(CStat::CONN_AFTER_LOGIN);
    m_callback->OnLoggedIn();
    if (m_loginAwaitsDownloads) {
        for (const PendingAudioFile& file : m_audioDownloads) {
            if (!SendMessage(m_encoder->BuildAudioFileRequest(static_cast<uint8_t>(file.id)))) break;
        }
        return;
    }
    SendLoginSequence();
}

void CMessagingProtocol::SendLoginSequence() {
    SendMessage(m_encoder->BuildConnectionType());
    SendInactivity();
    WString oem;
    if (!GetOemInfo(oem)) oem.clear();
    SendIgnored(m_encoder->BuildClientDescription(oem, m_params.descriptionSuffix));
    SendPing();
    SyncHotspotProviders();

    SendViewSizeMessage();

    if (IMediaChannelsInfo* channels = m_params.channelList) {
        std::vector<addon_wire::ChannelVersion> list;
        const uint16_t count = channels->GetChannelCount();
        for (uint16_t i = 0; i < count; ++i) {
            // A channel removed since the count was read is left out.
            if (const MediaChannelDescription* channel = channels->GetChannel(i))
                list.push_back({channel->channelId, channel->revision});
        }
        SendIgnored(m_encoder->BuildAddonMessage(addon_wire::ChannelList(list)));
    }

    SendIgnored(m_encoder->BuildPrivacyQuery());
}

void CMessagingProtocol::SyncHotspotProviders() {
    std::vector<ProviderVersions> versions;
    if (IWISPrInfo* store = m_params.hotspotProviders) {
        const uint8_t count = store->GetCount();
        for (uint8_t i = 0; i < count; ++i) {
            if (const TWISPrProvider* provider = store->GetAt(i))
                versions.push_back({provider->id, provider->version, provider->credentialsVersion});
        }
    }
    SendIgnored(m_encoder->BuildProviderReport(versions));
    if (IWISPrInfo* store = m_params.hotspotProviders) {
        const uint8_t count = store->GetCount();
        for (uint8_t i = 0; i < count; ++i) {
            const TWISPrProvider* stored = store->GetAt(i);
            if (!stored) continue;
            const TWISPrProvider provider = *stored;  // read at once, not kept
            if (!provider.loginFlag) SendIgnored(m_encoder->BuildProviderLoginReport(provider));
            if (!provider.usedFlag) {
                SendIgnored(m_encoder->BuildProviderUsageReport(provider));
                store->SetUsedFlag(provider.id);
            }
        }
    }
}

void CMessagingProtocol::SendInactivity() {
    if (IsTcpEstablished()) SendMessage(m_encoder->BuildActivity(m_active));
}

// ---- Pings

void CMessagingProtocol::ResetPingStatistics() { m_ping = PingStatistics{}; }

void CMessagingProtocol::SendPing() {
    ++m_ping.count;
    m_ping.awaitingReply = true;
    m_ping.sentTick = plat::GetTickCount();
    SendMessage(m_encoder->BuildPing(m_ping.sentTick));
}

void CMessagingProtocol::OnPingReply() {
    // A reply nobody waits for would only spoil the figures.
    if (!m_ping.awaitingReply) return;
    m_ping.awaitingReply = false;
    const uint16_t trip = static_cast<uint16_t>(plat::GetTickCount() - m_ping.sentTick);
    m_ping.sum += trip;
    m_ping.minimum = std::min(m_ping.minimum, trip);
    m_ping.maximum = std::max(m_ping.maximum, trip);
    plat::log::Write("engine", "ping answered in %u ms", static_cast<unsigned>(trip));
    if (m_ping.count < kPingBurst) {
        SendPing();
    } else if (m_ping.count == kPingBurst) {
        m_ping.sum /= m_ping.count;
        m_ping.half = static_cast<uint16_t>(m_ping.sum / 2);
    }
}
