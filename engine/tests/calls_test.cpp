// Call signalling between two engines at one loopback service: dial, ring, answer and hang-up from
// either side, a refusal, an unanswered and a busy call, and the guards around the current call.
#include "engine/tests/two_clients_fixture.h"
#include "testing/service/features.h"

using velmo::test::WaitUntil;

namespace {

using engine_test::TwoClientsTest;

class CallsTest : public TwoClientsTest {
protected:
    void SetUp() override {
        TwoClientsTest::SetUp();
        SignInAlice();
        SignInBob();
    }
    // alice calls bob and bob answers: both connected. The peer keeps every line it reported, so
    // each call of a test takes a call type of its own.
    void Connect(int type = 1) {
        const std::string t = std::to_string(type);
        alice->engine->Dial(type, u"bob");
        ASSERT_TRUE(alice->WaitFor("CallState " + t + " bob 1"));
        ASSERT_TRUE(bob->WaitForLine("CallState " + t + " alice 0"));
        bob->Send("answer");
        ASSERT_TRUE(alice->WaitFor("CallState " + t + " bob 2"));
        ASSERT_TRUE(bob->WaitForLine("CallState " + t + " alice 2"));
    }
};

TEST_F(CallsTest, ConnectedCallEndsWhenEitherSideHangsUp) {
    for (bool callerHangsUp : {true, false}) {
        SCOPED_TRACE(callerHangsUp ? "caller hangs up" : "callee hangs up");
        const size_t round = callerHangsUp ? 1 : 2;
        const std::string t = std::to_string(round);
        Connect(static_cast<int>(round));
        // In a call both told the server so: 'K' 1 from each.
        ASSERT_TRUE(
            WaitUntil([&] { return Sent("alice", "K") == 2 * round - 1 && Sent("bob", "K") == 2 * round - 1; }));
        if (callerHangsUp) {
            alice->engine->Hangup();
        } else {
            bob->Send("hangup");
        }
        EXPECT_TRUE(alice->WaitFor("CallState " + t + " bob 3"));
        EXPECT_TRUE(bob->WaitForLine("CallState " + t + " alice 3"));
        // The call's end is told too ('K' 0), and the next call can start.
        EXPECT_TRUE(WaitUntil([&] { return Sent("alice", "K") == 2 * round && Sent("bob", "K") == 2 * round; }));
        EXPECT_EQ(alice->engine->GetActiveCall(), nullptr);
    }
    EXPECT_EQ(Sent("alice", "ZS:D"), 2u);
    EXPECT_EQ(Sent("bob", "O"), 2u);
    EXPECT_EQ(alice->CountOf("ConnectionLost"), 0u);
}

TEST_F(CallsTest, RefusedUnansweredAndUnreachableCallsEnd) {
    // Refused: bob hangs up while it rings.
    alice->engine->Dial(1, u"bob");
    ASSERT_TRUE(bob->WaitForLine("CallState 1 alice 0"));
    bob->Send("hangup");
    EXPECT_TRUE(alice->WaitFor("CallState 1 bob 3"));
    EXPECT_TRUE(bob->WaitForLine("CallState 1 alice 3"));

    // Unanswered: alice gives up while it rings (a call type of its own, as the peer keeps its lines).
    alice->engine->Dial(2, u"bob");
    ASSERT_TRUE(bob->WaitForLine("CallState 2 alice 0"));
    alice->engine->Hangup();
    EXPECT_TRUE(alice->WaitFor("CallState 2 bob 3"));
    EXPECT_TRUE(bob->WaitForLine("CallState 2 alice 3"));

    // Nobody signed in under that number: the dial ends at once.
    alice->engine->Dial(1, u"nobody");
    EXPECT_TRUE(alice->WaitFor("CallState 1 nobody 3"));
    EXPECT_EQ(alice->CountOf("CallState 1 bob 2"), 0u);
    EXPECT_EQ(Sent("bob", "O"), 0u);
}

TEST_F(CallsTest, BusyCalleeAndSecondRingOrDialLeaveTheCurrentCall) {
    alice->engine->Register(1, u"carol", u"Carol", u"secret3", u"");
    ASSERT_TRUE(alice->WaitFor("RegistrationSucceeded Carol"));
    engine_test::PeerProcess carol({service.BaseUrl(), "carol", "Carol", "secret3"});
    ASSERT_TRUE(carol.WaitForLine("LoggedIn"));
    Connect();

    // carol finds bob busy: her dial ends, bob hears no ring.
    carol.Send("dial 1 bob");
    EXPECT_TRUE(carol.WaitForLine("CallState 1 bob 3"));
    // A second dial and a stray ring at alice change nothing.
    alice->engine->Dial(1, u"carol");
    velmo::service::Bytes ring{'T', 18, 'R', 'i', 'n', 'g', 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 'c', 'a', 'r', 'o'};
    service.GetFeatures().SendRaw("alice", ring);
    alice->engine->SetPrivacyValue(1);  // a later marker: the worker handled both before its answer
    ASSERT_TRUE(alice->WaitFor("Privacy 0 1"));
    auto call = alice->engine->GetActiveCall();
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->peer, u"bob");
    EXPECT_EQ(call->state, CALL_CONNECTED);
    EXPECT_EQ(Sent("alice", "ZS:D"), 1u);
    EXPECT_EQ(alice->CountOf("CallState 1 caro 0"), 0u);

    // The call's end still ends the call it belongs to.
    bob->Send("hangup");
    EXPECT_TRUE(alice->WaitFor("CallState 1 bob 3"));
    // The ended call is told while its record is still current; the record goes right after.
    EXPECT_TRUE(WaitUntil([&] { return alice->engine->GetActiveCall() == nullptr; }));
    EXPECT_EQ(carol.Finish(), 0);
}

TEST_F(CallsTest, LostSessionEndsTheCallAndADialOfflineFailsAtOnce) {
    Connect();
    service.SetAcceptSessions(false);
    service.DropSessions();
    EXPECT_TRUE(alice->WaitFor("CallState 1 bob 3"));
    EXPECT_TRUE(bob->WaitForLine("CallState 1 alice 3"));
    EXPECT_TRUE(WaitUntil([&] { return alice->engine->GetActiveCall() == nullptr; }));

    // Offline: an error the module can show, and no call record.
    alice->engine->Dial(1, u"bob");
    EXPECT_TRUE(alice->WaitFor("EngineError -2"));
    EXPECT_EQ(alice->CountOf("CallState 1 bob 1"), 1u);
    EXPECT_EQ(alice->engine->GetActiveCall(), nullptr);
    service.SetAcceptSessions(true);
}

TEST_F(CallsTest, EmptyNumberIsNotDialled) {
    alice->engine->Dial(1, u"");
    EXPECT_TRUE(alice->WaitFor("EngineError -1"));
    EXPECT_EQ(alice->engine->GetActiveCall(), nullptr);
    EXPECT_EQ(Sent("alice", "ZS:D"), 0u);
    EXPECT_EQ(alice->CountOf("CallState 1  1"), 0u);
}

}  // namespace
