// Keep-alive, reconnection back-off and the adaptation of the keep-alive interval, under the manual
// clock so that minutes pass at once.
#include "engine/tests/session_fixture.h"
#include "platform/base/event.h"

using engine_test::SessionClient;
using engine_test::SessionTest;
using velmo::service::Fault;
using velmo::test::ManualClockScope;
using velmo::test::WaitUntil;

namespace {

const char16_t kKeepAliveEvent[] = u"\\\\.\\Notifications\\NamedEvents\\KeepAlive";

size_t CountIn(const std::vector<std::string>& list, const std::string& item) {
    return static_cast<size_t>(std::count(list.begin(), list.end(), item));
}

class KeepAliveTest : public SessionTest {
protected:
    void SignIn(SessionClient& client, size_t times = 1) {
        client.engine->Connect(u"alice", u"Alice", u"secret1");
        ASSERT_TRUE(client.WaitFor("LoggedIn", times));
        ASSERT_TRUE(Settle());
    }

    // Moves the clock by ms once the engine sleeps, so that each timer counts from where the
    // engine armed it, then lets the engine do what the advance made due.
    void Advance(uint64_t ms) {
        ASSERT_TRUE(Settle());
        plat::AdvanceClock(ms);
        ASSERT_TRUE(Settle());
    }

    size_t KeepAlivesFrom(const std::string& user) const { return CountIn(service.MessagesFrom(user), "W"); }

    // The session is cut after `lengthMs`; the engine reconnects after its first quick retry.
    void CutSessionAfter(SessionClient& client, uint64_t lengthMs) {
        const size_t lost = client.CountOf("ConnectionLost");
        const size_t logins = client.CountOf("LoggedIn");
        Advance(lengthMs);
        service.DropSessions();
        ASSERT_TRUE(client.WaitFor("ConnectionLost", lost + 1));
        Advance(100);
        ASSERT_TRUE(client.WaitFor("LoggedIn", logins + 1));
        ASSERT_TRUE(Settle());
    }

    std::string LastInterval(SessionClient& client) {
        std::string last;
        for (const std::string& call : client.callback.Calls())
            if (call.rfind("KeepAlive ", 0) == 0) last = call;
        return last;
    }
};

}  // namespace

TEST_F(KeepAliveTest, KeepAliveAnsweredThenUnansweredLeadsToOneReconnect) {
    ManualClockScope clock;
    auto client = StartClient();
    SignIn(*client);
    ASSERT_TRUE(WaitUntil([&] { return service.MessagesFrom("alice").size() >= 12; }));
    const uint64_t signedIn = plat::NowMs();

    // One step short, the keep-alive's wait still runs to its end.
    Advance(900000 - 1);
    EXPECT_TRUE(plat::AwaitDeadline(signedIn + 900000));
    EXPECT_EQ(KeepAlivesFrom("alice"), 0u);
    Advance(1);
    ASSERT_TRUE(WaitUntil([&] { return KeepAlivesFrom("alice") == 1; }));
    ASSERT_TRUE(client->WaitFor("KeepAlive 900000", 2));  // "WDR" re-arms with the interval

    // The system's wake event fires the waiting timer early.
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(plat::SetNamedEvent(kKeepAliveEvent));
    ASSERT_TRUE(WaitUntil([&] { return KeepAlivesFrom("alice") == 2; }));
    ASSERT_TRUE(client->WaitFor("KeepAlive 900000", 3));

    service.SetFault(Fault::DropKeepAlive);
    Advance(900000);
    ASSERT_TRUE(WaitUntil([&] { return KeepAlivesFrom("alice") == 3; }));
    Advance(60000 - 1);
    EXPECT_EQ(client->CountOf("ConnectionLost"), 0u);
    Advance(1);
    ASSERT_TRUE(client->WaitFor("ConnectionLost"));
    EXPECT_EQ(Lookups(), 1u);
    Advance(100);
    ASSERT_TRUE(client->WaitFor("LoggedIn", 2));
    EXPECT_EQ(client->CountOf("ConnectionLost"), 1u);
    EXPECT_EQ(Lookups(), 2u);
    Stop(*client);
}

TEST_F(KeepAliveTest, SilentServerIsLeftAfterFiveSeconds) {
    ManualClockScope clock;
    service.SetFault(Fault::Silent);
    auto client = StartClient();
    client->engine->Connect(u"alice", u"Alice", u"secret1");
    ASSERT_TRUE(WaitUntil([&] { return service.SessionsAccepted() == 1; }));
    Advance(5000 - 1);
    EXPECT_EQ(client->CountOf("ConnectionLost"), 0u);
    Advance(1);
    EXPECT_TRUE(client->WaitFor("ConnectionLost"));
    Stop(*client);
}

TEST_F(KeepAliveTest, RetriesBackOffWhileTheServerRefusesConnections) {
    ManualClockScope clock;
    service.SetAcceptSessions(false);
    auto client = StartClient();
    client->engine->Connect(u"alice", u"Alice", u"secret1");
    ASSERT_TRUE(client->WaitFor("ConnectionLost", 1));
    // Ten quick retries, then 30 s more per attempt up to 120 s.
    const uint64_t delays[] = {100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 30000, 60000, 90000, 120000, 120000};
    size_t attempt = 1;
    for (uint64_t delay : delays) {
        SCOPED_TRACE("attempt " + std::to_string(attempt + 1));
        ASSERT_EQ(Lookups(), attempt);
        Advance(delay - 1);
        EXPECT_EQ(Lookups(), attempt);
        Advance(1);
        ++attempt;
        ASSERT_TRUE(client->WaitFor("ConnectionLost", attempt));
    }
    // A ready session resets the count: the next outage starts with quick retries again.
    service.SetAcceptSessions(true);
    // The retry after 120 s reaches the service again.
    Advance(120000);
    ASSERT_TRUE(client->WaitFor("LoggedIn"));
    ASSERT_TRUE(Settle());
    const size_t lookups = Lookups();
    service.DropSessions();
    ASSERT_TRUE(client->WaitFor("ConnectionLost", attempt + 1));
    Advance(100);
    EXPECT_TRUE(WaitUntil([&] { return Lookups() == lookups + 1; }));
    Stop(*client);
}

TEST_F(KeepAliveTest, IntervalFollowsSessionsCutAtRegularTimes) {
    ManualClockScope clock;
    auto client = StartClient();
    SignIn(*client);
    CutSessionAfter(*client, 600000);
    EXPECT_EQ(LastInterval(*client), "KeepAlive 900000");
    CutSessionAfter(*client, 600000 + 4000);  // within 5 s of the one before
    EXPECT_EQ(LastInterval(*client), "KeepAlive 480000");
    // A new bearer starts over.
    client->engine->SetConnectionType(4);
    CutSessionAfter(*client, 30000);
    EXPECT_EQ(LastInterval(*client), "KeepAlive 900000");
    Stop(*client);
}

TEST_F(KeepAliveTest, IntervalShortensStepByStepForIrregularSessions) {
    ManualClockScope clock;
    auto client = StartClient();
    SignIn(*client);
    // Each session differs from the one before by more than 5 s; from the fifth on, each lowers
    // the interval by 120 s, down to 120 s.
    const struct {
        uint64_t length;
        const char* interval;
    } steps[] = {
        {10000, "KeepAlive 900000"},  {20000, "KeepAlive 900000"},  {30000, "KeepAlive 900000"},
        {40000, "KeepAlive 900000"},  {50000, "KeepAlive 780000"},  {60000, "KeepAlive 660000"},
        {70000, "KeepAlive 540000"},  {80000, "KeepAlive 420000"},  {90000, "KeepAlive 300000"},
        {100000, "KeepAlive 180000"}, {110000, "KeepAlive 120000"}, {120000, "KeepAlive 120000"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.length);
        CutSessionAfter(*client, step.length);
        EXPECT_EQ(LastInterval(*client), step.interval);
    }
    Stop(*client);
}

TEST_F(KeepAliveTest, EndedSessionIsNotRevivedByEventsQueuedBefore) {
    ManualClockScope clock;
    auto client = StartClient();
    SignIn(*client);
    service.DropSessions();
    ASSERT_TRUE(client->WaitFor("ConnectionLost"));
    // The retry timer fires while the disconnect is on its way: whatever of the new attempt ran
    // before the disconnect, nothing of it may outlive the disconnect.
    Advance(100);
    client->engine->Disconnect();
    ASSERT_TRUE(Settle());
    ASSERT_TRUE(service.WaitHttpSettled());  // a look-up cut short may still have reached it
    EXPECT_TRUE(WaitUntil([&] { return service.SignedIn().empty(); }));
    const size_t lookups = Lookups();
    const size_t logins = client->CountOf("LoggedIn");
    for (int i = 0; i < 5; ++i) Advance(120000);
    EXPECT_TRUE(service.SignedIn().empty());
    EXPECT_EQ(Lookups(), lookups);
    EXPECT_EQ(client->CountOf("LoggedIn"), logins);
    Stop(*client);
}

TEST_F(KeepAliveTest, RegistrationWaitsOnceBothHostsHaveFailed) {
    ManualClockScope clock;
    velmo::test::HttpTestServer database([](const velmo::test::HttpRequest&) {
        velmo::test::HttpReply reply;
        reply.status = 503;
        reply.reason = "Unavailable";
        return reply;
    });
    ASSERT_TRUE(database.Start());
    MessagingEngineParams params = Params();
    params.firstDatabaseUrl = database.Url();
    params.secondDatabaseUrl = database.Url();
    auto client = StartClient(params);
    client->engine->Register(1, u"erin", u"Erin", u"pass5", u"");
    // One try on each host at once, then a pause.
    ASSERT_TRUE(WaitUntil([&] { return database.RequestCount() == 2; }));
    Advance(30000 - 1);
    EXPECT_EQ(database.RequestCount(), 2u);
    Advance(1);
    EXPECT_EQ(database.RequestCount(), 3u);
    EXPECT_EQ(client->CountOf("RegistrationFailed "), 0u);
    Stop(*client);
}
