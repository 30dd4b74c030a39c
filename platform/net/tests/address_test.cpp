#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/net/address.h"
#include "platform/net/errors.h"

using namespace plat::net;

namespace {

TEST(AddressTest, InetAddrParsesDottedAddressesOnly) {
    const uint8_t expected[4] = {10, 0, 0, 1};
    uint32_t address = InetAddr("10.0.0.1");
    EXPECT_EQ(std::memcmp(&address, expected, 4), 0) << "network order in memory";
    // Starts with a digit but is no address, so a parser that stops at the first bad character
    // would fail here.
    EXPECT_EQ(InetAddr("1abc"), kInAddrNone);
    EXPECT_EQ(InetAddr(""), kInAddrNone);
    EXPECT_EQ(InetAddr(nullptr), kInAddrNone);
}

TEST(AddressTest, ResolvesLocalhostAndReportsLookupErrors) {
    uint32_t address = 0;
    ASSERT_EQ(ResolveIPv4("localhost", address), 0);
    EXPECT_EQ(address, HostToNet32(kLoopbackHostOrder));

    SetResolverForTesting(
        [](const std::string& host, uint32_t&) { return host == "x.invalid" ? kErrHostNotFound : kErrTryAgain; });
    EXPECT_EQ(ResolveIPv4("x.invalid", address), kErrHostNotFound);
    EXPECT_EQ(GetLastError(), kErrHostNotFound);
    EXPECT_EQ(ResolveIPv4("other", address), kErrTryAgain);
    // Takes the fake resolver out again, so that tests running later in this process do not get
    // its errors.
    SetResolverForTesting(nullptr);
}

TEST(AddressTest, OutgoingAddressIsNeverTheHostsFileLoopbackAlias) {
    uint32_t address = NetToHost32(GetOutgoingIPv4());
    // Either a real interface's address or, on a machine without one, 127.0.0.1.
    EXPECT_TRUE(address == kLoopbackHostOrder || (address >> 24) != 127) << std::hex << address;
    EXPECT_NE(address, 0u);
}

}  // namespace
