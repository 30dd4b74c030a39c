#include "engine/udp_socket_connection.h"

#include <new>

#include "engine/message_encoder.h"
#include "platform/base/log.h"
#include "platform/net/errors.h"
#include "platform/text/utf.h"

// ---- the datagram reader

bool CUDPBaseSocketConnection::Bind(uint16_t port) {
    if (!m_socket.Create(1) || !m_socket.Bind(port)) {
        m_socket.Close();
        return false;
    }
    return true;
}

// An oversized datagram that completes the receive at once is dropped and the next one taken.
bool CUDPBaseSocketConnection::BeginReceive() {
    for (;;) {
        if (m_socket.BeginReceiveFrom(m_event, m_buffer, kBufferSize)) return true;
        if (m_socket.GetLastSocketError() != plat::net::kErrMessageSize) return false;
        Drop(kBufferSize + 1);
    }
}

bool CUDPBaseSocketConnection::ArmReceive(uint32_t timeoutMs) {
    if (!BeginReceive()) return false;
    m_waiter.Arm(m_event, timeoutMs);
    return true;
}

bool CUDPBaseSocketConnection::SendTo(const std::string& data, const SockAddrIn& to) {
    const int length = static_cast<int>(data.size());
    return m_socket.SendTo(data.data(), length, &to, plat::net::kSockAddrInLength, 0) == length;
}

// Each datagram is taken with its own sender: a new receive completes at once while more are
// queued, and stays pending (the waiter armed on it) once the socket is drained.
bool CUDPBaseSocketConnection::OnDataReceived() {
    uint32_t nextTimeout = plat::kInfinite;
    if (!Listening()) return true;
    for (;;) {
        uint32_t count = 0;
        if (m_socket.EndReceiveFrom(count)) {
            int senderLength = 0;
            const SockAddrIn sender = *m_socket.GetSenderSockaddr(senderLength);
            if (count == 0 || count > kBufferSize || !HandleDatagram(count, sender, nextTimeout)) Drop(count);
        } else if (m_socket.GetLastSocketError() == plat::net::kErrIoIncomplete) {
            m_waiter.Arm(m_event, nextTimeout);
            return true;
        } else if (m_socket.GetLastSocketError() == plat::net::kErrMessageSize) {
            Drop(kBufferSize + 1);  // longer than any media datagram
        } else {
            return false;
        }
        // A handler may have ended the media: nothing more is read until the next call.
        if (!Listening()) return true;
        if (!BeginReceive()) return false;
    }
}

void CUDPBaseSocketConnection::Drop(uint32_t length) {
    ++m_dropped;
    plat::log::Write("engine", "media datagram of %u bytes dropped", length);
}

// ---- the relay

CUDPSocketConnection::CUDPSocketConnection(CCommandQueue* queue, CMessageEncoder* encoder)
    : CUDPBaseSocketConnection(queue), m_encoder(encoder) {}

CUDPSocketConnection::~CUDPSocketConnection() {
    m_timer.Stop();
    Close();
}

bool CUDPSocketConnection::Prepare(const SockAddrIn* serverAddress, int length, uint16_t localPort) {
    if (!Bind(localPort)) return false;
    m_serverAddress = serverAddress;
    m_serverAddressLength = length;
    m_state = STATE_READY;
    return true;
}

bool CUDPSocketConnection::SendHello() {
    ++m_helloCount;
    const std::string hello = m_encoder->BuildRelayHello();
    if (!SendToServer(hello.data(), static_cast<int>(hello.size()))) return false;
    m_timer.Start(kProbeWindowMs, this);
    return true;
}

bool CUDPSocketConnection::StartMedia(IAudioDataCallback* sink, const uint16_t* frameSizes,
                                      CUDPSocketConnectionCallback* callback) {
    if (m_state != STATE_READY) return false;
    m_splitter = std::make_unique<CAudioSplitter>(sink, frameSizes);
    m_callback = callback;
    if (!ArmReceive(kProbeWindowMs)) {
        m_splitter.reset();
        m_callback = nullptr;
        return false;
    }
    m_state = STATE_HELLO;
    return true;
}

void CUDPSocketConnection::StopMedia() {
    if (m_state == STATE_NONE) return;
    m_timer.Stop();
    if (m_state == STATE_HELLO || m_state == STATE_ESTABLISHED) StopWaiting();
    m_state = STATE_READY;
    m_callback = nullptr;
    m_splitter.reset();
    m_helloCount = 0;
}

void CUDPSocketConnection::Disconnect() {
    StopMedia();
    m_serverAddress = nullptr;
    m_serverAddressLength = 0;
    m_state = STATE_NONE;
    Close();
}

bool CUDPSocketConnection::SendToServer(const void* data, int length) {
    if (m_state == STATE_NONE || !m_serverAddress) return false;
    return m_socket.SendTo(data, length, m_serverAddress, m_serverAddressLength, 0) == length;
}

// Only the server's relay speaks to this socket.
bool CUDPSocketConnection::HandleDatagram(uint32_t length, const SockAddrIn& sender, uint32_t& nextTimeout) {
    nextTimeout = plat::kInfinite;
    if (!m_serverAddress || !SameEndpoint(sender, *m_serverAddress)) return false;
    if (m_state != STATE_HELLO && m_state != STATE_ESTABLISHED) return false;
    switch (m_buffer[0]) {
    case 'E':
        if (m_state == STATE_HELLO) {
            m_timer.Stop();
            m_state = STATE_ESTABLISHED;
            if (m_callback) m_callback->OnRelayResult(true);
        }
        return true;
    case 'A': return m_state == STATE_ESTABLISHED && m_splitter && m_splitter->Split(m_buffer, length);
    default: return false;
    }
}

bool CUDPSocketConnection::OnReceivingError() {
    GiveUp();
    return true;
}

// Timer thread: the expiry is handled in order with the worker's work, as a receive time-out.
void CUDPSocketConnection::OnTimer() { m_queue->Push(new (std::nothrow) CEventDataReceivingError(this)); }

void CUDPSocketConnection::GiveUp() {
    if (m_state != STATE_HELLO) return;
    m_timer.Stop();
    StopWaiting();
    m_state = STATE_READY;
    plat::log::Write("engine", "no relay answer: voice goes by the session");
    if (m_callback) m_callback->OnRelayResult(false);
}

// ---- the direct path

CUDPDirectConnection::CUDPDirectConnection(CCommandQueue* queue, CMessageEncoder* encoder)
    : CUDPBaseSocketConnection(queue), m_encoder(encoder) {}

bool CUDPDirectConnection::Prepare(const SockAddrIn* serverAddress, const WString& userId, uint16_t localPort,
                                   const std::string& ownAddress, CUDPDirectConnectionCallback* callback) {
    m_serverAddress = serverAddress;
    m_callback = callback;
    if (!Bind(localPort)) return false;
    int length = 0;
    if (ownAddress.empty()) {
        m_ownAddress = GetLocalHostAddress(localPort, length);
    } else if (CSocket::CreateAddress(ownAddress.c_str(), localPort, m_ownAddress, length) != 0) {
        m_ownAddress.reset();
    }
    if (!m_ownAddress) return false;
    m_userId = userId;
    m_state = STATE_READY;
    return true;
}

bool CUDPDirectConnection::Start(IAudioDataCallback* sink, const uint16_t* frameSizes, const WString& peerId,
                                 Role role) {
    if (m_state != STATE_READY || !m_serverAddress) return false;
    if (!SendTo(m_encoder->BuildDirectStart(), *m_serverAddress)) return false;
    m_splitter = std::make_unique<CAudioSplitter>(sink, frameSizes);
    m_peerId = peerId;
    m_role = role;
    m_state = STATE_PROBING;
    return true;
}

bool CUDPDirectConnection::StartAsCaller(IAudioDataCallback* sink, const uint16_t* frameSizes, const WString& peerId) {
    return Start(sink, frameSizes, peerId, ROLE_CALLER) && ArmReceive(kProbeWindowMs);
}

bool CUDPDirectConnection::StartAsAnswerer(IAudioDataCallback* sink, const uint16_t* frameSizes, const WString& peerId,
                                           uint32_t ip, uint16_t port) {
    if (!Start(sink, frameSizes, peerId, ROLE_ANSWERER)) return false;
    auto own = std::make_unique<SockAddrIn>();
    own->family = plat::net::kAfInet;
    own->addr = ip;
    own->port = port;
    {
        std::lock_guard<std::mutex> guard(m_peerLock);
        m_peerOwn = std::move(own);
    }
    if (!SendTo(m_encoder->BuildPeerProbe(m_peerId), *m_peerOwn)) return false;
    return ArmReceive(kProbeWindowMs);
}

void CUDPDirectConnection::OnPeerAddress(uint32_t ip, uint16_t port) {
    if (m_state != STATE_PROBING || ip == 0 || port == 0) return;
    auto address = std::make_unique<SockAddrIn>();
    address->family = plat::net::kAfInet;
    address->addr = ip;
    address->port = plat::net::HostToNet16(port);  // sent little-endian
    {
        std::lock_guard<std::mutex> guard(m_peerLock);
        m_peerPublic = std::move(address);
    }
    m_probeCount = 0;
    SetState(ProbePublicAddress() ? STATE_PROBING_PUBLIC : STATE_READY);
}

bool CUDPDirectConnection::ProbePublicAddress() {
    SockAddrIn to;
    {
        std::lock_guard<std::mutex> guard(m_peerLock);
        if (!m_peerPublic) return false;
        to = *m_peerPublic;
    }
    return SendTo(m_encoder->BuildPublicProbe(), to);
}

// Only a call's direct path under way takes the server's result.
void CUDPDirectConnection::OnPeerPathResult(int type) {
    if (m_state <= STATE_READY) return;
    if (type == 1) {
        SetState(STATE_UP_OWN);
    } else if (type == 2) {
        SetState(STATE_UP_PUBLIC);
    } else if (type == 3) {
        Reset();
    }
}

void CUDPDirectConnection::Reset() {
    if (m_state == STATE_NONE) return;
    if (m_state > STATE_READY) StopWaiting();
    {
        std::lock_guard<std::mutex> guard(m_peerLock);
        m_state = STATE_READY;  // under the lock: no send picks a peer address after this
        m_peerOwn.reset();
        m_peerPublic.reset();
    }
    m_role = ROLE_NONE;
    m_publicProbeAnswered = false;
    m_probeCount = 0;
    m_splitter.reset();
}

void CUDPDirectConnection::Disconnect() {
    Reset();
    m_ownAddress.reset();
    m_serverAddress = nullptr;
    m_state = STATE_NONE;
    Close();
}

bool CUDPDirectConnection::SendToPeer(const void* data, int length) {
    SockAddrIn to;
    {
        std::lock_guard<std::mutex> guard(m_peerLock);
        const SockAddrIn* peer = m_state == STATE_UP_PUBLIC ? m_peerPublic.get()
                                 : m_state == STATE_UP_OWN  ? m_peerOwn.get()
                                                            : nullptr;
        if (!peer) return false;
        to = *peer;
    }
    return m_socket.SendTo(data, length, &to, plat::net::kSockAddrInLength, 0) == length;
}

// Audio is taken only from the peer address that was probed.
bool CUDPDirectConnection::FromPeer(const SockAddrIn& sender) {
    std::lock_guard<std::mutex> guard(m_peerLock);
    return (m_peerOwn && SameEndpoint(sender, *m_peerOwn)) || (m_peerPublic && SameEndpoint(sender, *m_peerPublic));
}

bool CUDPDirectConnection::HandleDatagram(uint32_t length, const SockAddrIn& sender, uint32_t& nextTimeout) {
    nextTimeout = plat::kInfinite;
    switch (m_state) {
    case STATE_PROBING:
    case STATE_PROBING_PUBLIC: {
        const bool handled = length >= 2 && HandleProbe(length, sender);
        if (m_state == STATE_PROBING || m_state == STATE_PROBING_PUBLIC) nextTimeout = kProbeWindowMs;
        return handled;
    }
    case STATE_UP_OWN:
    case STATE_UP_PUBLIC:
        if (m_buffer[0] != 'A') return true;  // late probes are ignored
        return FromPeer(sender) && m_splitter && m_splitter->Split(m_buffer, length);
    default: return false;
    }
}

bool CUDPDirectConnection::HandleProbe(uint32_t length, const SockAddrIn& sender) {
    const std::string kind(reinterpret_cast<const char*>(m_buffer), 2);
    if (m_role == ROLE_CALLER) {
        if (kind == "PL") {
            // The answerer's probe: its sender is the peer's own address.
            const std::string text(reinterpret_cast<const char*>(m_buffer) + 2, length - 2);
            const std::string own = plat::Utf16ToUtf8(m_userId);
            {
                // The first prober of the call is the peer; another sender cannot take its place.
                std::lock_guard<std::mutex> guard(m_peerLock);
                if (m_peerOwn && !SameEndpoint(*m_peerOwn, sender)) return false;
                m_peerOwn = std::make_unique<SockAddrIn>(sender);
            }
            const bool named = !own.empty() && text.compare(0, own.size(), own) == 0;
            return SendTo(m_encoder->BuildPeerProbeAnswer(named ? own : std::string(), m_userId), sender);
        }
        if (kind == "PP") {
            std::lock_guard<std::mutex> guard(m_peerLock);
            return m_peerPublic && SendTo(m_encoder->BuildPublicProbeAnswer(), *m_peerPublic);
        }
        return false;
    }
    // The answering side takes answers only from the addresses it probed.
    if (!FromPeer(sender)) return false;
    if (kind == "EL") {
        if (length < 3) return true;  // a bare "EL" does not name us
        SetState(STATE_UP_OWN);
        if (m_callback) m_callback->OnDirectPathResult(1, true);
        return true;
    }
    if (kind == "EP") {
        m_publicProbeAnswered = true;
        return true;
    }
    if (kind == "PP") {
        std::lock_guard<std::mutex> guard(m_peerLock);
        return m_peerPublic && SendTo(m_encoder->BuildPublicProbe(), *m_peerPublic);
    }
    return false;
}

bool CUDPDirectConnection::OnReceivingError() {
    if (m_state == STATE_PROBING || m_state == STATE_PROBING_PUBLIC) {
        ++m_probeCount;
        // The calling side learns its path from the server; it keeps listening for the
        // answerer's probes, which come only once the call is answered.
        if (m_role == ROLE_CALLER) {
            ArmReceive(plat::kInfinite);
            return true;
        }
        if (m_publicProbeAnswered) {
            SetState(STATE_UP_PUBLIC);
            ArmReceive(plat::kInfinite);
            if (m_callback) m_callback->OnDirectPathResult(2, true);
        } else if (m_callback) {
            m_callback->OnDirectPathResult(3, true);
        }
    } else if (m_state == STATE_UP_OWN || m_state == STATE_UP_PUBLIC) {
        ArmReceive(plat::kInfinite);
    }
    return true;
}
