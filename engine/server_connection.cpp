#include "engine/server_connection.h"

#include <new>
#include <vector>

#include "engine/engine_types.h"
#include "platform/base/log.h"

CServerConnection::CServerConnection(CCommandQueue* queue, IMessageParserHost* host, CMessageEncoder* encoder,
                                     const WString& startParameter)
    : m_queue(queue),
      m_encoder(encoder),
      m_tcp(std::make_unique<CTCPSocketConnection>(queue, host, this, encoder, startParameter)),
      m_relay(std::make_unique<CUDPSocketConnection>(queue, encoder)),
      m_direct(std::make_unique<CUDPDirectConnection>(queue, encoder)) {}

CServerConnection::~CServerConnection() {
    m_tcp.reset();
    m_relay.reset();
    m_direct.reset();
}

bool CServerConnection::Connect(const std::string& host, uint16_t port, const WString& userId,
                                const WString& password) {
    m_mediaPath = MEDIA_NONE;
    if (CSocket::CreateAddress(host.c_str(), port, m_serverAddress, m_serverAddressLength) != 0) return false;
    const bool connected = m_tcp->Connect(m_serverAddress.get(), m_serverAddressLength, userId, password);
    plat::log::Write("engine", "session server port %u: %s", port, connected ? "connected" : "connection failed");
    if (!connected) return false;
    // Without the relay socket nothing more is prepared: a call's voice then goes by TCP.
    if (!m_relay->Prepare(m_serverAddress.get(), m_serverAddressLength, m_relayPort)) return true;
    (void)m_direct->Prepare(m_serverAddress.get(), userId, m_directPort, m_ownAddress, this);  // else the relay carries
    return true;
}

void CServerConnection::SetLocalMedia(uint16_t relayPort, uint16_t directPort, const std::string& ownAddress) {
    m_relayPort = relayPort;
    m_directPort = directPort;
    m_ownAddress = ownAddress;
}

void CServerConnection::PrepareMedia(IAudioDataCallback* sink, const uint16_t* frameSizes, bool outgoing, uint32_t ip,
                                     uint16_t port, const WString& peerId) {
    m_mediaSink = sink;
    m_tcp->GetParser().SetFrameSizes(frameSizes);
    const bool relay = m_relay->GetState() == CUDPSocketConnection::STATE_READY && m_relay->SendHello() &&
                       m_relay->StartMedia(sink, frameSizes, this);
    if (!relay) {
        OnRelayResult(false);
        return;
    }
    bool direct = false;
    if (ip != 0 && port != 0) {
        direct = outgoing ? m_direct->StartAsCaller(sink, frameSizes, peerId)
                          : m_direct->StartAsAnswerer(sink, frameSizes, peerId, ip, port);
    }
    if (!direct) OnDirectPathResult(3, !outgoing);
}

void CServerConnection::StopMedia() {
    {
        // A send under way on the voice thread ends before the paths go.
        std::lock_guard<std::mutex> guard(m_sendLock);
        m_mediaPath = MEDIA_NONE;
    }
    m_relay->StopMedia();
    m_direct->Reset();
    m_tcp->GetParser().SetAudioReceiver(nullptr);
    m_mediaSink = nullptr;
    m_mediaPath = MEDIA_NONE;
}

void CServerConnection::OnRelayResult(bool ok) {
    if (m_mediaPath != MEDIA_NONE) return;
    if (ok) {
        m_tcp->Send(m_encoder->BuildMediaPath(true));
        m_mediaPath = MEDIA_RELAY;
    } else {
        m_tcp->GetParser().SetAudioReceiver(m_mediaSink);
        m_tcp->Send(m_encoder->BuildMediaPath(false));
        m_mediaPath = MEDIA_TCP;
    }
    plat::log::Write("engine", "call media by %s", ok ? "relay" : "session");
}

void CServerConnection::OnDirectPathResult(int type, bool notify) {
    if (type == 1 || type == 2) {
        if (m_mediaPath == MEDIA_NONE) OnRelayResult(true);
        m_mediaPath = MEDIA_DIRECT;
        plat::log::Write("engine", "call media direct (%d)", type);
    }
    if (notify) m_tcp->Send(m_encoder->BuildDirectPathResult(static_cast<uint8_t>(type)));
}

void CServerConnection::Disconnect() {
    StopMedia();
    m_tcp->GetParser().SetFrameSizes(nullptr);
    m_tcp->Close();
    m_relay->Disconnect();
    m_direct->Disconnect();
    m_serverAddress.reset();
    m_serverAddressLength = 0;
}

bool CServerConnection::Send(const void* data, int length) {
    std::lock_guard<std::mutex> guard(m_sendLock);
    switch (m_mediaPath) {
    case MEDIA_NONE: return true;
    case MEDIA_TCP: return m_tcp->Send(std::string_view(static_cast<const char*>(data), static_cast<size_t>(length)));
    case MEDIA_RELAY: return m_relay->SendToServer(data, length);
    default: return m_direct->SendToPeer(data, length);
    }
}

void CServerConnection::OnHandshakeRecord(const uint8_t* record, uint32_t length) {
    std::vector<uint8_t> step(record, record + length);
    bool established = false;
    const std::string answer = m_encoder->HandshakeStep(step.data(), length, established);
    if (established) {
        plat::log::Write("engine", "handshake done: session starts");
        m_tcp->SetState(CTCPSocketConnection::STATE_ESTABLISHED);
        if (!m_tcp->GetStartParameter().empty()) m_tcp->Send(m_encoder->BuildSessionOption(m_tcp->GetStartParameter()));
        m_tcp->Send(m_encoder->BuildSessionStart());
        m_tcp->Send(answer);
        return;
    }
    if (!answer.empty()) {
        m_tcp->Send(answer);
        return;
    }
    // Refused: the session ends here, so the server's close cannot be taken for a lost connection
    // and retried with the same credentials.
    plat::log::Write("engine", "handshake refused: no retry");
    m_tcp->Close();
    m_queue->Push(new (std::nothrow) CEventFatalError(ENGINE_CREDENTIALS_REJECTED));
}

void CServerConnection::OnPeerAddress(uint32_t ip, uint16_t port) { m_direct->OnPeerAddress(ip, port); }

// "VD" outside a call's direct path does nothing.
void CServerConnection::OnPeerPathResult(int type) {
    if (m_direct->GetState() <= CUDPDirectConnection::STATE_READY) return;
    m_direct->OnPeerPathResult(type);
    OnDirectPathResult(type, false);
}
