#pragma once
// The two UDP sockets of a session's media: the relay through the server (local port 12345) and
// the direct path to the peer (local port 12346). Here they are made, bound and closed with the
// session; what travels on them during a call belongs to the call's media.
#include <atomic>
#include <memory>

#include "engine/socket_connection.h"
#include "platform/base/types.h"

class CUDPBaseSocketConnection : public CBaseSocketConnection {
public:
    using CBaseSocketConnection::CBaseSocketConnection;

    // No receive is armed outside a call: a datagram or a time-out changes nothing.
    bool OnDataReceived() override { return true; }
    bool OnReceivingError() override { return true; }
};

// The relay: 0 no socket, 1 ready.
class CUDPSocketConnection : public CUDPBaseSocketConnection {
public:
    static constexpr uint16_t kLocalPort = 12345;

    using CUDPBaseSocketConnection::CUDPBaseSocketConnection;
    ~CUDPSocketConnection() override { Close(); }

    // Makes and binds the socket and keeps the server address (not owned): state 1. False when
    // the socket cannot be made or bound (the port may belong to another client on this host).
    bool Prepare(const SockAddrIn* serverAddress, int length);
    // Back to no socket: the server address forgotten, waiter stopped, socket closed.
    void Disconnect();
    // A whole datagram to the server; false unless every byte went.
    bool SendToServer(const void* data, int length);

    bool IsActive() override { return m_state != 0; }
    int GetState() const { return m_state; }

private:
    std::atomic<int> m_state{0};
    const SockAddrIn* m_serverAddress = nullptr;
    int m_serverAddressLength = 0;
};

// The direct path: 0 no socket, 1 ready.
class CUDPDirectConnection : public CUDPBaseSocketConnection {
public:
    static constexpr uint16_t kLocalPort = 12346;

    using CUDPBaseSocketConnection::CUDPBaseSocketConnection;
    ~CUDPDirectConnection() override { Close(); }

    // Keeps the server address, makes and binds the socket and finds the own address; ready
    // (state 1) only with an own address. False when it is not ready.
    bool Prepare(const SockAddrIn* serverAddress, const WString& userId);
    void Disconnect();

    bool IsActive() override { return m_state > 1; }
    int GetState() const { return m_state; }
    const SockAddrIn* GetOwnAddress() const { return m_ownAddress.get(); }

private:
    std::atomic<int> m_state{0};
    const SockAddrIn* m_serverAddress = nullptr;
    std::unique_ptr<SockAddrIn> m_ownAddress;
    WString m_userId;
};
