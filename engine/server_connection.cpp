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
      m_relay(std::make_unique<CUDPSocketConnection>(queue)),
      m_direct(std::make_unique<CUDPDirectConnection>(queue)) {}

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
    if (!m_relay->Prepare(m_serverAddress.get(), m_serverAddressLength)) return true;
    m_direct->Prepare(m_serverAddress.get(), userId);
    return true;
}

void CServerConnection::StopMedia() {
    m_tcp->GetParser().SetAudioReceiver(nullptr);
    m_mediaPath = MEDIA_NONE;
}

void CServerConnection::Disconnect() {
    StopMedia();
    m_tcp->Close();
    m_relay->Disconnect();
    m_direct->Disconnect();
    m_serverAddress.reset();
    m_serverAddressLength = 0;
}

bool CServerConnection::Send(const void* data, int length) {
    switch (m_mediaPath) {
        case MEDIA_NONE: return true;
        case MEDIA_TCP: return m_tcp->Send(std::string_view(static_cast<const char*>(data), static_cast<size_t>(length)));
        case MEDIA_RELAY: return m_relay->SendToServer(data, length);
        default: return false;  // the direct path's peer addresses come with the call's media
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

// The server's direct-path messages act on a direct path under way, which only a call's media
// starts; until then there is nothing for them to change.
void CServerConnection::OnPeerAddress(uint32_t, uint16_t) {}
void CServerConnection::OnPeerPathResult(int) {}
