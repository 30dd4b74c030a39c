// The TCP session's send path: a message that the socket takes only in parts goes on from where it
// stopped, messages written from two threads at once arrive whole, one after the other, and a
// socket that takes nothing more for 10 s fails the send.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "engine/message_encoder.h"
#include "engine/tcp_socket_connection.h"
#include "platform/base/clock.h"
#include "testing/support/temp_root.h"

namespace {

// A listener on 127.0.0.1 that takes one connection and reads it late.
class SlowReader {
public:
    SlowReader() {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        ::listen(listen_, 1);
        socklen_t length = sizeof(address);
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~SlowReader() {
        if (thread_.joinable()) thread_.join();
        ::close(listen_);
    }

    // Reads nothing until `full` holds (the client's socket has filled up and its sends come
    // back short), then reads until `total` bytes arrived.
    void ReadAll(size_t total, std::function<bool()> full) {
        thread_ = std::thread([this, total, full] {
            const int fd = ::accept(listen_, nullptr, nullptr);
            EXPECT_TRUE(velmo::test::WaitUntil(full));
            std::vector<char> buffer(1 << 16);
            while (received.size() < total) {
                const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
                if (n <= 0) break;
                received.append(buffer.data(), static_cast<size_t>(n));
            }
            ::close(fd);
        });
    }
    void Join() { thread_.join(); }

    uint16_t port = 0;
    std::string received;

private:
    int listen_ = -1;
    std::thread thread_;
};

TEST(TcpSendTest, ShortWritesResumeAndConcurrentMessagesNeverInterleave) {
    velmo::test::TempRoot root;
    ASSERT_TRUE(StartWinsock());
    CCommandQueue queue;  // not started: the waiter's reports stay queued and are dropped
    CMessageEncoder encoder("123");
    CTCPSocketConnection connection(&queue, nullptr, nullptr, &encoder, u"");
    SlowReader reader;

    // Two writers, each with messages of its own fill byte and a size the socket cannot take at once.
    // Together far more than the socket buffers of both ends hold.
    constexpr int kMessages = 64;
    constexpr size_t kSize = 128 * 1024;
    const std::string hello = encoder.BuildHello();
    const std::string first = encoder.BuildHandshakeStart(u"alice", u"secret1");
    // Both writers asleep once they have begun: one waits for the full socket to take more, the
    // other for the first one's lock.
    std::atomic<int> writerIds[2] = {0, 0};
    reader.ReadAll(hello.size() + first.size() + 2 * kMessages * kSize, [&] {
        for (auto& id : writerIds)
            if (id == 0 || !velmo::test::ThreadIsBlocked(id)) return false;
        return true;
    });

    SockAddrIn address{};
    ASSERT_EQ(CSocket::ResolveAddress(address, "127.0.0.1", reader.port), 0);
    ASSERT_TRUE(connection.Connect(&address, 16, u"alice", u"secret1"));

    std::atomic<int> failures{0};
    auto writer = [&](char fill) {
        writerIds[fill - 'a'] = velmo::test::CurrentThreadId();
        for (int i = 0; i < kMessages; ++i) {
            std::string message(kSize, fill);
            message[0] = '<';
            message[kSize - 1] = '>';
            if (!connection.Send(message)) ++failures;
        }
    };
    std::thread a(writer, 'a');
    std::thread b(writer, 'b');
    a.join();
    b.join();
    reader.Join();
    EXPECT_EQ(failures, 0);

    const std::string& stream = reader.received;
    ASSERT_EQ(stream.size(), hello.size() + first.size() + 2 * kMessages * kSize);
    EXPECT_EQ(stream.substr(0, hello.size()), hello);
    EXPECT_EQ(stream.substr(hello.size(), 12), first.substr(0, 12));  // "ZH", length, record type and id
    std::map<char, int> whole;
    for (size_t at = hello.size() + first.size(); at < stream.size(); at += kSize) {
        const std::string message = stream.substr(at, kSize);
        const char fill = message[1];
        ASSERT_TRUE(fill == 'a' || fill == 'b');
        ASSERT_EQ(message.front(), '<');
        ASSERT_EQ(message.back(), '>');
        ASSERT_EQ(message.find_first_not_of(fill, 1), kSize - 1) << "message at " << at << " is mixed";
        ++whole[fill];
    }
    EXPECT_EQ(whole['a'], kMessages);
    EXPECT_EQ(whole['b'], kMessages);
    connection.Close();
    StopWinsock();
}

// A listener on 127.0.0.1 whose connection waits in its backlog, unread, until the test accepts it.
class Listener {
public:
    Listener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        ::listen(fd_, 1);
        socklen_t length = sizeof(address);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~Listener() { ::close(fd_); }
    int Accept() { return ::accept(fd_, nullptr, nullptr); }
    uint16_t port = 0;

private:
    int fd_ = -1;
};

// A peer that stops reading: the send waits for the socket up to 10 s on the clock without
// progress, and then fails; each time the socket takes more bytes the 10 s start again.
TEST(TcpSendTest, SendGivesUpAfterTenSecondsWithoutProgress) {
    velmo::test::TempRoot root;
    velmo::test::ManualClockScope clock;
    ASSERT_TRUE(StartWinsock());
    CCommandQueue queue;  // not started, as above
    CMessageEncoder encoder("123");
    constexpr uint64_t kLimit = 10000;
    const std::string message(32u << 20, 'x');  // far more than the buffers of both ends hold
    const std::string hello = encoder.BuildHello();
    const std::string first = encoder.BuildHandshakeStart(u"alice", u"secret1");

    // Each writer sends the message on a connection of its own; the clock stands still until the
    // test moves it, so every wait of a writer ends at the same time until then.
    struct Writer {
        Listener listener;
        CTCPSocketConnection connection;
        std::atomic<int> result{-1};
        std::thread thread;
        Writer(CCommandQueue& queue, CMessageEncoder& encoder) : connection(&queue, nullptr, nullptr, &encoder, u"") {}
        ~Writer() {
            if (thread.joinable()) thread.join();
            connection.Close();
        }
    };
    auto start = [&](Writer& writer) {
        SockAddrIn server{};
        ASSERT_EQ(CSocket::ResolveAddress(server, "127.0.0.1", writer.listener.port), 0);
        ASSERT_TRUE(writer.connection.Connect(&server, 16, u"alice", u"secret1"));
        writer.thread = std::thread([&] { writer.result = writer.connection.Send(message) ? 1 : 0; });
    };

    // Progress: the peer reads part, 5 s after the first 10 s would have run out, and then the
    // rest. The send goes through.
    {
        Writer writer(queue, encoder);
        const uint64_t begun = plat::NowMs();
        start(writer);
        ASSERT_TRUE(plat::AwaitDeadline(begun + kLimit));
        plat::AdvanceClock(kLimit - 1);
        ASSERT_TRUE(plat::AwaitDeadline(begun + kLimit));
        EXPECT_EQ(writer.result, -1);
        const int peer = writer.listener.Accept();
        ASSERT_GE(peer, 0);
        const size_t total = hello.size() + first.size() + message.size();
        std::vector<char> buffer(1 << 20);
        size_t received = 0;
        auto read = [&](size_t until) {
            while (received < until) {
                const ssize_t n = ::recv(peer, buffer.data(), buffer.size(), 0);
                if (n <= 0) break;
                received += static_cast<size_t>(n);
            }
        };
        read(8u << 20);
        plat::AdvanceClock(kLimit / 2);
        read(total);
        writer.thread.join();
        EXPECT_EQ(writer.result, 1) << "the send failed; " << received << " of " << total << " bytes arrived";
        ::close(peer);
    }

    // No progress: the send fails at 10 s, not a step before.
    {
        Writer writer(queue, encoder);
        const uint64_t begun = plat::NowMs();
        start(writer);
        ASSERT_TRUE(plat::AwaitDeadline(begun + kLimit));
        plat::AdvanceClock(kLimit - 1);
        ASSERT_TRUE(plat::AwaitDeadline(begun + kLimit));
        EXPECT_EQ(writer.result, -1);
        plat::AdvanceClock(1);
        writer.thread.join();
        EXPECT_EQ(writer.result, 0);
    }
    StopWinsock();
}

}  // namespace
