/*
 * Drives a socket class over loopback: TCP connect, echo and close, UDP receives completed through
 * an event, name resolution and address text. Waiting works in two ways. SelectEvent ties an event
 * to activity on the socket, while BeginReceiveFrom starts a receive whose outcome EndReceiveFrom
 * collects once the event is set. Several tests park a second thread in a wait or a receive and
 * then call Close or SignalReceiveEvent, which must release it. The expected error codes are
 * Winsock numbers, although the tests include a POSIX socket header.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <vector>

#include "foundation/socket.h"
#include "platform/base/event.h"
#include "platform/net/tests/loopback_peer.h"
#include "testing/support/temp_root.h"

using velmo::test::ClosedTcpPort;
using velmo::test::FreeUdpPort;
using velmo::test::ProbedThread;
using velmo::test::TcpPeer;
using velmo::test::UdpPeer;
using velmo::test::WaitUntil;

namespace {

constexpr uint32_t kLoopback = 0x0100007Fu;  // 127.0.0.1 as stored (network order) on this host

// Ties the stop call to scope, so it also runs when a failed ASSERT returns early from the test
// body.
class WinsockScope {
public:
    WinsockScope() { EXPECT_TRUE(StartWinsock()); }
    ~WinsockScope() { StopWinsock(); }
};

TEST(CSocketTest, TcpEchoWithSelectedEventAndPeerClose) {
    WinsockScope winsock;
    TcpPeer peer;
    CSocket socket;
    // The argument selects the kind of socket: 0 is used for TCP and 1 for UDP, while 2 is refused
    // in a later test.
    ASSERT_TRUE(socket.Create(0));
    // Connect can succeed before the peer calls Accept, because the system finishes the handshake
    // for a listening socket by itself.
    ASSERT_TRUE(socket.Connect("127.0.0.1", peer.Port())) << socket.GetLastSocketError();
    EXPECT_TRUE(socket.SetNoDelay());
    ASSERT_TRUE(peer.Accept());
    auto event = plat::CreateEvent(true, true);  // set beforehand: selection must reset it
    ASSERT_TRUE(socket.SelectEvent(event));
    EXPECT_FALSE(event->Wait(0));

    ASSERT_EQ(socket.Send("hello", 5, 0), 5);
    ASSERT_EQ(peer.Receive(5), "hello");
    ASSERT_TRUE(peer.Send("hello"));
    ASSERT_TRUE(event->Wait(2000));
    uint32_t available = 0;
    // TCP is a byte stream, so the event may fire when only part of the text has arrived. Polling
    // until all 5 bytes are counted lets the single Receive below return 5.
    ASSERT_TRUE(WaitUntil([&] { return socket.GetBytesAvailable(available) && available == 5; }));
    char buffer[16];
    EXPECT_EQ(socket.Receive(buffer, sizeof(buffer), 0), 5);
    EXPECT_EQ(std::string(buffer, 5), "hello");

    // Selecting again clears the event left set by the data, so the next wait can end only through
    // the peer's close.
    ASSERT_TRUE(socket.SelectEvent(event));
    peer.CloseConnection();
    ASSERT_TRUE(event->Wait(2000));
    // After an orderly close the count query still succeeds, with 0 bytes, and Receive returns 0
    // instead of -1. A set event with nothing available therefore marks the end of the stream.
    EXPECT_TRUE(socket.GetBytesAvailable(available));
    EXPECT_EQ(available, 0u);
    EXPECT_EQ(socket.Receive(buffer, sizeof(buffer), 0), 0);
    socket.Close();
}

TEST(CSocketTest, ConnectByNameAndFailuresKeepTheirErrors) {
    WinsockScope winsock;
    TcpPeer peer;
    CSocket byName;
    ASSERT_TRUE(byName.Create(0));
    EXPECT_TRUE(byName.Connect("localhost", peer.Port())) << byName.GetLastSocketError();
    byName.Close();

    ClosedTcpPort closed;
    CSocket refused;
    ASSERT_TRUE(refused.Create(0));
    EXPECT_FALSE(refused.Connect("127.0.0.1", closed.Port()));
    // 10061 is Winsock's code for a refused connection; it stays readable after Connect has
    // returned.
    EXPECT_EQ(refused.GetLastSocketError(), 10061);
    refused.Close();
    refused.Close();  // closing twice is safe

    CSocket unresolved;
    ASSERT_TRUE(unresolved.Create(0));
    // The name starts with a digit but is not a dotted address, so it fails as host not found,
    // 11001.
    EXPECT_FALSE(unresolved.Connect("1abc", 80));
    EXPECT_EQ(unresolved.GetLastSocketError(), 11001);
    unresolved.Close();

    CSocket wrongType;
    // A socket that has done nothing reports error 0, so the nonzero value after Create comes from
    // the refused type.
    EXPECT_EQ(wrongType.GetLastSocketError(), 0);
    EXPECT_FALSE(wrongType.Create(2));
    EXPECT_NE(wrongType.GetLastSocketError(), 0);
    uint32_t available = 0;
    EXPECT_FALSE(wrongType.GetBytesAvailable(available)) << "no socket was opened";
    wrongType.Close();
}

TEST(CSocketTest, ResolveAddressLooksUpOnlyNamesThatStartWithALetter) {
    std::vector<std::string> lookedUp;
    // Stands in for the real lookup and records each host it is asked for, so the test can tell an
    // address parsed directly from one that was looked up.
    plat::net::SetResolverForTesting([&](const std::string& host, uint32_t& address) {
        lookedUp.push_back(host);
        if (host == "x.invalid") return 11001;
        address = 0x0403020Au;  // 10.2.3.4 as stored
        return 0;
    });
    struct Case {
        const char* host;
        int result;
        uint32_t address;
        bool lookUp;
    } cases[] = {
        {"10.0.0.1", 0, 0x0100000Au, false},
        {"server.example", 0, 0x0403020Au, true},
        {"1abc", 11001, 0, false},
        {"x.invalid", 11001, 0, true},
        {"", 11001, 0, false},
    };
    for (const Case& c : cases) {
        lookedUp.clear();
        SockAddrIn address;
        EXPECT_EQ(CSocket::ResolveAddress(address, c.host, 5060), c.result) << c.host;
        EXPECT_EQ(lookedUp.size(), c.lookUp ? 1u : 0u) << c.host;
        if (c.result == 0) {
            EXPECT_EQ(address.family, 2) << c.host;
            // Callers pass the port in host order; the filled structure holds it in network order.
            EXPECT_EQ(address.port, plat::net::HostToNet16(5060)) << c.host;
            EXPECT_EQ(address.addr, c.address) << c.host;
        }
    }

    std::unique_ptr<SockAddrIn> made;
    int length = 0;
    // On failure no structure is handed over and the pointer stays null. On success the caller
    // owns it, and the length is the 16 bytes of an IPv4 socket address.
    EXPECT_EQ(CSocket::CreateAddress("x.invalid", 1, made, length), 11001);
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(CSocket::CreateAddress("10.0.0.1", 1, made, length), 0);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(length, 16);
    EXPECT_EQ(made->addr, 0x0100000Au);
    // The stub refers to lookedUp, which ends with this test, so it must not stay installed. With
    // it gone, localhost below resolves to the loopback address and not to the stub's 10.2.3.4.
    plat::net::SetResolverForTesting(nullptr);

    SockAddrIn local;
    ASSERT_EQ(CSocket::ResolveAddress(local, "localhost", 1), 0);
    EXPECT_EQ(local.addr, kLoopback);
}

// A bound UDP CSocket and a loopback peer that sends to it.
class CSocketUdp : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(socket.Create(1));
        port = FreeUdpPort();
        ASSERT_TRUE(socket.Bind(port)) << socket.GetLastSocketError();
    }
    // Also runs after tests that closed the socket themselves, which relies on a second Close
    // being harmless.
    void TearDown() override { socket.Close(); }

    // Declared before socket, so it is constructed first and, as members are destroyed in reverse
    // order, stops Winsock only after the socket object is gone.
    WinsockScope winsock;
    CSocket socket;
    uint16_t port = 0;
    UdpPeer peer;
    plat::EventRef event = plat::CreateEvent(true, false);
    // A pending receive writes here after BeginReceiveFrom has returned, so the buffer must
    // outlive it. As a member it does: TearDown closes the socket first.
    char buffer[1024] = {};
};

TEST_F(CSocketUdp, ReceiveFromPendingThenCompletedByArrival) {
    event->Set();  // left over from an earlier wait: starting the receive clears it
    ASSERT_TRUE(socket.BeginReceiveFrom(event, buffer, sizeof(buffer)));
    // BeginReceiveFrom returns true even when nothing has arrived; the pending code 997 is what
    // tells this case from a finished receive.
    EXPECT_EQ(socket.GetLastSocketError(), 997);
    EXPECT_FALSE(event->Wait(0));  // nothing was sent
    uint32_t count = 1;
    // Asking too early returns false and sets count to 0, but does not cancel the receive: the
    // datagram sent below still completes it.
    EXPECT_FALSE(socket.EndReceiveFrom(count));
    EXPECT_EQ(count, 0u);

    ASSERT_TRUE(peer.SendTo(port, "datagram"));
    ASSERT_TRUE(event->Wait(2000));
    ASSERT_TRUE(socket.EndReceiveFrom(count));
    EXPECT_EQ(count, 8u);
    EXPECT_EQ(std::string(buffer, count), "datagram");
    std::string text;
    uint16_t senderPort = 0;
    socket.GetSenderAddress(text, senderPort);
    EXPECT_EQ(text, "127.0.0.1");
    // The sender's port is given in network order, unlike the host-order port the peer reports.
    EXPECT_EQ(senderPort, plat::net::HostToNet16(peer.Port()));
    int length = 0;
    const SockAddrIn* sender = socket.GetSenderSockaddr(length);
    EXPECT_EQ(length, 16);
    EXPECT_EQ(sender->addr, kLoopback);
}

TEST_F(CSocketUdp, ReceiveFromWithDatagramWaitingKeepsTheCount) {
    ASSERT_TRUE(peer.SendTo(port, "early"));
    uint32_t available = 0;
    // Makes sure the datagram is queued before the receive starts, so this takes the immediate
    // path: the event is set at once and the 5 bytes must still be reported by EndReceiveFrom.
    ASSERT_TRUE(WaitUntil([&] { return socket.GetBytesAvailable(available) && available == 5; }));
    ASSERT_TRUE(socket.BeginReceiveFrom(event, buffer, sizeof(buffer)));
    EXPECT_TRUE(event->Wait(0));
    uint32_t count = 0;
    ASSERT_TRUE(socket.EndReceiveFrom(count));
    EXPECT_EQ(count, 5u);
    EXPECT_EQ(std::string(buffer, count), "early");

    // A second datagram already queued is read with a plain receive, as the media reader does.
    ASSERT_TRUE(peer.SendTo(port, "next"));
    ASSERT_TRUE(WaitUntil([&] { return socket.GetBytesAvailable(available) && available == 4; }));
    EXPECT_EQ(socket.Receive(buffer, sizeof(buffer), 0), 4);
}

TEST_F(CSocketUdp, SendToReachesPeer) {
    SockAddrIn to;
    ASSERT_EQ(CSocket::ResolveAddress(to, "127.0.0.1", peer.Port()), 0);
    EXPECT_EQ(socket.SendTo("ping", 4, &to, 16, 0), 4);
    EXPECT_EQ(peer.Receive(), "ping");
}

TEST_F(CSocketUdp, CloseWakesWaitersOnReceiveAndSelectedEvents) {
    ASSERT_TRUE(socket.BeginReceiveFrom(event, buffer, sizeof(buffer)));
    auto stop = plat::CreateEvent(true, false);
    // -2 means the wait has not returned. The receive event is first in the list, so a result of 0
    // says that it, and not stop, ended the wait.
    std::atomic<int> woken{-2};
    ProbedThread waiter([&] { woken = plat::WaitForAny({event.get(), stop.get()}, plat::kInfinite); });
    // Close must come after the thread is really waiting; otherwise the test could pass without
    // waking anyone.
    ASSERT_TRUE(waiter.WaitBlocked());
    socket.Close();
    // The wait has no timeout. If Close fails to wake it, stop does, so Join returns and the check
    // on woken fails instead of hanging the run.
    if (!WaitUntil([&] { return woken != -2; })) stop->Set();
    waiter.Join();
    EXPECT_EQ(woken, 0);
    uint32_t count = 1;
    EXPECT_FALSE(socket.EndReceiveFrom(count));
    EXPECT_EQ(count, 0u);
    socket.SignalReceiveEvent();  // harmless after close
}

TEST(CSocketTest, CloseWakesThreadWaitingOnSelectedEvent) {
    TcpPeer peer;
    CSocket socket;
    ASSERT_TRUE(socket.Create(0));
    ASSERT_TRUE(socket.Connect("127.0.0.1", peer.Port()));
    auto event = plat::CreateEvent(true, false);
    ASSERT_TRUE(socket.SelectEvent(event));
    std::atomic<bool> woken{false};
    // Wait returns false on timeout, so without a signal the test ends after a minute and fails.
    ProbedThread waiter([&] { woken = event->Wait(60000); });
    ASSERT_TRUE(waiter.WaitBlocked());
    socket.Close();
    waiter.Join();
    EXPECT_TRUE(woken);
}

TEST(CSocketTest, CloseFromAnotherThreadEndsABlockedReceive) {
    TcpPeer peer;
    CSocket socket;
    ASSERT_TRUE(socket.Create(0));
    ASSERT_TRUE(socket.Connect("127.0.0.1", peer.Port()));
    ASSERT_TRUE(peer.Accept());
    std::atomic<int> result{-2};
    ProbedThread reader([&] {
        char buffer[8];
        result = socket.Receive(buffer, sizeof(buffer), 0);
    });
    ASSERT_TRUE(reader.WaitBlocked());
    socket.Close();
    if (!WaitUntil([&] { return result != -2; })) peer.Send("x");  // unblock the reader so the test ends
    reader.Join();
    // -1 marks a failed receive, as opposed to the 0 that a peer's orderly close gives.
    EXPECT_EQ(result, -1);
    EXPECT_NE(socket.GetLastSocketError(), 0);
}

TEST(CSocketTest, SignalReceiveEventEndsAWaitOnTheReceive) {
    CSocket socket;
    ASSERT_TRUE(socket.Create(1));
    // Port 0 lets the system pick one. The test sends nothing to it, so the wait is left to
    // SignalReceiveEvent.
    ASSERT_TRUE(socket.Bind(0));
    auto event = plat::CreateEvent(true, false);
    char buffer[16];
    ASSERT_TRUE(socket.BeginReceiveFrom(event, buffer, sizeof(buffer)));
    std::atomic<bool> woken{false};
    ProbedThread waiter([&] { woken = event->Wait(60000); });
    ASSERT_TRUE(waiter.WaitBlocked());
    socket.SignalReceiveEvent();
    waiter.Join();
    EXPECT_TRUE(woken);
    socket.Close();
}

TEST(CSocketTest, AddressTextsAndOwnAddress) {
    struct Case {
        uint8_t bytes[4];
        const char* text;
    } cases[] = {{{0x0A, 0x00, 0x00, 0x01}, "10.0.0.1"},
                 {{0xFF, 0xFF, 0xFF, 0xFF}, "255.255.255.255"},
                 {{0, 0, 0, 0}, "0.0.0.0"},
                 {{192, 168, 10, 200}, "192.168.10.200"}};
    for (const Case& c : cases) {
        uint32_t address;
        // Copying the bytes keeps them in network order whatever the host's byte order is.
        std::memcpy(&address, c.bytes, 4);
        std::string text;
        IPv4ToString(text, address);
        EXPECT_EQ(text, c.text);
    }

    int length = 0;
    std::unique_ptr<SockAddrIn> own = GetLocalHostAddress(12346, length);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(length, 16);
    EXPECT_EQ(own->family, 2);
    EXPECT_EQ(own->port, plat::net::HostToNet16(12346));
    std::string text;
    IPv4ToString(text, own->addr);
    EXPECT_TRUE(text == "127.0.0.1" || text.rfind("127.", 0) != 0) << text;
}

}  // namespace
