// Sign-in at the loopback service and the end of a session, through IMessagingEngine only.
#include <thread>

#include "engine/tests/peer_process.h"
#include "engine/tcp_socket_connection.h"
#include "engine/tests/session_fixture.h"
#include "platform/base/log.h"
#include "testing/service/features.h"

using engine_test::RecordingCallback;
using engine_test::SessionClient;
using engine_test::SessionTest;
using velmo::service::Fault;
using velmo::test::WaitUntil;

TEST_F(SessionTest, RegisteredAccountSignsInAndSendsTheLoginSequenceInOrder) {
    auto client = StartClient();
    client->engine->Register(1, u"carol", u"Carol", u"pass3", u"");
    ASSERT_TRUE(client->WaitFor("RegistrationSucceeded Carol"));
    client->engine->Connect(u"carol", u"Carol", u"pass3");
    ASSERT_TRUE(client->WaitFor("LoggedIn"));

    const auto calls = client->callback.Calls();
    const auto keepAlive = std::find(calls.begin(), calls.end(), "KeepAlive 900000");
    const auto loggedIn = std::find(calls.begin(), calls.end(), "LoggedIn");
    ASSERT_NE(keepAlive, calls.end());
    EXPECT_LT(keepAlive, loggedIn);  // the interval comes first

    // The login sequence, then the rest of the ping burst: one ping per answer, six in all.
    ASSERT_TRUE(WaitUntil([&] { return service.MessagesFrom("carol").size() >= 12; }));
    const std::vector<std::string> expected = {"Q", "F", "cD", "J", "w", "mT:UD", "ZS:s", "J", "J", "J", "J", "J"};
    EXPECT_EQ(service.MessagesFrom("carol"), expected);
    ExpectNothingMoreFrom(*client, "carol");
    // The debug log follows the session's decisions and never holds the password.
    const std::string log = plat::log::Recent();
    EXPECT_NE(log.find("engine: handshake done"), std::string::npos) << log;
    EXPECT_EQ(log.find("pass3"), std::string::npos) << log;

    Stop(*client);
    EXPECT_EQ(client->CountOf("ConnectionLost"), 0u);
}

TEST_F(SessionTest, StatisticsFollowTheSessionEvents) {
    auto client = StartClient();
    client->engine->Register(1, u"dave", u"Dave", u"pass4", u"");
    ASSERT_TRUE(client->WaitFor("RegistrationSucceeded Dave"));
    client->engine->Connect(u"dave", u"Dave", u"pass4");
    ASSERT_TRUE(client->WaitFor("LoggedIn"));
    ASSERT_TRUE(WaitUntil([&] { return service.StatisticsQueries().size() >= 4; }));
    const auto queries = service.StatisticsQueries();
    const std::vector<std::string> ids = {"EventId=70&", "EventId=71&", "EventId=73&", "EventId=AfterLogin_"};
    ASSERT_EQ(queries.size(), ids.size());
    for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(queries[i].rfind(ids[i], 0), 0u) << queries[i];
    Stop(*client);
}

TEST_F(SessionTest, RefusedCredentialsStopTheEngineWithoutRetrying) {
    struct Case {
        const char* name;
        Fault fault;
        const char16_t* password;
    };
    const Case cases[] = {
        {"refused handshake", Fault::RefuseHandshake, u"secret1"},
        {"wrong password", Fault::None, u"wrong"},
        {"server proof that does not match", Fault::WrongProof, u"secret1"},
        {"stale final counter", Fault::StaleCounter, u"secret1"},
    };
    velmo::test::ManualClockScope clock;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service.SetFault(c.fault);
        const size_t lookupsBefore = Lookups();
        const int sessionsBefore = service.SessionsAccepted();
        auto client = StartClient();
        client->engine->Connect(u"alice", u"Alice", c.password);
        ASSERT_TRUE(client->WaitFor("AuthenticationFailed"));
        // A reconnect loop would show once its retry time has passed.
        ASSERT_TRUE(Settle());
        plat::AdvanceClock(600000);
        ASSERT_TRUE(Settle());
        EXPECT_EQ(client->CountOf("EngineError -11"), 1u);
        EXPECT_EQ(client->CountOf("ConnectionLost"), 0u);
        EXPECT_EQ(client->CountOf("LoggedIn"), 0u);
        EXPECT_EQ(Lookups(), lookupsBefore + 1);
        EXPECT_EQ(service.SessionsAccepted(), sessionsBefore + 1);

        // New credentials are taken at the next Connect.
        service.SetFault(Fault::None);
        client->engine->Connect(u"alice", u"Alice", u"secret1");
        EXPECT_TRUE(client->WaitFor("LoggedIn"));
        Stop(*client);
    }
}

TEST_F(SessionTest, BrokenSessionsReconnect) {
    struct Case {
        const char* name;
        Fault fault;
    };
    const Case cases[] = {
        {"closed after the hello", Fault::CloseAfterHello},
        {"unknown message after the handshake", Fault::Garbage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service.SetFault(c.fault);
        auto client = StartClient();
        client->engine->Connect(u"alice", u"Alice", u"secret1");
        ASSERT_TRUE(client->WaitFor("ConnectionLost"));
        ASSERT_TRUE(WaitUntil([&] { return Lookups() >= 2; }));  // the next attempt follows
        service.SetFault(Fault::None);
        EXPECT_TRUE(client->WaitFor("LoggedIn"));
        EXPECT_EQ(client->CountOf("AuthenticationFailed"), 0u);
        Stop(*client);
    }
}

TEST_F(SessionTest, TwoClientsOnOneHostSeeEachOther) {
    auto alice = StartClient();
    alice->engine->Connect(u"alice", u"Alice", u"secret1");
    ASSERT_TRUE(alice->WaitFor("LoggedIn"));
    // The second client, on the same host, cannot have the media ports of the first: it signs in
    // all the same.
    engine_test::PeerProcess bob({service.BaseUrl(), "bob", "Bob", "secret2"});
    ASSERT_TRUE(bob.IsRunning());
    ASSERT_TRUE(bob.WaitForLine("LoggedIn"));

    EXPECT_TRUE(alice->WaitFor("ContactStatus Bob|bob|1|1|1|0"));
    EXPECT_TRUE(bob.WaitForLine("ContactStatus Alice|alice|1|1|1|0"));

    alice->engine->Disconnect();
    EXPECT_TRUE(bob.WaitForLine("ContactStatus Alice|alice|1|1|6|0"));
    EXPECT_EQ(bob.Finish(), 0);
    Stop(*alice);
}

// The client reads what is queued in large pieces and cuts messages out of them: thousands of
// short messages of varied length in one write, far more than one read takes, so that headers and
// bodies fall across the pieces' edges, each reach the callback whole and in order.
TEST_F(SessionTest, ThousandsOfMessagesInOneWriteArriveWholeAndInOrder) {
    auto client = StartClient();
    client->engine->Connect(u"alice", u"Alice", u"secret1");
    ASSERT_TRUE(client->WaitFor("LoggedIn"));
    constexpr int kMessages = 5000;
    velmo::service::Bytes stream;
    std::vector<std::string> expected;
    for (int i = 0; i < kMessages; ++i) {
        const std::string id = "p" + std::to_string(i);
        const std::string name = "N" + std::string(static_cast<size_t>(i % 61), 'x') + id;
        const std::string line = "US\x01" + id + (i % 2 ? " ONLINE" : " AWAY") + " WIFI " + name;
        stream.push_back('T');
        stream.push_back(static_cast<uint8_t>(line.size()));
        stream.insert(stream.end(), line.begin(), line.end());
        expected.push_back("ContactStatus " + name + "|" + id + "|1|1|" + (i % 2 ? "1" : "4") + "|0");
    }
    ASSERT_GT(stream.size(), 3u * CTCPSocketConnection::kReadSize);
    service.GetFeatures().SendRaw("alice", stream);
    service.GetFeatures().SendTextNotice("alice", "list", "sent");  // after the list, in the same stream
    ASSERT_TRUE(client->WaitFor("TextNotice list|sent"));
    std::vector<std::string> seen;
    for (const std::string& call : client->callback.Calls())
        if (call.rfind("ContactStatus N", 0) == 0 || call.rfind("TextNotice", 0) == 0) seen.push_back(call);
    expected.push_back("TextNotice list|sent");
    EXPECT_EQ(seen, expected);
    Stop(*client);
}

TEST_F(SessionTest, CancelAllEndsTheSessionAndNothingFollows) {
    velmo::test::ManualClockScope clock;
    auto client = StartClient();
    client->engine->Connect(u"alice", u"Alice", u"secret1");
    ASSERT_TRUE(client->WaitFor("LoggedIn"));
    client->engine->CancelAll();
    ASSERT_TRUE(client->WaitFor("CancelAllCompleted"));
    EXPECT_TRUE(WaitUntil([&] { return service.SignedIn().empty(); }));
    // No retry follows, however long the engine is left alone.
    ASSERT_TRUE(Settle());
    plat::AdvanceClock(600000);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(client->CountOf("ConnectionLost"), 0u);
    EXPECT_EQ(Lookups(), 1u);
    Stop(*client);
}

TEST_F(SessionTest, ShutdownWithALiveSessionJoinsEveryThreadAndCallsNothingAfter) {
    for (bool explicitShutdown : {true, false}) {
        SCOPED_TRACE(explicitShutdown ? "Shutdown, then delete" : "delete alone");
        const size_t threads = plat::PlatformThreadCount();
        auto client = StartClient();
        client->engine->Connect(u"alice", u"Alice", u"secret1");
        ASSERT_TRUE(client->WaitFor("LoggedIn"));
        client->engine->SetInactivity(true);  // queued work may be left unrun
        if (explicitShutdown) client->engine->Shutdown();
        client->engine.reset();
        // Every thread of the engine has ended: nothing is left that could call.
        EXPECT_EQ(plat::PlatformThreadCount(), threads) << plat::DescribeWaits();
        EXPECT_TRUE(WaitUntil([&] { return service.SignedIn().empty(); }));
    }
}

TEST_F(SessionTest, FailedInitializeLeavesNothingRunning) {
    MessagingEngineParams params = Params();
    params.statisticsUrl = "not a url";
    const size_t threads = plat::PlatformThreadCount();
    RecordingCallback callback;
    std::unique_ptr<IMessagingEngine> engine(NewMessagingEngine(&callback));
    EXPECT_NE(engine->Initialize(params), 0);
    engine->Connect(u"alice", u"Alice", u"secret1");  // the caller should not, but may
    engine.reset();
    EXPECT_EQ(plat::PlatformThreadCount(), threads) << plat::DescribeWaits();
    EXPECT_EQ(service.SessionsAccepted(), 0);
    EXPECT_TRUE(service.DatabaseRequests().empty());
}

TEST_F(SessionTest, InactivityAndConnectionTypeReachTheServer) {
    auto client = StartClient();
    client->engine->Connect(u"alice", u"Alice", u"secret1");
    ASSERT_TRUE(client->WaitFor("LoggedIn"));
    ASSERT_TRUE(WaitUntil([&] { return service.MessagesFrom("alice").size() >= 12; }));
    client->engine->SetInactivity(true);
    client->engine->SetInactivity(true);  // no change: nothing sent
    client->engine->SetConnectionType(4);
    client->engine->SetConnectionType(4);  // the same type: nothing sent
    client->engine->SetInactivity(false);
    ASSERT_TRUE(WaitUntil([&] { return service.MessagesFrom("alice").size() >= 15; }));
    const auto messages = service.MessagesFrom("alice");
    EXPECT_EQ(std::vector<std::string>(messages.begin() + 12, messages.end()),
              (std::vector<std::string>{"F", "Q", "F"}));
    ExpectNothingMoreFrom(*client, "alice");
    Stop(*client);
}
