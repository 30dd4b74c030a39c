// The direct path's probing, played against sockets of the test that stand for the server, the
// peer and a stranger: who answers what, which result each side reports, and that audio is taken
// only from the probed peer. The test is the engine's worker: it runs the socket events queued.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/message_encoder.h"
#include "engine/tests/udp_test_socket.h"
#include "engine/udp_socket_connection.h"
#include "testing/support/wait.h"
#include "platform/net/address.h"

namespace {

struct Results : CUDPDirectConnectionCallback {
    void OnDirectPathResult(int type, bool notify) override {
        seen.push_back(std::to_string(type) + (notify ? " told" : " kept"));
    }
    std::vector<std::string> seen;
};

struct Sink : IAudioDataCallback {
    void OnAudioData(int, const uint8_t*, int) override { ++records; }
    int records = 0;
};

class DirectPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        const SockAddrIn serverAddress = server.Address();
        serverRecord = std::make_unique<SockAddrIn>(serverAddress);
        const uint16_t port = UdpSocket().Port();
        ASSERT_TRUE(direct.Prepare(serverRecord.get(), u"bob", port, "127.0.0.1", &results));
        ownPort = port;
        table[1] = 13;
    }
    void TearDown() override { direct.Disconnect(); }

    // Runs queued socket events until the connection reports one of kind `timeout` (a time-out) or
    // has read a datagram; false when nothing came within 5 s.
    bool RunOne() {
        CCommand* command = nullptr;
        if (!velmo::test::WaitUntil([&] { return (command = queue.Pop()) != nullptr; }, 5000, "a socket event"))
            return false;
        bool ok = true;
        if (auto* readable = dynamic_cast<CEventDataReceived*>(command)) ok = readable->connection->OnDataReceived();
        if (auto* failed = dynamic_cast<CEventDataReceivingError*>(command))
            ok = failed->connection->OnReceivingError();
        delete command;
        EXPECT_TRUE(ok);
        return true;
    }

    CCommandQueue queue;
    CMessageEncoder encoder{"123456789012345"};
    CUDPDirectConnection direct{&queue, &encoder};
    Results results;
    Sink sink;
    uint16_t table[18] = {};
    UdpSocket server, peer, stranger;
    std::unique_ptr<SockAddrIn> serverRecord;
    uint16_t ownPort = 0;
};

TEST_F(DirectPathTest, AnsweringSideReportsWhatItsProbeFound) {
    struct Case {
        const char* what;
        std::vector<std::pair<bool, std::string>> replies;  // from the peer (true) or a stranger
        int state;
        std::vector<std::string> results;
    };
    const Case cases[] = {
        {"named answer", {{true, "ELalice"}}, CUDPDirectConnection::STATE_UP_OWN, {"1 told"}},
        {"bare answer, then nothing", {{true, "EL"}}, CUDPDirectConnection::STATE_PROBING, {"3 told"}},
        {"public answer only", {{true, "EP"}}, CUDPDirectConnection::STATE_UP_PUBLIC, {"2 told"}},
        {"a stranger answers", {{false, "ELalice"}}, CUDPDirectConnection::STATE_PROBING, {"3 told"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        results.seen.clear();
        ASSERT_TRUE(direct.StartAsAnswerer(&sink, table, u"alice", htonl(INADDR_LOOPBACK), htons(peer.Port())));
        EXPECT_EQ(server.Receive(), "PT");
        EXPECT_EQ(peer.Receive(), "PLalice");
        for (const auto& [fromPeer, bytes] : c.replies) {
            (fromPeer ? peer : stranger).SendTo(ownPort, bytes);
            ASSERT_TRUE(RunOne());
        }
        // Without a named answer the probe window ends in a time-out.
        if (c.results[0] != "1 told") {
            ASSERT_TRUE(RunOne());
        }
        EXPECT_EQ(direct.GetState(), c.state);
        EXPECT_EQ(results.seen, c.results);
        direct.Reset();
    }
}

TEST_F(DirectPathTest, CallingSideAnswersItsFirstProberAndTakesAudioOnlyFromIt) {
    ASSERT_TRUE(direct.StartAsCaller(&sink, table, u"alice"));
    EXPECT_EQ(server.Receive(), "PT");
    // The answerer comes later than the first window: the caller keeps listening, reporting nothing.
    ASSERT_TRUE(RunOne());
    EXPECT_TRUE(results.seen.empty());
    // A probe naming this user with more after it is answered with the user id alone.
    peer.SendTo(ownPort, "PLbob-and-more");
    ASSERT_TRUE(RunOne());
    EXPECT_EQ(peer.Receive(), "ELbob");
    // A second prober does not take the peer's place.
    stranger.SendTo(ownPort, "PLbob");
    ASSERT_TRUE(RunOne());
    // The server says the answerer reached us: audio now flows, from the peer only.
    direct.OnPeerPathResult(1);
    ASSERT_EQ(direct.GetState(), CUDPDirectConnection::STATE_UP_OWN);
    std::string record("A\x81\x00\x00\x00\x00\x04", 7);
    record.append(12, '\x5a');
    stranger.SendTo(ownPort, record);
    peer.SendTo(ownPort, record);
    ASSERT_TRUE(RunOne());
    if (sink.records == 0) {
        ASSERT_TRUE(RunOne());
    }
    EXPECT_EQ(sink.records, 1);
    EXPECT_EQ(direct.GetDropped(), 2u);  // the stranger's probe and its record
    // Voice goes to the peer's own address.
    ASSERT_TRUE(direct.SendToPeer("voice", 5));
    EXPECT_EQ(peer.Receive(), "voice");
}

TEST_F(DirectPathTest, ServerMessagesOutsideTheirStateDoNothing) {
    // "VP" and "VD" with no call under way, and "VP" with a null address during one.
    direct.OnPeerAddress(htonl(INADDR_LOOPBACK), peer.Port());
    direct.OnPeerPathResult(1);
    EXPECT_EQ(direct.GetState(), CUDPDirectConnection::STATE_READY);
    EXPECT_FALSE(direct.SendToPeer("voice", 5));
    ASSERT_TRUE(direct.StartAsCaller(&sink, table, u"alice"));
    direct.OnPeerAddress(0, 0);
    EXPECT_EQ(direct.GetState(), CUDPDirectConnection::STATE_PROBING);
    // A public address probes it ("PP"); its port comes little-endian.
    direct.OnPeerAddress(htonl(INADDR_LOOPBACK), peer.Port());
    EXPECT_EQ(direct.GetState(), CUDPDirectConnection::STATE_PROBING_PUBLIC);
    EXPECT_EQ(peer.Receive(), "PP");
}

}  // namespace
