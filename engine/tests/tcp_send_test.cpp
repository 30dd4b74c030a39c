// The TCP session's send path: a message that the socket takes only in parts goes on from where it
// stopped, and messages written from two threads at once arrive whole, one after the other.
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
#include "testing/support/temp_root.h"

namespace {

// A listener on 127.0.0.1 that takes one connection and reads it late.
class SlowReader {
public:
    SlowReader() {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        ::listen(m_listen, 1);
        socklen_t length = sizeof(address);
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~SlowReader() {
        if (m_thread.joinable()) m_thread.join();
        ::close(m_listen);
    }

    // Reads nothing until `full` holds (the client's socket has filled up and its sends come
    // back short), then reads until `total` bytes arrived.
    void ReadAll(size_t total, std::function<bool()> full) {
        m_thread = std::thread([this, total, full] {
            const int fd = ::accept(m_listen, nullptr, nullptr);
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
    void Join() { m_thread.join(); }

    uint16_t port = 0;
    std::string received;

private:
    int m_listen = -1;
    std::thread m_thread;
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

}  // namespace
