#pragma once
// The session's connections to the server: the TCP session that carries every protocol message,
// and the relay and direct UDP sockets of a call's media. It is also the sender through which the
// voice engine hands coded audio to whichever path carries it.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "engine/tcp_socket_connection.h"
#include "engine/udp_socket_connection.h"
#include "voice/audio_sender.h"

class CServerConnection : public IAudioSender,
                          public CTCPSocketConnectionCallback,
                          public CUDPSocketConnectionCallback,
                          public CUDPDirectConnectionCallback {
public:
    enum MediaPath { MEDIA_NONE = 0, MEDIA_TCP = 1, MEDIA_RELAY = 2, MEDIA_DIRECT = 3 };

    CServerConnection(CCommandQueue* queue, IMessageParserHost* host, CMessageEncoder* encoder,
                      const WString& startParameter);
    // Deletes the TCP, relay and direct connections in that order.
    ~CServerConnection() override;
    CServerConnection(const CServerConnection&) = delete;
    CServerConnection& operator=(const CServerConnection&) = delete;

    // Worker: resolves, opens the TCP session (hello and first handshake record) and prepares the
    // UDP sockets. False only when the address does not resolve or the TCP session fails.
    [[nodiscard]] bool Connect(const std::string& host, uint16_t port, const WString& userId, const WString& password);
    // Worker: media stopped, every connection closed, the server address freed.
    void Disconnect();
    // The local UDP ports and the own address for the direct path (a dotted IPv4 text; empty:
    // the address of the interface that reaches outside networks). Before Connect.
    void SetLocalMedia(uint16_t relayPort, uint16_t directPort, const std::string& ownAddress);
    // Worker: a call's media. Incoming audio goes to the sink (with the voice engine's frame-size
    // table); the relay is tried first, the direct path with the peer's address when it is known
    // (the own address when outgoing), else voice goes by the TCP session.
    void PrepareMedia(IAudioDataCallback* sink, const uint16_t* frameSizes, bool outgoing, uint32_t ip, uint16_t port,
                      const WString& peerId);
    // Worker: end of a call's media.
    void StopMedia();
    bool HasMedia() const { return mediaSink_ != nullptr; }

    CTCPSocketConnection& GetTcp() { return *tcp_; }
    CUDPSocketConnection& GetRelay() { return *relay_; }
    CUDPDirectConnection& GetDirect() { return *direct_; }
    int GetMediaPath() const { return mediaPath_; }

    // IAudioSender
    [[nodiscard]] bool Send(const void* data, int length) override;

    // CTCPSocketConnectionCallback (worker, from the parser)
    void OnHandshakeRecord(const uint8_t* record, uint32_t length) override;
    void OnPeerAddress(uint32_t ip, uint16_t port) override;
    void OnPeerPathResult(int type) override;
    // CUDPSocketConnectionCallback and CUDPDirectConnectionCallback (worker)
    void OnRelayResult(bool ok) override;
    void OnDirectPathResult(int type, bool notify) override;

private:
    CCommandQueue* queue_;
    CMessageEncoder* encoder_;
    IAudioDataCallback* mediaSink_ = nullptr;
    std::atomic<int> mediaPath_{MEDIA_NONE};
    std::mutex sendLock_;  // held by each voice send, and while the media stops
    uint16_t relayPort_ = CUDPSocketConnection::kDefaultPort;
    uint16_t directPort_ = CUDPDirectConnection::kDefaultPort;
    std::string ownAddress_;
    std::unique_ptr<CTCPSocketConnection> tcp_;
    std::unique_ptr<CUDPSocketConnection> relay_;
    std::unique_ptr<CUDPDirectConnection> direct_;
    std::unique_ptr<SockAddrIn> serverAddress_;
    int serverAddressLength_ = 0;
};
