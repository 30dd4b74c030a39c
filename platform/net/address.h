#pragma once
// IPv4 socket addresses, byte order, dotted-address parsing, name look-up and the device's own
// address.
#include <cstdint>
#include <functional>
#include <string>

namespace plat::net {

inline constexpr uint16_t kAfInet = 2;
inline constexpr uint32_t kInAddrAny = 0;
inline constexpr uint32_t kInAddrNone = 0xFFFFFFFFu;
inline constexpr uint32_t kLoopbackHostOrder = 0x7F000001u;

// An IPv4 socket address record of 16 bytes: family, port and address in network byte order.
struct SockAddrIn {
    uint16_t family = 0;
    uint16_t port = 0;  // network order
    uint32_t addr = 0;  // network order
    uint8_t zero[8] = {};
};
static_assert(sizeof(SockAddrIn) == 16, "a socket address record is 16 bytes");
inline constexpr int kSockAddrInLength = static_cast<int>(sizeof(SockAddrIn));

uint16_t HostToNet16(uint16_t value);
uint16_t NetToHost16(uint16_t value);
uint32_t HostToNet32(uint32_t value);
uint32_t NetToHost32(uint32_t value);

// A dotted IPv4 address ("10.0.0.1", also the short forms the C library accepts) in network
// order, or kInAddrNone when the text is not one.
uint32_t InetAddr(const char* text);

// Looks up a host name and gives its first IPv4 address in network order. 0 on success, else a
// socket error code (kErrHostNotFound for an unknown name).
[[nodiscard]] int ResolveIPv4(const char* host, uint32_t& address);

// The device's own IPv4 address (network order) as seen from outside: the address of the
// interface that the default route leaves through, else the first non-loopback IPv4 address of an
// interface that is up, else 127.0.0.1. Sends nothing.
uint32_t GetOutgoingIPv4();

// Test hook: replaces the name look-up of ResolveIPv4 until reset with an empty function. The
// function takes the host and returns 0 with the address, or an error code.
using Resolver = std::function<int(const std::string& host, uint32_t& address)>;
void SetResolverForTesting(Resolver resolver);

}  // namespace plat::net
