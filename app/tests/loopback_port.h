#pragma once
// A port of 127.0.0.1 that nobody listens on right now, for a server the test starts in another
// process. It is taken below the range the kernel hands out to connecting sockets: a port from that
// range could go to some other test's connection before the server binds it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <random>

namespace device_test {

// 127.0.0.1 at the port, for bind or connect.
inline sockaddr_in LoopbackAddress(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

inline uint16_t FreeLoopbackPort() {
    int automaticFrom = 32768;
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> automaticFrom;
    const int from = 10000, to = automaticFrom > from + 1000 ? automaticFrom : 32768;
    std::mt19937 random(std::random_device{}());
    for (int attempt = 0; attempt < 200; ++attempt) {
        const auto port = static_cast<uint16_t>(from + static_cast<int>(random() % static_cast<unsigned>(to - from)));
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = LoopbackAddress(port);
        const bool free = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        close(fd);
        if (free) return port;
    }
    return 0;
}

}  // namespace device_test
