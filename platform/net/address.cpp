/*
 * Wraps the C library's byte order and address parsing, and adds two look-ups. ResolveIPv4 asks
 * the installed resolver function, or getaddrinfo when there is none, and both returns its code
 * and leaves it in the thread's error slot. GetOutgoingIPv4 tries the source address the kernel
 * would route from, then the interface list, then loopback.
 */
#include "platform/net/address.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ifaddrs.h>
#include <mutex>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/net/errors.h"

namespace plat::net {

namespace {

std::mutex g_resolverLock;
Resolver g_resolver;

// An address outside every private and local range. A UDP socket "connected" to it makes the
// kernel choose the route and the source address; no datagram is sent.
constexpr const char* kRouteProbeAddress = "198.51.100.1";
constexpr uint16_t kRouteProbePort = 9;

bool IsLoopback(uint32_t networkOrder) { return (ntohl(networkOrder) >> 24) == 127; }

// Writes address only on success. Without a route connect fails, and the caller goes on to the
// interface list.
bool RouteSourceAddress(uint32_t& address) {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0) return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kRouteProbePort);
    ::inet_pton(AF_INET, kRouteProbeAddress, &to.sin_addr);
    bool found = false;
    // Connecting binds the socket to a local address, which getsockname then reads back.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) == 0) {
        sockaddr_in own{};
        socklen_t length = sizeof(own);
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&own), &length) == 0 && own.sin_addr.s_addr != 0 &&
            !IsLoopback(own.sin_addr.s_addr)) {
            address = own.sin_addr.s_addr;
            found = true;
        }
    }
    ::close(fd);
    return found;
}

bool FirstInterfaceAddress(uint32_t& address) {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return false;
    bool found = false;
    for (ifaddrs* entry = list; entry != nullptr && !found; entry = entry->ifa_next) {
        // getifaddrs gives an entry for each address of an interface, and one without an address
        // has a null ifa_addr, so this test must come before the family is read.
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
        if ((entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_LOOPBACK) != 0) continue;
        uint32_t candidate = reinterpret_cast<sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr;
        if (candidate == 0 || IsLoopback(candidate)) continue;
        address = candidate;
        found = true;
    }
    ::freeifaddrs(list);
    return found;
}

}  // namespace

uint16_t HostToNet16(uint16_t value) { return htons(value); }
uint16_t NetToHost16(uint16_t value) { return ntohs(value); }
uint32_t HostToNet32(uint32_t value) { return htonl(value); }
uint32_t NetToHost32(uint32_t value) { return ntohl(value); }

uint32_t InetAddr(const char* text) {
    if (text == nullptr) return kInAddrNone;
    return ::inet_addr(text);
}

int ResolveIPv4(const char* host, uint32_t& address) {
    if (host == nullptr) {
        SetLastError(kErrFault);
        return kErrFault;
    }
    Resolver stub;
    {
        std::lock_guard<std::mutex> guard(g_resolverLock);
        // Copied under the lock and called outside it, so a slow function does not hold up other
        // threads and may itself replace the resolver.
        stub = g_resolver;
    }
    if (stub) {
        int result = stub(host, address);
        SetLastError(result);
        return result;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Without a socket type getaddrinfo would list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // Cleared so that ErrorFromResolver does not take an errno left by an earlier call for the
    // cause of this failure.
    errno = 0;
    int rc = ::getaddrinfo(host, nullptr, &hints, &found);
    int result = ErrorFromResolver(rc, errno);
    if (rc == 0) {
        // A successful look-up that holds no IPv4 entry still ends as an error, with address
        // untouched.
        result = kErrNoData;
        for (addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
            if (entry->ai_family == AF_INET && entry->ai_addr != nullptr) {
                address = reinterpret_cast<sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr;
                result = 0;
                break;
            }
        }
        ::freeaddrinfo(found);
    }
    SetLastError(result);
    return result;
}

uint32_t GetOutgoingIPv4() {
    uint32_t address = 0;
    if (RouteSourceAddress(address) || FirstInterfaceAddress(address)) return address;
    // The constant is in host order, while the result must be in network order like the two
    // look-ups above.
    return htonl(kLoopbackHostOrder);
}

void SetResolverForTesting(Resolver resolver) {
    std::lock_guard<std::mutex> guard(g_resolverLock);
    // A look-up already under way finishes with the function it copied.
    g_resolver = std::move(resolver);
}

}  // namespace plat::net
