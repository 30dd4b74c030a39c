/*
 * Owns the session's three connections and decides which one carries a call's voice. Connect opens
 * the TCP session and then the UDP sockets; PrepareMedia starts the paths, and their results come
 * back through the callbacks, which settle mediaPath_. Send picks the path from that value for
 * each voice packet, under the lock that StopMedia takes to clear it, so the voice thread leaves a
 * path before it is taken down. The handshake also passes through here: each server record goes to
 * the encoder, and the outcome continues the handshake, starts the session or ends it.
 */
#include "engine/server_connection.h"

#include <new>
#include <vector>

#include "engine/engine_types.h"
#include "platform/base/log.h"

CServerConnection::CServerConnection(CCommandQueue* queue, IMessageParserHost* host, CMessageEncoder* encoder,
                                     const WString& startParameter)
    : queue_(queue),
      encoder_(encoder),
      tcp_(std::make_unique<CTCPSocketConnection>(queue, host, this, encoder, startParameter)),
      relay_(std::make_unique<CUDPSocketConnection>(queue, encoder)),
      direct_(std::make_unique<CUDPDirectConnection>(queue, encoder)) {}

CServerConnection::~CServerConnection() {
    tcp_.reset();
    relay_.reset();
    direct_.reset();
}

bool CServerConnection::Connect(const std::string& host, uint16_t port, const WString& userId,
                                const WString& password) {
    mediaPath_ = MEDIA_NONE;
    if (CSocket::CreateAddress(host.c_str(), port, serverAddress_, serverAddressLength_) != 0) return false;
    const bool connected = tcp_->Connect(serverAddress_.get(), serverAddressLength_, userId, password);
    plat::log::Write("engine", "session server port %u: %s", port, connected ? "connected" : "connection failed");
    if (!connected) return false;
    // Without the relay socket nothing more is prepared: a call's voice then goes by TCP.
    if (!relay_->Prepare(serverAddress_.get(), serverAddressLength_, relayPort_)) return true;
    (void)direct_->Prepare(serverAddress_.get(), userId, directPort_, ownAddress_, this);  // else the relay carries
    return true;
}

void CServerConnection::SetLocalMedia(uint16_t relayPort, uint16_t directPort, const std::string& ownAddress) {
    relayPort_ = relayPort;
    directPort_ = directPort;
    ownAddress_ = ownAddress;
}

void CServerConnection::PrepareMedia(IAudioDataCallback* sink, const uint16_t* frameSizes, bool outgoing, uint32_t ip,
                                     uint16_t port, const WString& peerId) {
    // Stored before any path starts, because a relay failure hands this pointer to the parser in
    // OnRelayResult.
    mediaSink_ = sink;
    tcp_->GetParser().SetFrameSizes(frameSizes);
    // Each step runs only if the one before it succeeded. When the relay fails, the direct path is
    // not tried and voice goes by TCP.
    const bool relay = relay_->GetState() == CUDPSocketConnection::STATE_READY && relay_->SendHello() &&
                       relay_->StartMedia(sink, frameSizes, this);
    if (!relay) {
        OnRelayResult(false);
        return;
    }
    bool direct = false;
    if (ip != 0 && port != 0) {
        direct = outgoing ? direct_->StartAsCaller(sink, frameSizes, peerId)
                          : direct_->StartAsAnswerer(sink, frameSizes, peerId, ip, port);
    }
    // Type 3 leaves the media path as it is. A peer address or port of zero also ends here, and
    // only the answering side tells the server.
    if (!direct) OnDirectPathResult(3, !outgoing);
}

void CServerConnection::StopMedia() {
    {
        // A send under way on the voice thread ends before the paths go.
        std::lock_guard<std::mutex> guard(sendLock_);
        // From here Send drops the packet and reports success, so the paths below close without a
        // voice send in them.
        mediaPath_ = MEDIA_NONE;
    }
    relay_->StopMedia();
    direct_->Reset();
    tcp_->GetParser().SetAudioReceiver(nullptr);
    mediaSink_ = nullptr;
    mediaPath_ = MEDIA_NONE;
}

void CServerConnection::OnRelayResult(bool ok) {
    // The first result settles the path: a relay result that comes after one was chosen changes
    // nothing and sends nothing.
    if (mediaPath_ != MEDIA_NONE) return;
    if (ok) {
        tcp_->Send(encoder_->BuildMediaPath(true));
        mediaPath_ = MEDIA_RELAY;
    } else {
        // The receiver is set before the server is told, so that audio sent in response finds it.
        tcp_->GetParser().SetAudioReceiver(mediaSink_);
        tcp_->Send(encoder_->BuildMediaPath(false));
        mediaPath_ = MEDIA_TCP;
    }
    plat::log::Write("engine", "call media by %s", ok ? "relay" : "session");
}

void CServerConnection::OnDirectPathResult(int type, bool notify) {
    if (type == 1 || type == 2) {
        // A direct result can come before the relay's; the relay message then goes out first, so
        // the server is told of a path in either order.
        if (mediaPath_ == MEDIA_NONE) OnRelayResult(true);
        mediaPath_ = MEDIA_DIRECT;
        plat::log::Write("engine", "call media direct (%d)", type);
    }
    if (notify) tcp_->Send(encoder_->BuildDirectPathResult(static_cast<uint8_t>(type)));
}

void CServerConnection::Disconnect() {
    StopMedia();
    tcp_->GetParser().SetFrameSizes(nullptr);
    tcp_->Close();
    relay_->Disconnect();
    direct_->Disconnect();
    // Freed last, since the connections were given this pointer in Connect.
    serverAddress_.reset();
    serverAddressLength_ = 0;
}

bool CServerConnection::Send(const void* data, int length) {
    std::lock_guard<std::mutex> guard(sendLock_);
    switch (mediaPath_) {
    case MEDIA_NONE: return true;
    case MEDIA_TCP: return tcp_->Send(std::string_view(static_cast<const char*>(data), static_cast<size_t>(length)));
    case MEDIA_RELAY: return relay_->SendToServer(data, length);
    default: return direct_->SendToPeer(data, length);
    }
}

void CServerConnection::OnHandshakeRecord(const uint8_t* record, uint32_t length) {
    std::vector<uint8_t> step(record, record + length);
    bool established = false;
    const std::string answer = encoder_->HandshakeStep(step.data(), length, established);
    if (established) {
        plat::log::Write("engine", "handshake done: session starts");
        tcp_->SetState(CTCPSocketConnection::STATE_ESTABLISHED);
        if (!tcp_->GetStartParameter().empty()) tcp_->Send(encoder_->BuildSessionOption(tcp_->GetStartParameter()));
        tcp_->Send(encoder_->BuildSessionStart());
        tcp_->Send(answer);
        return;
    }
    // An answer without establishment means the handshake goes on; an empty one means it failed.
    if (!answer.empty()) {
        tcp_->Send(answer);
        return;
    }
    // Refused: the session ends here, so the server's close cannot be taken for a lost connection
    // and retried with the same credentials.
    plat::log::Write("engine", "handshake refused: no retry");
    tcp_->Close();
    queue_->Push(new (std::nothrow) CEventFatalError(ENGINE_CREDENTIALS_REJECTED));
}

void CServerConnection::OnPeerAddress(uint32_t ip, uint16_t port) { direct_->OnPeerAddress(ip, port); }

// "VD" outside a call's direct path does nothing.
void CServerConnection::OnPeerPathResult(int type) {
    if (direct_->GetState() <= CUDPDirectConnection::STATE_READY) return;
    direct_->OnPeerPathResult(type);
    // No notice goes out, since this result came in over the server session itself.
    OnDirectPathResult(type, false);
}
