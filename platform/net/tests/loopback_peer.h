#pragma once
// Test peers on 127.0.0.1 written straight on POSIX sockets, so that the socket layer under test is
// checked against an independent implementation. Header-only; shared with the foundation tests.
#include <algorithm>
#include <arpa/inet.h>
#include <cstdint>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace velmo::test {

inline sockaddr_in LoopbackAddress(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

inline uint16_t LocalPort(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// A TCP listener on an ephemeral loopback port that serves one connection at a time.
class TcpPeer {
public:
    TcpPeer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = LoopbackAddress(0);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        ::listen(listener_, 4);
    }
    ~TcpPeer() {
        CloseConnection();
        ::close(listener_);
    }
    TcpPeer(const TcpPeer&) = delete;
    TcpPeer& operator=(const TcpPeer&) = delete;

    uint16_t Port() const { return LocalPort(listener_); }

    bool Accept(int timeoutMs = 5000) {
        pollfd entry{listener_, POLLIN, 0};
        if (::poll(&entry, 1, timeoutMs) != 1) return false;
        connection_ = ::accept(listener_, nullptr, nullptr);
        return connection_ >= 0;
    }
    bool Send(const std::string& bytes) {
        return ::send(connection_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // Reads exactly count bytes, or fewer when the connection ends or timeoutMs passes.
    std::string Receive(size_t count, int timeoutMs = 5000) {
        std::string bytes;
        while (bytes.size() < count) {
            pollfd entry{connection_, POLLIN, 0};
            if (::poll(&entry, 1, timeoutMs) != 1) break;
            char buffer[4096];
            size_t want = std::min(sizeof(buffer), count - bytes.size());
            ssize_t n = ::recv(connection_, buffer, want, 0);
            if (n <= 0) break;
            bytes.append(buffer, static_cast<size_t>(n));
        }
        return bytes;
    }
    void CloseConnection() {
        if (connection_ >= 0) ::close(connection_);
        connection_ = -1;
    }

private:
    int listener_ = -1;
    int connection_ = -1;
};

// A UDP socket on an ephemeral loopback port.
class UdpPeer {
public:
    UdpPeer() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address = LoopbackAddress(0);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    }
    ~UdpPeer() { ::close(fd_); }
    UdpPeer(const UdpPeer&) = delete;
    UdpPeer& operator=(const UdpPeer&) = delete;

    uint16_t Port() const { return LocalPort(fd_); }
    bool SendTo(uint16_t port, const std::string& bytes) {
        sockaddr_in to = LoopbackAddress(port);
        return ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)) ==
               static_cast<ssize_t>(bytes.size());
    }
    // One datagram, or "" after timeoutMs.
    std::string Receive(int timeoutMs = 5000) {
        pollfd entry{fd_, POLLIN, 0};
        if (::poll(&entry, 1, timeoutMs) != 1) return {};
        char buffer[65536];
        ssize_t n = ::recv(fd_, buffer, sizeof(buffer), 0);
        return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
    }

private:
    int fd_ = -1;
};

// A loopback TCP port with nothing listening on it; it stays reserved while the object lives.
class ClosedTcpPort {
public:
    ClosedTcpPort() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = LoopbackAddress(0);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    }
    ~ClosedTcpPort() { ::close(fd_); }
    ClosedTcpPort(const ClosedTcpPort&) = delete;
    ClosedTcpPort& operator=(const ClosedTcpPort&) = delete;
    uint16_t Port() const { return LocalPort(fd_); }

private:
    int fd_ = -1;
};

// A loopback UDP port that is free now (nothing bound to it).
inline uint16_t FreeUdpPort() {
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address = LoopbackAddress(0);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    uint16_t port = LocalPort(fd);
    ::close(fd);
    return port;
}

}  // namespace velmo::test
