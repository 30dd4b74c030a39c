#pragma once
// A UDP socket for media tests: a free port for a client's media socket, a port held so that a
// client cannot bind it, or a peer or stranger that sends to a client on 127.0.0.1.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "foundation/socket.h"

class UdpSocket {
public:
    explicit UdpSocket(uint16_t port = 0) : fd_(::socket(AF_INET, SOCK_DGRAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        address.sin_port = htons(port);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        socklen_t length = sizeof(address);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~UdpSocket() { ::close(fd_); }
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;
    uint16_t Port() const { return port_; }
    // The socket's address as seen on 127.0.0.1.
    SockAddrIn Address() const {
        SockAddrIn a;
        a.family = plat::net::kAfInet;
        a.addr = htonl(INADDR_LOOPBACK);
        a.port = htons(port_);
        return a;
    }
    void SendTo(uint16_t port, const std::string& bytes) const {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(port);
        ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    }
    // True when a datagram is waiting now.
    bool HasPending() const {
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    }
    // The next datagram within 5 s, or "(none)".
    std::string Receive() const {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0) return "(none)";
        char buffer[2048];
        const ssize_t n = ::recv(fd_, buffer, sizeof(buffer), 0);
        return n < 0 ? "(error)" : std::string(buffer, size_t(n));
    }

private:
    int fd_;
    uint16_t port_ = 0;
};
