/*
 * Exercises the socket layer over real loopback connections: event selection, closing under a
 * waiting thread, overlapped datagram receives, and the error codes that calls leave behind. Two
 * fixtures hold the socket under test together with its peer and event; a test opens or binds
 * first, drives the peer, then checks the event and the results. Reports may arrive on another
 * thread, so where silence is expected after traffic, the test first lets the pump catch up and
 * only then polls the event with a zero wait.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <netdb.h>
#include <string>
#include <thread>

#include "platform/base/clock.h"
#include "platform/base/event.h"
#include "platform/net/socket.h"
#include "platform/net/tests/loopback_peer.h"
#include "testing/support/temp_root.h"

using namespace plat;
using namespace plat::net;
using velmo::test::ClosedTcpPort;
using velmo::test::ProbedThread;
using velmo::test::TcpPeer;
using velmo::test::UdpPeer;
using velmo::test::WaitUntil;

namespace {

// Port and address are stored in network byte order. Port 0 is meant for binding, where the system
// then picks a free port.
SockAddrIn Loopback(uint16_t port) {
    SockAddrIn address;
    address.family = kAfInet;
    address.port = HostToNet16(port);
    address.addr = HostToNet32(kLoopbackHostOrder);
    return address;
}

// Uses EXPECT because ASSERT needs a function that returns void; the count starts at 0 so that a
// failed query still returns a defined number.
uint32_t Readable(Socket s) {
    uint32_t count = 0;
    EXPECT_TRUE(BytesReadable(s, count));
    return count;
}

// A TCP socket connected to a loopback peer, with FD_READ and FD_CLOSE selected on an event.
class SelectedConnection : public ::testing::Test {
protected:
    // The order matters: selecting an event makes the socket non-blocking, so the connect, which
    // has to finish within its call, comes first. It can finish before Accept runs because the
    // listening side queues the connection.
    void Open(bool manualReset) {
        event = CreateEvent(manualReset, false);
        s = OpenSocket(SocketKind::Stream, false);
        ASSERT_NE(s, kInvalidSocket);
        SockAddrIn to = Loopback(peer.Port());
        ASSERT_TRUE(Connect(s, &to, kSockAddrInLength)) << GetLastError();
        ASSERT_TRUE(peer.Accept());
        ASSERT_TRUE(EventSelect(s, event, kFdRead | kFdClose));
    }
    // A test that closes `s` itself must set it to kInvalidSocket, or the second close here fails
    // the test.
    void TearDown() override {
        if (s != kInvalidSocket) {
            EXPECT_TRUE(CloseSocket(s));
        }
        if (marker != kInvalidSocket) {
            EXPECT_TRUE(CloseSocket(marker));
        }
    }

    // True once the socket pump has handled everything that was ready before the call: a byte sent
    // now on a second selected connection is reported after it, for the pump takes readiness in
    // the order it arose. So a report due on `s` is set by the time this returns.
    bool PumpCaughtUp() {
        // The marker connection is made on first use and kept for later calls in the same test.
        if (marker == kInvalidSocket) {
            markerEvent = CreateEvent(false, false);
            marker = OpenSocket(SocketKind::Stream, false);
            SockAddrIn to = Loopback(markerPeer.Port());
            if (marker == kInvalidSocket || !Connect(marker, &to, kSockAddrInLength) || !markerPeer.Accept() ||
                !EventSelect(marker, markerEvent, kFdRead))
                return false;
        }
        char byte;
        // Taking the byte is part of the handshake: the read re-enables the marker's report,
        // without which the next call would wait in vain. The event is auto-reset, so each wait
        // needs a report of its own.
        return markerPeer.Send("m") && markerEvent->Wait(kTestWaitMs) && Receive(marker, &byte, 1, 0) == 1;
    }

    TcpPeer peer;
    EventRef event;
    Socket s = kInvalidSocket;
    TcpPeer markerPeer;
    EventRef markerEvent;
    // Separate from `s`, so marker traffic neither sets `event` nor changes what is readable on
    // `s`.
    Socket marker = kInvalidSocket;
};

TEST_F(SelectedConnection, ManySmallWritesWakeOnceUntilSomebodyReads) {
    Open(false);  // auto-reset: a second report would leave it set
    std::thread writer([&] {
        for (int i = 0; i < 1000; ++i) peer.Send("x");
    });
    // This wait also clears the auto-reset event, so if it is set again later, a second report
    // came.
    EXPECT_TRUE(event->Wait(kTestWaitMs));
    writer.join();
    // All 1000 bytes must be in before the silence is checked; otherwise a quiet event could just
    // mean that data was still on its way.
    ASSERT_TRUE(WaitUntil([&] { return Readable(s) == 1000; }));
    ASSERT_TRUE(PumpCaughtUp());
    EXPECT_FALSE(event->Wait(0)) << "later arrivals reported again before a read";

    // A read re-enables the report: data is still waiting, so it comes at once.
    char buffer[1000];
    // Leaves 990 of the 1000 bytes unread, which is what the new report is about.
    ASSERT_EQ(Receive(s, buffer, 10, 0), 10);
    EXPECT_TRUE(event->Wait(kTestWaitMs));
    // Reading the rest re-enables it too, but with nothing left nothing is reported.
    ASSERT_EQ(Receive(s, buffer, sizeof(buffer), 0), 990);
    ASSERT_TRUE(PumpCaughtUp());
    EXPECT_FALSE(event->Wait(0));
    // The next arrival is reported again.
    peer.Send("y");
    EXPECT_TRUE(event->Wait(kTestWaitMs));
}

TEST_F(SelectedConnection, PeerCloseIsReportedEvenWhileDataIsUnread) {
    Open(true);
    peer.Send("hello");
    ASSERT_TRUE(event->Wait(2000));
    // Clears the report of the data, so that only the close can satisfy the next wait.
    event->Reset();
    peer.CloseConnection();
    EXPECT_TRUE(event->Wait(2000)) << "FD_CLOSE must not wait for a read";
    char buffer[16];
    // The close discards nothing: the five bytes are still delivered, and only then does a receive
    // return 0 for the end of the stream.
    EXPECT_EQ(Readable(s), 5u);
    EXPECT_EQ(Receive(s, buffer, sizeof(buffer), 0), 5);
    EXPECT_EQ(Readable(s), 0u);
    EXPECT_EQ(Receive(s, buffer, sizeof(buffer), 0), 0);
}

TEST_F(SelectedConnection, SelectedSocketIsNonBlockingAndReselectReportsWaitingData) {
    Open(true);
    char buffer[16];
    // Nothing has been sent yet, so a blocking socket would hang here instead of failing.
    EXPECT_EQ(Receive(s, buffer, sizeof(buffer), 0), kSocketError);
    EXPECT_EQ(GetLastError(), kErrWouldBlock);

    peer.Send("ab");
    ASSERT_TRUE(event->Wait(2000));
    // The two bytes stay unread, so the event can be set again only by the new selection.
    event->Reset();
    ASSERT_TRUE(EventSelect(s, event, kFdRead | kFdClose));
    EXPECT_TRUE(event->Wait(2000)) << "selection reports data that is already there";
}

TEST_F(SelectedConnection, WaitWritableEndsOnTheClockOrWhenThePeerReads) {
    // With the manual clock, time moves only through AdvanceClock, so the timeout can be checked
    // to the millisecond.
    velmo::test::ManualClockScope clock;
    Open(true);  // selected: non-blocking
    const std::string chunk(64 * 1024, 'x');
    size_t sent = 0;
    // The peer is not reading, so the buffers on both sides fill up until a send would block. A
    // send may take only part of the chunk, hence the sum of the returned counts.
    for (int n; (n = Send(s, chunk.data(), static_cast<int>(chunk.size()), 0)) > 0;) sent += static_cast<size_t>(n);
    ASSERT_EQ(GetLastError(), kErrWouldBlock);

    // Full: the wait runs until its time on the platform clock is up, and not a moment before.
    const uint64_t start = NowMs();
    // -2 is neither of the values the waiter stores (0 or 1), so it means that the wait has not
    // ended.
    std::atomic<int> result{-2};
    std::atomic<int> error{0};
    std::thread waiter([&] {
        result = WaitWritable(s, 1000) ? 1 : 0;
        error = GetLastError();
    });
    // The clock stands still between NowMs and the wait, so the waiter's deadline is exactly start
    // + 1000.
    ASSERT_TRUE(AwaitDeadline(start + 1000));
    AdvanceClock(999);
    // At 999 ms the deadline is still awaited, which shows that the waiter did not give up early;
    // the last millisecond then ends it.
    ASSERT_TRUE(AwaitDeadline(start + 1000));
    EXPECT_EQ(result, -2);
    AdvanceClock(1);
    waiter.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(error, kErrTimedOut);

    // Once the peer has read what was sent, the socket takes more at once.
    EXPECT_EQ(peer.Receive(sent).size(), sent);
    // The clock is not advanced here, so only the room made by the peer's reads can end this wait.
    EXPECT_TRUE(WaitWritable(s, kInfinite));
    EXPECT_GT(Send(s, chunk.data(), static_cast<int>(chunk.size()), 0), 0);
}

TEST_F(SelectedConnection, CloseWakesThreadWaitingOnTheSelectedEvent) {
    Open(true);
    auto stop = CreateEvent(true, false);
    std::atomic<int> woken{-2};
    // The selected event has index 0, so a result of 0 means that the close itself woke the
    // thread.
    ProbedThread waiter([&] { woken = WaitForAny({event.get(), stop.get()}, kInfinite); });
    // Closing before the thread waits would test an event that is already set, not the waking of a
    // blocked thread.
    ASSERT_TRUE(waiter.WaitBlocked());
    ASSERT_TRUE(CloseSocket(s));
    s = kInvalidSocket;
    // If the close wakes nobody, `stop` ends the thread, so the test fails on `woken` rather than
    // hanging in Join.
    if (!WaitUntil([&] { return woken != -2; })) stop->Set();
    waiter.Join();
    EXPECT_EQ(woken, 0);
}

TEST(SocketTest, CloseEndsBlockedReceiveOnAnotherThread) {
    TcpPeer peer;
    Socket s = OpenSocket(SocketKind::Stream, false);
    SockAddrIn to = Loopback(peer.Port());
    ASSERT_TRUE(Connect(s, &to, kSockAddrInLength));
    ASSERT_TRUE(peer.Accept());
    std::atomic<int> result{-2};
    std::atomic<int> error{0};
    ProbedThread reader([&] {
        char buffer[8];
        int n = Receive(s, buffer, sizeof(buffer), 0);
        error = GetLastError();
        result = n;
    });
    // The reader must already be inside Receive; a close before that would give it an unknown
    // handle instead of an interrupted call.
    ASSERT_TRUE(reader.WaitBlocked());
    ASSERT_TRUE(CloseSocket(s));
    if (!WaitUntil([&] { return result != -2; })) peer.Send("x");  // unblock the reader so the test ends
    reader.Join();
    EXPECT_EQ(result, kSocketError);
    EXPECT_EQ(error, kErrInterrupted);
    EXPECT_FALSE(CloseSocket(s)) << "a closed handle is unknown";
    EXPECT_EQ(GetLastError(), kErrNotSocket);
}

TEST(SocketTest, ConnectToClosedPortIsRefused) {
    ClosedTcpPort closed;
    Socket s = OpenSocket(SocketKind::Stream, false);
    SockAddrIn to = Loopback(closed.Port());
    // The socket is blocking, so the refusal is the result of the call itself. The handle survives
    // the failed connect and still has to be closed.
    EXPECT_FALSE(Connect(s, &to, kSockAddrInLength));
    EXPECT_EQ(GetLastError(), kErrConnRefused);
    EXPECT_TRUE(CloseSocket(s));
}

// A UDP socket bound to a loopback port, with an overlapped receive.
class OverlappedReceive : public ::testing::Test {
protected:
    void SetUp() override {
        s = OpenSocket(SocketKind::Datagram, true);
        ASSERT_NE(s, kInvalidSocket);
        SockAddrIn any = Loopback(0);
        ASSERT_TRUE(Bind(s, &any, kSockAddrInLength));
        // Manual-reset, so a completion stays visible however often a test waits on the event.
        overlapped.event = CreateEvent(true, false);
    }
    // Runs before the members are destroyed, so a receive still pending is ended while its buffer
    // exists.
    void TearDown() override {
        if (s != kInvalidSocket) {
            EXPECT_TRUE(CloseSocket(s));
        }
    }
    uint16_t Port() const { return velmo::test::LocalPort(s); }
    // True means a datagram was already waiting and has been delivered; false with kErrIoPending
    // means the receive stays open. The address length is passed by pointer and may be
    // overwritten, so it is set afresh for each receive.
    bool Begin() {
        fromLength = kSockAddrInLength;
        return ReceiveFromOverlapped(s, buffer, sizeof(buffer), &from, &fromLength, received, overlapped);
    }

    Socket s = kInvalidSocket;
    UdpPeer peer;
    Overlapped overlapped;
    // A member, not a local of Begin, because a pending receive fills it after Begin has returned.
    // The same holds for `from`, `fromLength` and `received`.
    char buffer[64] = {};
    SockAddrIn from;
    int fromLength = 0;
    uint32_t received = 0;
};

TEST_F(OverlappedReceive, DatagramAlreadyWaitingCompletesAtOnce) {
    ASSERT_TRUE(peer.SendTo(Port(), "hello"));
    // Without this wait the datagram might still be on its way, and Begin would leave the receive
    // pending.
    ASSERT_TRUE(WaitUntil([&] { return Readable(s) == 5; }));
    ASSERT_TRUE(Begin());
    EXPECT_EQ(received, 5u);
    EXPECT_TRUE(overlapped.event->Wait(0));
    EXPECT_EQ(std::string(buffer, 5), "hello");
    EXPECT_EQ(from.addr, HostToNet32(kLoopbackHostOrder));
    EXPECT_EQ(NetToHost16(from.port), peer.Port());
    EXPECT_EQ(fromLength, kSockAddrInLength);
}

TEST_F(OverlappedReceive, DatagramArrivingLaterCompletesThePendingReceive) {
    ASSERT_FALSE(Begin());
    ASSERT_EQ(GetLastError(), kErrIoPending);
    uint32_t count = 0;
    EXPECT_FALSE(GetOverlappedResult(s, overlapped, count));
    EXPECT_EQ(GetLastError(), kErrIoIncomplete);
    EXPECT_FALSE(overlapped.event->Wait(0));  // nothing was sent

    ASSERT_TRUE(peer.SendTo(Port(), "later"));
    ASSERT_TRUE(overlapped.event->Wait(2000));
    ASSERT_TRUE(GetOverlappedResult(s, overlapped, count));
    EXPECT_EQ(count, 5u);
    EXPECT_EQ(std::string(buffer, 5), "later");
    EXPECT_EQ(NetToHost16(from.port), peer.Port());
}

TEST_F(OverlappedReceive, NewReceiveReplacesOneStillPending) {
    ASSERT_FALSE(Begin());
    // The copy keeps the first receive's record, since the next call reuses `overlapped`.
    Overlapped earlier = overlapped;
    char second[16] = {};
    fromLength = kSockAddrInLength;
    ASSERT_FALSE(ReceiveFromOverlapped(s, second, sizeof(second), &from, &fromLength, received, overlapped));
    ASSERT_EQ(GetLastError(), kErrIoPending);

    ASSERT_TRUE(peer.SendTo(Port(), "again"));
    ASSERT_TRUE(overlapped.event->Wait(2000));
    uint32_t count = 0;
    ASSERT_TRUE(GetOverlappedResult(s, overlapped, count));
    EXPECT_EQ(std::string(second, count), "again");
    EXPECT_EQ(buffer[0], 0) << "the replaced receive's buffer is left alone";
    // The replaced receive does not share in its successor's completion, although both used one
    // socket.
    EXPECT_FALSE(GetOverlappedResult(s, earlier, count));
}

// A cancelled receive writes nothing more, so its owner may reuse the buffer and the sender's
// address at once; the datagram waits for the next receive.
TEST_F(OverlappedReceive, CancelledReceiveWritesNothingMore) {
    ASSERT_FALSE(Begin());
    CancelReceive(s);
    ASSERT_TRUE(peer.SendTo(Port(), "kept"));
    // Four readable bytes show that the datagram is queued in the socket and was not consumed by
    // the cancelled receive.
    ASSERT_TRUE(WaitUntil([&] { return Readable(s) == 4; }));
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(fromLength, kSockAddrInLength);
    uint32_t count = 0;
    EXPECT_FALSE(GetOverlappedResult(s, overlapped, count));
    ASSERT_TRUE(Begin());
    EXPECT_EQ(std::string(buffer, received), "kept");
}

TEST_F(OverlappedReceive, OversizedDatagramFailsWithMessageSize) {
    // The buffer holds 64 bytes, so this datagram has 74 and cannot fit.
    std::string big(sizeof(buffer) + 10, 'z');
    ASSERT_FALSE(Begin());
    ASSERT_TRUE(peer.SendTo(Port(), big));
    ASSERT_TRUE(overlapped.event->Wait(2000));
    uint32_t count = 0;
    EXPECT_FALSE(GetOverlappedResult(s, overlapped, count));
    EXPECT_EQ(GetLastError(), kErrMessageSize);

    // The plain receive must report the same error as the overlapped one.
    ASSERT_TRUE(peer.SendTo(Port(), big));
    ASSERT_TRUE(WaitUntil([&] { return Readable(s) > 0; }));
    EXPECT_EQ(Receive(s, buffer, sizeof(buffer), 0), kSocketError);
    EXPECT_EQ(GetLastError(), kErrMessageSize);
}

TEST_F(OverlappedReceive, CloseAbortsThePendingReceiveAndSetsItsEvent) {
    ASSERT_FALSE(Begin());
    ASSERT_TRUE(CloseSocket(s));
    s = kInvalidSocket;
    // A zero wait, because the event must be set by the time CloseSocket returns.
    EXPECT_TRUE(overlapped.event->Wait(0));
}

TEST(SocketTest, SendToReachesPeerAndNoDelayApplies) {
    UdpPeer peer;
    Socket udp = OpenSocket(SocketKind::Datagram, true);
    SockAddrIn to = Loopback(peer.Port());
    EXPECT_EQ(SendTo(udp, "ping", 4, 0, &to, kSockAddrInLength), 4);
    EXPECT_EQ(peer.Receive(), "ping");
    // A length of 8 is shorter than an IPv4 socket address, so the call fails before anything is
    // sent.
    EXPECT_EQ(SendTo(udp, "ping", 4, 0, &to, 8), kSocketError);
    EXPECT_EQ(GetLastError(), kErrFault);
    EXPECT_TRUE(CloseSocket(udp));

    TcpPeer server;
    Socket tcp = OpenSocket(SocketKind::Stream, false);
    SockAddrIn address = Loopback(server.Port());
    ASSERT_TRUE(Connect(tcp, &address, kSockAddrInLength));
    EXPECT_TRUE(SetNoDelay(tcp, true));
    ASSERT_TRUE(server.Accept());
    EXPECT_EQ(Send(tcp, "abc", 3, 0), 3);
    EXPECT_EQ(server.Receive(3), "abc");
    EXPECT_TRUE(CloseSocket(tcp));
}

TEST(SocketErrorTest, ErrnoAndResolverResultsKeepTheirNumbers) {
    struct Case {
        int err;
        int code;
    } cases[] = {{EAGAIN, 10035},       {ECONNRESET, 10054},   {EPIPE, 10054},       {ETIMEDOUT, 10060},
                 {ECONNREFUSED, 10061}, {EHOSTUNREACH, 10065}, {ENETUNREACH, 10051}, {EADDRINUSE, 10048}};
    // The expected codes are written as literals, so a changed constant cannot slip through. EPIPE
    // and ECONNRESET share 10054: callers see one code for a lost connection.
    for (const Case& c : cases) EXPECT_EQ(ErrorFromErrno(c.err), c.code) << c.err;
    EXPECT_EQ(ErrorFromResolver(EAI_NONAME, 0), 11001);
    EXPECT_EQ(ErrorFromResolver(EAI_AGAIN, 0), 11002);
    EXPECT_EQ(kErrIoPending, 997);
}

}  // namespace
