#pragma once
// CSocket: the thin socket object that every network socket of the system goes through (the
// engine's server session and media sockets, the connection manager's broker test). No threads, no
// buffering; the one convention it adds is that each object keeps the last socket error it saw.
//
// Members that report success as a boolean store the error and return false on failure; members
// that mirror a count (Send, Receive, SendTo) return the count or -1 after storing the error.
// Address resolution returns its error code (0 on success) instead of storing it, except Connect.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/base/event.h"
#include "platform/net/address.h"
#include "platform/net/socket.h"

using SockAddrIn = plat::net::SockAddrIn;

class CSocket {
public:
    CSocket();
    ~CSocket();  // does not close the socket: owners call Close
    CSocket(const CSocket&) = delete;
    CSocket& operator=(const CSocket&) = delete;

    int GetLastSocketError() const { return lastError_; }

    // 0 TCP stream, 1 UDP datagram (overlapped receives). Does not close an earlier socket.
    [[nodiscard]] bool Create(int type);
    [[nodiscard]] bool GetBytesAvailable(uint32_t& count);
    [[nodiscard]] int Send(const void* buffer, int length, int flags);
    // Waits up to ms (platform clock) until the socket takes more bytes, failed or was closed.
    [[nodiscard]] bool WaitWritable(uint32_t ms);
    // 0 when the peer has closed.
    [[nodiscard]] int Receive(void* buffer, int capacity, int flags);
    // Resets the event and selects FD_READ and FD_CLOSE on it (the socket becomes non-blocking).
    [[nodiscard]] bool SelectEvent(const plat::EventRef& event);
    // Closes an open socket and wakes threads waiting on its events or blocked in a call on it;
    // safe to repeat, and safe from another thread while the owner's thread is in a call.
    void Close();

    // A host whose first character is a letter is looked up by name; anything else must be a
    // dotted address (11001 when it is not). 0 on success, else the error.
    [[nodiscard]] static int ResolveAddress(SockAddrIn& address, const char* host, uint16_t port);
    // A new address record for host and port with its length (16); 0 on success, else the error
    // and no record.
    [[nodiscard]] static int CreateAddress(const char* host, uint16_t port, std::unique_ptr<SockAddrIn>& address,
                                           int& length);
    // Resolves and connects (a resolution error is stored as the last error).
    [[nodiscard]] bool Connect(const char* host, uint16_t port);
    [[nodiscard]] bool ConnectAddress(const SockAddrIn* address, int length);
    // Binds to every local address and the port (0: any port).
    [[nodiscard]] bool Bind(uint16_t port);
    [[nodiscard]] bool SetNoDelay();
    [[nodiscard]] int SendTo(const void* buffer, int length, const SockAddrIn* address, int addressLength, int flags);

    // Starts the one overlapped receive-from of this object into buffer, which must stay valid
    // until EndReceiveFrom. True when it completed at once (the event is then set) or is pending
    // (last error 997, the event is set when a datagram has arrived); false on failure.
    [[nodiscard]] bool BeginReceiveFrom(const plat::EventRef& event, void* buffer, int capacity);
    // The byte count of the receive; false (count 0) while pending or when it failed.
    [[nodiscard]] bool EndReceiveFrom(uint32_t& count);
    // Sets the event of the receive, to end a wait on it.
    void SignalReceiveEvent();
    // The last sender as dotted text and its port as stored (network byte order).
    void GetSenderAddress(std::string& text, uint16_t& port) const;
    const SockAddrIn* GetSenderSockaddr(int& length) const;

private:
    bool Failed();

    std::atomic<plat::net::Socket> socket_;
    int32_t type_;
    plat::EventRef selectedEvent_;
    plat::net::Overlapped overlapped_;
    SockAddrIn senderAddress_;
    int32_t senderAddressLength_;
    uint32_t completedBytes_;
    int32_t lastError_;
};

// Start and end of socket use by the engine library.
[[nodiscard]] bool StartWinsock();
void StopWinsock();

// The device's own IPv4 address with the port, as a new record of length 16: the address of the
// interface that reaches outside networks (127.0.0.1 when there is none). Null on failure.
std::unique_ptr<SockAddrIn> GetLocalHostAddress(uint16_t port, int& length);

// The four bytes of an address as stored in a record (network order), lowest-addressed byte
// first, as dotted decimal text.
void IPv4ToString(std::string& text, uint32_t address);
