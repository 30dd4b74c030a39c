// Call signalling between two engines at one loopback service: dial, ring, answer and hang-up from
// either side, a refusal, an unanswered and a busy call, and the guards around the current call.
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

#include "engine/tests/two_clients_fixture.h"
#include "foundation/registry.h"
#include "platform/audio/vendor.h"
#include "platform/base/log.h"
#include "platform/audio/virtual_card.h"
#include "testing/service/features.h"
#include "platform/net/tests/send_faults.h"
#include "voice/audio_device.h"
#include "voice/headset_checker.h"

using velmo::service::Fault;
using velmo::test::WaitUntil;

namespace {

using engine_test::TwoClientsTest;

// The figures of the last packet-delay report the statistics host got, by name; empty when none.
std::map<std::string, std::string> LastPacketDelay(const velmo::service::Service& service, const std::string& user) {
    std::map<std::string, std::string> fields;
    const auto queries = service.StatisticsQueries();
    for (auto it = queries.rbegin(); it != queries.rend(); ++it) {
        if (it->find("PacketDelay&UserId=" + user + "&") == std::string::npos) continue;
        size_t at = it->find('&');
        while (at != std::string::npos) {
            const size_t end = it->find('&', at + 1);
            const std::string field = it->substr(at + 1, end == std::string::npos ? end : end - at - 1);
            const size_t eq = field.find('=');
            if (eq != std::string::npos) fields[field.substr(0, eq)] = field.substr(eq + 1);
            at = end;
        }
        break;
    }
    return fields;
}

size_t PacketDelayReports(const velmo::service::Service& service, const std::string& user = "") {
    size_t n = 0;
    for (const std::string& query : service.StatisticsQueries())
        n += query.find("PacketDelay&UserId=" + user) != std::string::npos;
    return n;
}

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
    // alice signed in again with a callback of the test's own, kept until her engine has gone.
    template <typename Callback>
    Callback& SignInAliceWith() {
        Stop(*alice);
        auto callback = std::make_shared<Callback>();
        Callback& own = *callback;
        ownCallback = callback;
        alice = std::make_unique<engine_test::SessionClient>();
        alice->engine.reset(NewMessagingEngine(&own));
        EXPECT_EQ(alice->engine->Initialize(Params()), 0);
        alice->engine->Connect(u"alice", u"Alice", u"secret1");
        EXPECT_TRUE(WaitUntil([&] { return Count(own, "LoggedIn") == 1; }));
        return own;
    }
    static size_t Count(engine_test::RecordingCallback& callback, const std::string& line) {
        const auto calls = callback.Calls();
        return static_cast<size_t>(std::count(calls.begin(), calls.end(), line));
    }
    std::shared_ptr<void> ownCallback;  // deleted as what it is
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

// An audio device that fails at the call's start: the engine hangs up, the call ends with the
// server's end, and its one report names the call.
TEST_F(CallsTest, AudioFailureHangsUpAndTheCallEndsWithTheServer) {
    struct CardScope {
        ~CardScope() { plat::audio::SetSoundCardFactory(nullptr); }
    } restore;
    auto card = std::make_shared<plat::audio::VirtualSoundCard>(plat::audio::VirtualCardConfig{});
    plat::audio::UseVirtualSoundCard(card);
    card->SetFailOpen(true);
    engine_test::RecordingCallback& watch = SignInAliceWith<engine_test::RecordingCallback>();

    alice->engine->Dial(1, u"bob");
    EXPECT_TRUE(bob->WaitForLine("CallState 1 alice 3"));
    ASSERT_TRUE(WaitUntil([&] { return alice->engine->GetActiveCall() == nullptr; }));
    const auto calls = watch.Calls();
    const auto error = std::find(calls.begin(), calls.end(), "EngineError -10");
    const auto ended = std::find(calls.begin(), calls.end(), "CallState 1 bob 3");
    ASSERT_NE(error, calls.end());
    ASSERT_NE(ended, calls.end());
    EXPECT_LT(error, ended);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "CallState 1 bob 3"), 1);
    // One report from each side, alice's naming the call; each goes out after its call has ended.
    ASSERT_TRUE(WaitUntil([&] { return PacketDelayReports(service) == 2; }));
    ASSERT_TRUE(service.WaitHttpSettled());
    EXPECT_EQ(PacketDelayReports(service), 2u);
    EXPECT_EQ(LastPacketDelay(service, "alice")["sessionId"], "1");
}

// The session breaks under the dial: its send fails while the session still looks sound. The call
// shows and ends at once instead of vanishing, nothing reaches the server or the callee, and the
// engine signs in again by itself.
TEST_F(CallsTest, DialThatCannotBeSentEndsItsCall) {
    // alice's ping burst is over and her engine sleeps: the dial is her next message.
    ASSERT_TRUE(WaitUntil([&] { return Sent("alice", "J") == 6; }));
    ASSERT_TRUE(Settle());
    {
        // The seam reaches this process only: bob's sends go on.
        velmo::test::NextSendFails broken(service.SessionPort());
        broken.Arm();
        alice->engine->Dial(1, u"bob");
        ASSERT_TRUE(alice->WaitFor("CallState 1 bob 3"));
        EXPECT_TRUE(broken.Failed());
        ASSERT_TRUE(alice->WaitFor("LoggedIn", 2));
        ASSERT_TRUE(WaitUntil([&] { return Sent("alice", "J") == 12; }));  // the new session's burst too
        ASSERT_TRUE(Settle());
    }
    const auto calls = alice->callback.Calls();
    const auto dialling = std::find(calls.begin(), calls.end(), "CallState 1 bob 1");
    EXPECT_LT(dialling, std::find(calls.begin(), calls.end(), "CallState 1 bob 3")) << ::testing::PrintToString(calls);
    EXPECT_EQ(alice->CountOf("ConnectionLost"), 1u);
    EXPECT_EQ(alice->CountOf("EngineError -2"), 0u) << "the dial was tried, not refused as offline";
    EXPECT_EQ(alice->engine->GetActiveCall(), nullptr);
    EXPECT_EQ(Sent("alice", "ZS:D"), 0u);
    // The next dial goes through on the new session.
    Connect(2);
    alice->engine->Hangup();
    ASSERT_TRUE(bob->WaitForLine("CallState 2 alice 3"));
    EXPECT_EQ(bob->Count("CallState 1 alice 0"), 0u);
    EXPECT_EQ(alice->CountOf("CallState 1 bob 3"), 1u);
}

TEST_F(CallsTest, EmptyNumberIsNotDialled) {
    alice->engine->Dial(1, u"");
    EXPECT_TRUE(alice->WaitFor("EngineError -1"));
    EXPECT_EQ(alice->engine->GetActiveCall(), nullptr);
    EXPECT_EQ(Sent("alice", "ZS:D"), 0u);
    EXPECT_EQ(alice->CountOf("CallState 1  1"), 0u);
}

}  // namespace

// A hands-free set that connects during a call takes it at once: the device knows it is in a call.
TEST_F(CallsTest, HandsFreeSetThatConnectsDuringACallTakesIt) {
    plat::audio::sim::Reset();
    Stop(*alice);
    MessagingEngineParams params = Params();
    alice = StartClient(params);
    alice->engine->EnableOutputDevice(OUTPUT_BLUETOOTH, true);
    alice->engine->Connect(u"alice", u"Alice", u"secret1");
    ASSERT_TRUE(alice->WaitFor("LoggedIn"));
    Connect();
    const auto calls = plat::audio::sim::Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "BAG0:1"), 0);

    CRegistryKey hardware;
    ASSERT_TRUE(hardware.Create(HKEY_LOCAL_MACHINE, kHardwareKey));
    ASSERT_TRUE(hardware.SetDWORD(u"Bluetooth", 0x11));
    EXPECT_TRUE(alice->WaitFor("AudioDevice 8 1"));
    EXPECT_EQ(alice->engine->GetCurrentOutputDevice(), OUTPUT_BLUETOOTH);
    ASSERT_TRUE(WaitUntil([] {
        const auto now = plat::audio::sim::Calls();
        return std::count(now.begin(), now.end(), "BAG0:1") == 1;
    }));
    // It goes again: the call is back on the loudspeaker.
    ASSERT_TRUE(hardware.SetDWORD(u"Bluetooth", 0));
    EXPECT_TRUE(alice->WaitFor("AudioDevice 1 0"));
    alice->engine->Hangup();
    EXPECT_TRUE(alice->WaitFor("CallState 1 bob 3"));
    EXPECT_TRUE(bob->WaitForLine("CallState 1 alice 3"));
    plat::audio::sim::Reset();
}

// On a Motorola phone the wave driver is told while a call is set up, and again once it is connected.
class CallSetupModeTest : public TwoClientsTest {};

TEST_F(CallSetupModeTest, MotorolaDeviceIsToldWhileTheCallIsSetUp) {
    plat::audio::sim::Reset();
    MessagingEngineParams params = Params();
    params.quirks = QUIRK_MOTOROLA;
    alice = StartClient(params);
    alice->engine->Connect(u"alice", u"Alice", u"secret1");
    ASSERT_TRUE(alice->WaitFor("LoggedIn"));
    SignInBob();
    const std::string settingUp = "WAV1:0x1D000C(0,1026,0,1,0)", connected = "WAV1:0x1D000C(0,1026,0,0,0)";
    const auto position = [](const std::vector<std::string>& calls, const std::string& call) {
        return std::find(calls.begin(), calls.end(), call) - calls.begin();
    };
    // The callee's side: set up at "CS" 3 (after the answer), connected at "CS" 4.
    bob->Send("dial 1 alice");
    ASSERT_TRUE(alice->WaitFor("CallState 1 bob 0"));
    alice->engine->Answer();
    ASSERT_TRUE(alice->WaitFor("CallState 1 bob 2"));
    std::vector<std::string> calls;
    ASSERT_TRUE(WaitUntil([&] {
        calls = plat::audio::sim::Calls();
        return position(calls, connected) < long(calls.size());
    })) << ::testing::PrintToString(calls);
    EXPECT_LT(position(calls, settingUp), position(calls, connected)) << ::testing::PrintToString(calls);
    bob->Send("hangup");
    EXPECT_TRUE(alice->WaitFor("CallState 1 bob 3"));
    plat::audio::sim::Reset();
}

// Under the manual clock: the ping burst that a dial cuts short, the keep-alives every 11 s during
// the call and the normal interval after it, and the call's packet-delay report.
class CallTimingTest : public TwoClientsTest {
protected:
    void Advance(uint64_t ms) {
        ASSERT_TRUE(Settle());
        plat::AdvanceClock(ms);
        ASSERT_TRUE(Settle());
    }
};

TEST_F(CallTimingTest, DialEndsThePingBurstAndKeepAlivesGoEveryElevenSecondsInACall) {
    SignInBob();  // real time in its own process; its pings are answered before the hold
    ASSERT_TRUE(WaitUntil([&] { return Sent("bob", "J") == 6; }));
    velmo::test::ManualClockScope clock;
    service.SetFault(Fault::HoldPings);
    SignInAlice();
    // Two answers of 10 and 20 ms; the third ping waits.
    ASSERT_TRUE(WaitUntil([&] { return Sent("alice", "J") == 1; }));
    Advance(10);
    ASSERT_TRUE(service.ReleasePing("alice"));
    ASSERT_TRUE(WaitUntil([&] { return Sent("alice", "J") == 2; }));
    Advance(20);
    ASSERT_TRUE(service.ReleasePing("alice"));
    ASSERT_TRUE(WaitUntil([&] { return Sent("alice", "J") == 3; }));

    // The dial carries the burst on to six (30 + 30 / 3 x 3 = 60); the answer of 40 ms closes it.
    alice->engine->Dial(1, u"bob");
    ASSERT_TRUE(bob->WaitForLine("CallState 1 alice 0"));
    // The answer is timed when alice reads it: the clock stays until she has.
    const auto answers = [] {
        const std::string log = plat::log::Recent(), line = "ping answered in 40 ms";
        size_t count = 0;
        for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++count;
        return count;
    };
    const size_t answered = answers();
    Advance(40);
    ASSERT_TRUE(service.ReleasePing("alice"));
    ASSERT_TRUE(WaitUntil([&] { return answers() > answered; }));

    // Keep-alives every 11 s while the call is on.
    const size_t before = Sent("alice", "W");
    Advance(11000 - 40 - 1);
    EXPECT_EQ(Sent("alice", "W"), before);
    Advance(1);
    ASSERT_TRUE(WaitUntil([&] { return Sent("alice", "W") == before + 1; }));
    ASSERT_TRUE(alice->WaitFor("KeepAlive 11000"));
    Advance(11000);
    ASSERT_TRUE(WaitUntil([&] { return Sent("alice", "W") == before + 2; }));

    alice->engine->Hangup();
    ASSERT_TRUE(alice->WaitFor("CallState 1 bob 3"));
    ASSERT_TRUE(bob->WaitForLine("CallState 1 alice 3"));
    // (60 + 40) / 6, the longest and the shortest answer; nothing was played.
    ASSERT_TRUE(WaitUntil([&] { return PacketDelayReports(service, "alice") == 1; }));
    const auto report = LastPacketDelay(service, "alice");
    EXPECT_EQ(report.at("sessionId"), "1");
    EXPECT_EQ(report.at("averageOfTrips"), "16");
    EXPECT_EQ(report.at("MaxTrip"), "40");
    EXPECT_EQ(report.at("MinTrip"), "10");
    EXPECT_EQ(report.at("NofSamples"), "0");
    EXPECT_EQ(report.at("NOFDrops"), "0");

    // After the call the next answer brings the normal interval back.
    Advance(11000);
    ASSERT_TRUE(WaitUntil([&] { return Sent("alice", "W") == before + 3; }));
    ASSERT_TRUE(alice->WaitFor("KeepAlive 900000", 2));
    // The burst ended with the dial: no fourth ping.
    ExpectNothingMoreFrom(*alice, "alice");
    EXPECT_EQ(Sent("alice", "J"), 3u);
}
