#pragma once
// The two UDP sockets of a call's media: the relay through the server (local port 12345 unless
// configured) and the direct path to the peer (12346 unless configured), which finds its way by
// probing the peer's own and public addresses. Their event threads only wait and queue; every
// datagram is read and handled on the engine worker.
//
// A datagram that does not belong (too short, from a sender other than the server's relay or the
// probed peer, of an unknown kind, or with records that claim more bytes than it has) is dropped
// and counted: stray traffic on a public port never ends a session or a call.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "engine/audio_splitter.h"
#include "engine/socket_connection.h"
#include "platform/base/types.h"

class CMessageEncoder;

// Reports of the two connections to the server connection (worker).
class CUDPSocketConnectionCallback {
public:
    virtual ~CUDPSocketConnectionCallback() = default;
    virtual void OnRelayResult(bool ok) = 0;
};

class CUDPDirectConnectionCallback {
public:
    virtual void OnDirectPathResult(int type, bool notify) = 0;

protected:
    ~CUDPDirectConnectionCallback() = default;
};

class CUDPBaseSocketConnection : public CBaseSocketConnection {
public:
    static constexpr int kBufferSize = 1024;
    static constexpr uint32_t kProbeWindowMs = 500;

    using CBaseSocketConnection::CBaseSocketConnection;

    // Worker: reads every queued datagram, each with its own sender, then listens again. False
    // only when the socket fails.
    bool OnDataReceived() override;
    // Datagrams dropped since the socket was made.
    uint32_t GetDropped() const { return dropped_; }

protected:
    // Whether datagrams are read now: outside a call's media nothing is read until the next call.
    virtual bool Listening() const = 0;
    // Handles the datagram in the buffer; sets the next wait's time-out. False drops it.
    virtual bool HandleDatagram(uint32_t length, const SockAddrIn& sender, uint32_t& nextTimeout) = 0;
    // Starts a receive and arms the waiter with the time-out; false when the socket failed.
    bool ArmReceive(uint32_t timeoutMs);
    bool Bind(uint16_t port);
    // Stops the pending wait without a report.
    void StopWaiting() { waiter_.Stop(); }
    [[nodiscard]] bool SendTo(const std::string& data, const SockAddrIn& to);
    void Drop(uint32_t length);
    [[nodiscard]] bool BeginReceive();

    uint8_t buffer_[kBufferSize] = {};
    std::atomic<uint32_t> dropped_{0};
};

inline bool SameEndpoint(const SockAddrIn& a, const SockAddrIn& b) { return a.addr == b.addr && a.port == b.port; }

// The relay: 0 no socket, 1 ready, 2 hello sent, 3 established.
class CUDPSocketConnection : public CUDPBaseSocketConnection, private ITimerTaskCallback {
public:
    enum State { STATE_NONE = 0, STATE_READY = 1, STATE_HELLO = 2, STATE_ESTABLISHED = 3 };
    static constexpr uint16_t kDefaultPort = 12345;

    CUDPSocketConnection(CCommandQueue* queue, CMessageEncoder* encoder);
    ~CUDPSocketConnection() override;

    // Makes and binds the socket and keeps the server address (not owned): state 1. False when
    // the socket cannot be made or bound (the port may belong to another client on this host).
    [[nodiscard]] bool Prepare(const SockAddrIn* serverAddress, int length, uint16_t localPort);
    // The call's hello "P"; the relay gives up when 'E' has not come within 500 ms.
    [[nodiscard]] bool SendHello();
    // After a hello: the call's audio goes to the sink; listens for 'E' (state 2).
    [[nodiscard]] bool StartMedia(IAudioDataCallback* sink, const uint16_t* frameSizes,
                                  CUDPSocketConnectionCallback* callback);
    // End of the call's media: back to ready.
    void StopMedia();
    // Back to no socket: the server address forgotten, waiter stopped, socket closed.
    void Disconnect();
    // A whole datagram to the server; false unless every byte went. Any thread.
    [[nodiscard]] bool SendToServer(const void* data, int length);

    bool OnReceivingError() override;
    bool IsActive() override { return state_ != STATE_NONE; }
    int GetState() const { return state_; }

protected:
    bool Listening() const override { return state_ == STATE_HELLO || state_ == STATE_ESTABLISHED; }
    bool HandleDatagram(uint32_t length, const SockAddrIn& sender, uint32_t& nextTimeout) override;

private:
    void OnTimer() override;
    // No 'E' in time: voice goes by TCP.
    void GiveUp();

    CUDPSocketConnectionCallback* callback_ = nullptr;
    std::unique_ptr<CAudioSplitter> splitter_;
    std::atomic<int> state_{STATE_NONE};
    CMessageEncoder* encoder_;
    const SockAddrIn* serverAddress_ = nullptr;
    int serverAddressLength_ = 0;
    uint32_t helloCount_ = 0;
    CTimerTask timer_;
};

// The direct path: 0 no socket, 1 ready, 2 probing, 3 probing the public address, 4 up at the
// peer's own address, 5 up at the peer's public address.
class CUDPDirectConnection : public CUDPBaseSocketConnection {
public:
    enum State {
        STATE_NONE = 0,
        STATE_READY = 1,
        STATE_PROBING = 2,
        STATE_PROBING_PUBLIC = 3,
        STATE_UP_OWN = 4,
        STATE_UP_PUBLIC = 5,
    };
    enum Role { ROLE_NONE = 0, ROLE_CALLER = 1, ROLE_ANSWERER = 2 };
    static constexpr uint16_t kDefaultPort = 12346;

    CUDPDirectConnection(CCommandQueue* queue, CMessageEncoder* encoder);
    ~CUDPDirectConnection() override { Close(); }

    // Keeps the server address, makes and binds the socket and finds the own address (or takes
    // ownAddress, a dotted IPv4 text, when not empty); ready (state 1) only with an own address.
    [[nodiscard]] bool Prepare(const SockAddrIn* serverAddress, const WString& userId, uint16_t localPort,
                               const std::string& ownAddress, CUDPDirectConnectionCallback* callback);
    [[nodiscard]] bool StartAsCaller(IAudioDataCallback* sink, const uint16_t* frameSizes, const WString& peerId);
    bool StartAsAnswerer(IAudioDataCallback* sink, const uint16_t* frameSizes, const WString& peerId, uint32_t ip,
                         uint16_t port);
    // "VP": the peer's public address is known; "PP" goes there (state 3, or 1 when it fails).
    void OnPeerAddress(uint32_t ip, uint16_t port);
    // "VD" from the server: 1 up at the own address, 2 at the public address, 3 reset.
    void OnPeerPathResult(int type);
    [[nodiscard]] bool ProbePublicAddress();
    void Reset();
    void Disconnect();
    // A voice packet to the peer address of the state; false outside states 4 and 5. Any thread.
    [[nodiscard]] bool SendToPeer(const void* data, int length);

    bool OnReceivingError() override;
    bool IsActive() override { return state_ > STATE_READY; }
    int GetState() const { return state_; }
    const SockAddrIn* GetOwnAddress() const { return ownAddress_.get(); }

protected:
    bool Listening() const override { return state_ > STATE_READY; }
    bool HandleDatagram(uint32_t length, const SockAddrIn& sender, uint32_t& nextTimeout) override;

private:
    [[nodiscard]] bool Start(IAudioDataCallback* sink, const uint16_t* frameSizes, const WString& peerId, Role role);
    bool HandleProbe(uint32_t length, const SockAddrIn& sender);
    bool FromPeer(const SockAddrIn& sender);
    void SetState(State state) { state_ = state; }

    CMessageEncoder* encoder_;
    CUDPDirectConnectionCallback* callback_ = nullptr;
    std::atomic<int> state_{STATE_NONE};
    Role role_ = ROLE_NONE;
    const SockAddrIn* serverAddress_ = nullptr;
    std::unique_ptr<SockAddrIn> ownAddress_;
    // The peer addresses are read by the voice thread's sends: guarded.
    std::mutex peerLock_;
    std::unique_ptr<SockAddrIn> peerOwn_;
    std::unique_ptr<SockAddrIn> peerPublic_;
    WString userId_;
    WString peerId_;
    bool publicProbeAnswered_ = false;  // "EP" received
    uint32_t probeCount_ = 0;
    std::unique_ptr<CAudioSplitter> splitter_;
};
