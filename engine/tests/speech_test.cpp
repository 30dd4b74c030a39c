// Speech end to end: alice (this process, a virtual sound card whose microphone speaks) calls bob
// (a process of its own, a virtual card with a silent microphone whose loudspeaker is written to a
// file) through the loopback service, over each of the three media paths. What bob plays is
// compared with the decode of the records alice sent, frame by frame and sample for sample, where
// the service saw them; over the direct path it sees nothing, and the speech envelope is compared.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "engine/tests/two_clients_fixture.h"
#include "engine/tests/udp_test_socket.h"
#include "platform/audio/virtual_card.h"
#include "platform/audio/wav_file.h"
#include "testing/service/features.h"
#include "voice/amr_codec.h"
#include "voice/audio_device.h"
#include "voice/tests/signals.h"

using velmo::test::WaitUntil;

namespace {

using Samples = std::vector<int16_t>;
constexpr size_t kFrame = 160;

uint16_t FreePort() { return UdpSocket().Port(); }

// A well-formed record of one loud AMR 4.75 frame: played if it were taken.
std::string LoudRecord() {
    std::string record("A\x81\x00\x00\x00\x00\x04", 7);
    record += std::string(12, '\x5a');
    return record;
}

// The decoder's own output for a run of 'A' records of AMR 4.75 frames (13 bytes each).
Samples Decode(const std::vector<velmo::service::Bytes>& records) {
    void* decoder = AmrDecoderCreate();
    Samples out;
    for (const auto& record : records) {
        const size_t frames = (record[1] & 0x7F) <= 9 ? (record[1] & 0x7F) : 0;
        for (size_t f = 0; f < frames && 6 + (f + 1) * 13 <= record.size(); ++f) {
            int16_t pcm[kFrame];
            if (AmrDecodeFrame(decoder, record.data() + 6 + f * 13, 13, pcm) == 0)
                out.insert(out.end(), pcm, pcm + kFrame);
        }
    }
    AmrStateFree(decoder);
    return out;
}

bool Audible(const int16_t* x) { return voice_test::Energy(x, kFrame) / double(kFrame) > 100.0 * 100.0; }

struct Match {
    size_t audible = 0;  // audible frames of the reference, from the first one played
    size_t found = 0;    // of those, played sample for sample, in order
};

bool FrameAt(const Samples& played, size_t i, const Samples& reference, size_t f) {
    return std::equal(played.begin() + long(i), played.begin() + long(i + kFrame), reference.begin() + long(f));
}

// Finds each audible reference frame in what was played, in order: gaps of silence (a late
// packet) may come between frames, but a frame is either played exactly or not at all.
Match MatchFrames(const Samples& reference, const Samples& played) {
    Match m;
    size_t from = 0;
    bool started = false;
    for (size_t f = 0; f + kFrame <= reference.size(); f += kFrame) {
        if (!Audible(&reference[f])) continue;
        const size_t limit = started ? std::min(played.size(), from + 16000) : played.size();
        for (size_t i = from; i + kFrame <= limit; ++i) {
            if (FrameAt(played, i, reference, f)) {
                ++m.found;
                from = i + kFrame;
                started = true;
                break;
            }
        }
        if (started) ++m.audible;
    }
    return m;
}

// The best correlation of the 20 ms level envelopes of what was spoken and what was played, over
// lags up to 2 s. A late packet leaves a gap of digital silence in what is played and shifts all
// that follows, which no single lag can match; those frames are left out of the played envelope.
double EnvelopeCorrelation(const Samples& spoken, const Samples& played) {
    auto envelope = [](const Samples& x, bool skipSilence) {
        std::vector<double> e;
        for (size_t i = 0; i + kFrame <= x.size(); i += kFrame) {
            const auto frame = x.begin() + long(i);
            if (skipSilence && std::all_of(frame, frame + long(kFrame), [](int16_t v) { return v == 0; })) continue;
            e.push_back(std::sqrt(voice_test::Energy(&x[i], kFrame) / kFrame));
        }
        return e;
    };
    // Correlation of x[i + lag] with y[i].
    auto correlate = [](const std::vector<double>& x, const std::vector<double>& y, size_t lag) {
        const size_t n = std::min(x.size() - lag, y.size());
        double mx = 0, my = 0;
        for (size_t i = 0; i < n; ++i) mx += x[i + lag], my += y[i];
        mx /= double(n), my /= double(n);
        double sxy = 0, sxx = 0, syy = 0;
        for (size_t i = 0; i < n; ++i) {
            const double dx = x[i + lag] - mx, dy = y[i] - my;
            sxy += dx * dy, sxx += dx * dx, syy += dy * dy;
        }
        return sxx > 0 && syy > 0 ? sxy / std::sqrt(sxx * syy) : -1.0;
    };
    const std::vector<double> ea = envelope(spoken, false), eb = envelope(played, true);
    double best = -1;
    for (size_t lag = 0; lag < 100; ++lag) {
        if (ea.size() >= lag + 50 && eb.size() >= 50) best = std::max(best, correlate(ea, eb, lag));
        if (eb.size() >= lag + 50 && ea.size() >= 50) best = std::max(best, correlate(eb, ea, lag));
    }
    return best;
}

// The figures of alice's last packet-delay report at the statistics host, as numbers by name.
std::map<std::string, long> LastPacketDelay(const velmo::service::Service& service) {
    std::map<std::string, long> fields;
    const auto queries = service.StatisticsQueries();
    for (auto it = queries.rbegin(); it != queries.rend(); ++it) {
        if (it->find("PacketDelay&UserId=alice&") == std::string::npos) continue;
        for (const char* name : {"sessionId", "NofSamples", "averageOfTrips", "MaxTrip", "MinTrip", "NOFDrops"}) {
            const size_t at = it->find(std::string("&") + name + "=");
            if (at != std::string::npos) fields[name] = std::stol(it->substr(at + std::strlen(name) + 2));
        }
        break;
    }
    return fields;
}

class SpeechTest : public engine_test::TwoClientsTest {
protected:
    void SetUp() override {
        TwoClientsTest::SetUp();
        plat::audio::VirtualCardConfig config;
        config.source = voice_test::SpeechLike(8000 * 30, 3);
        card = std::make_shared<plat::audio::VirtualSoundCard>(config);
        plat::audio::UseVirtualSoundCard(card);
        speakerPath = root.Path() + "/bob-speaker.wav";
    }
    void TearDown() override {
        TwoClientsTest::TearDown();
        plat::audio::SetSoundCardFactory(nullptr);
    }

    // Alice's media sockets on these ports; a port held by the test leaves that socket unmade.
    void SignIn(uint16_t aliceRelay, uint16_t aliceDirect, TDeviceQuirks aliceQuirks = 0) {
        MessagingEngineParams params = Params();
        params.quirks = aliceQuirks;
        params.relayPort = aliceRelay;
        params.directPort = aliceDirect;
        params.ownAddress = "127.0.0.1";
        alice = StartClient(params);
        alice->engine->Connect(u"alice", u"Alice", u"secret1");
        ASSERT_TRUE(alice->WaitFor("LoggedIn"));
        // Bob plays through the plain wave driver, so that what he plays is what he decoded.
        bob = std::make_unique<engine_test::PeerProcess>(std::vector<std::string>{
            service.BaseUrl(), "bob", "Bob", "secret2", "relay=" + std::to_string(FreePort()),
            "direct=" + std::to_string(FreePort()), "own=127.0.0.1", "quirks=128", "speaker=" + speakerPath});
        ASSERT_TRUE(bob->WaitForLine("LoggedIn"));
    }
    void Connect() {
        alice->engine->Dial(1, u"bob");
        ASSERT_TRUE(bob->WaitForLine("CallState 1 alice 0"));
        bob->Send("answer");
        ASSERT_TRUE(alice->WaitFor("CallState 1 bob 2"));
        ASSERT_TRUE(bob->WaitForLine("CallState 1 alice 2"));
    }
    // Lets alice's microphone run for that many periods more.
    void Speak(uint64_t periods) {
        const uint64_t until = card->PeriodsDone() + periods;
        ASSERT_TRUE(WaitUntil([&] { return card->PeriodsDone() >= until; }));
    }
    // Ends the call and bob's process; what bob's loudspeaker played.
    Samples HangUp() {
        alice->engine->Hangup();
        EXPECT_TRUE(alice->WaitFor("CallState 1 bob 3"));
        EXPECT_TRUE(bob->WaitForLine("CallState 1 alice 3"));
        EXPECT_EQ(bob->Finish(), 0);
        bob.reset();
        plat::audio::WavData wav;
        EXPECT_TRUE(plat::audio::ReadWav(speakerPath, wav));
        return wav.samples;
    }
    velmo::service::MediaRelay& Media() { return service.GetFeatures().Media(); }
    bool PathIs(const std::string& user, char path) {
        return WaitUntil([&] { return Media().PathOf(user) == path; });
    }
    // Bob's loudspeaker played the decode of what reached him, frame by frame.
    void ExpectPlayedExactly(const Samples& played) {
        const Match m = MatchFrames(Decode(Media().AudioTo("bob")), played);
        ASSERT_GT(m.audible, 60u) << "too little speech went through";
        // Frames sent just before the hang-up may not have been played yet.
        EXPECT_GE(m.found + 15, m.audible) << m.found << " of " << m.audible << " audible frames played exactly";
    }
    static int Loudest(const Samples& x) {
        int peak = 0;
        for (int16_t v : x) peak = std::max(peak, std::abs(int(v)));
        return peak;
    }

    std::shared_ptr<plat::audio::VirtualSoundCard> card;
    std::string speakerPath;
};

TEST_F(SpeechTest, SpeechOverTheRelayArrivesSampleExactAndStrayDatagramsChangeNothing) {
    const uint16_t relayPort = FreePort();
    const UdpSocket directHeld;  // no direct path: the voice stays on the relay
    SignIn(relayPort, directHeld.Port());
    Connect();
    ASSERT_TRUE(PathIs("alice", 'U'));
    ASSERT_TRUE(PathIs("bob", 'U'));
    Speak(20);

    // Datagrams that do not belong: a stranger's of every size to both media sockets, and from the
    // relay a record claiming more bytes than it has, an unknown kind and a late 'E'.
    const UdpSocket stranger;
    std::string shortRecord("A\x84\x01\x00\x01\x00", 6);
    shortRecord.append(20, '\x3c');
    for (const std::string& bytes :
         {std::string(), std::string("A"), std::string("A\x81\x00\x00\x00\x00\x3c", 7), std::string(1500, 'A'),
          shortRecord, std::string("X"), std::string("E"), std::string("EL")}) {
        stranger.SendTo(relayPort, bytes);
        Media().SendToRelayOf("alice", velmo::service::Bytes(bytes.begin(), bytes.end()));
    }
    stranger.SendTo(relayPort, LoudRecord());
    Speak(20);
    const Samples played = HangUp();

    ExpectPlayedExactly(played);
    // Nothing of it was played at alice's end (bob's microphone is silent) and nothing ended the session.
    ASSERT_FALSE(card->Played().empty());
    EXPECT_LT(Loudest(card->Played()), 200);
    EXPECT_EQ(alice->CountOf("ConnectionLost"), 0u);
    EXPECT_EQ(alice->CountOf("EngineError -10"), 0u);
}

// Alice's relay socket cannot be made (its port is taken): her voice goes by the session while
// bob's goes by the relay. Or the relay never answers: both go by the session.
class SessionPathTest : public SpeechTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SessionPathTest, SpeechGoesByTheSession) {
    const bool portTaken = GetParam();
    const UdpSocket relayHeld;
    const UdpSocket directHeld;
    Media().SetAnswering(portTaken);
    SignIn(portTaken ? relayHeld.Port() : FreePort(), directHeld.Port());
    Connect();
    ASSERT_TRUE(PathIs("alice", 'T'));
    ASSERT_TRUE(PathIs("bob", portTaken ? 'U' : 'T'));
    EXPECT_EQ(Sent("alice", "M"), 1u);  // one hello, one give-up
    Speak(30);
    ExpectPlayedExactly(HangUp());
    EXPECT_EQ(alice->CountOf("ConnectionLost"), 0u);
}

INSTANTIATE_TEST_SUITE_P(RelayPortTakenOrRelaySilent, SessionPathTest, ::testing::Bool());

TEST_F(SpeechTest, SpeechTakesTheDirectPathOnceTheAnswererReachesTheCaller) {
    const uint16_t directPort = FreePort();
    SignIn(FreePort(), directPort);
    Connect();
    // Bob reached alice's own address and said so; from then alice's voice leaves the relay.
    ASSERT_TRUE(WaitUntil([&] { return Sent("bob", "V") == 1; }));
    Speak(5);  // the server's "VD" reaches alice meanwhile
    const size_t relayed = Media().AudioFrom("alice").size();
    // A stranger's records on alice's direct socket are not played.
    const UdpSocket stranger;
    for (int i = 0; i < 5; ++i) stranger.SendTo(directPort, LoudRecord());
    Speak(30);
    const Samples played = HangUp();
    EXPECT_LE(Media().AudioFrom("alice").size(), relayed + 1);
    // Bob heard alice's speech: its envelope follows her microphone's.
    EXPECT_GT(EnvelopeCorrelation(card->Captured(), played), 0.8);
    EXPECT_LT(Loudest(card->Played()), 200);
    EXPECT_EQ(alice->CountOf("ConnectionLost"), 0u);
}

// Alice's own address is out of bob's reach (the service tells him a port that never answers, as
// when she sits behind an address translator): the two learn each other's public address from the
// server's "VP", probe it, and the voice goes there.
TEST_F(SpeechTest, SpeechTakesThePublicAddressWhenTheOwnAddressIsOutOfReach) {
    const UdpSocket unreachable;
    Media().HideOwnAddressBehind(unreachable.Port());
    const uint16_t directPort = FreePort();
    SignIn(FreePort(), directPort);
    Connect();
    EXPECT_EQ(unreachable.Receive(), "PLalice");  // bob's probe of the own address went unanswered
    ASSERT_TRUE(WaitUntil([&] { return Sent("bob", "V") == 1; }));
    Speak(5);  // the server's "VD" reaches alice meanwhile
    const size_t relayed = Media().AudioFrom("alice").size();
    Speak(30);
    const Samples played = HangUp();
    EXPECT_LE(Media().AudioFrom("alice").size(), relayed + 1);
    EXPECT_GT(EnvelopeCorrelation(card->Captured(), played), 0.8);
    // Nothing went to the own address after the probe (every send is done once the call has
    // ended): the voice took the public one.
    EXPECT_FALSE(unreachable.HasPending());
    EXPECT_EQ(alice->CountOf("ConnectionLost"), 0u);
}

// The report at the call's end counts what alice's audio client played and dropped. The voice
// goes by the session, so every record the service passed on to alice comes before the call's end
// in the same stream; a burst of 40 records at once overruns her playout backlog, and records with no
// frame in them cannot be played.
TEST_F(SpeechTest, PacketDelayReportCountsTheRecordsPlayedAndDropped) {
    const UdpSocket directHeld;
    Media().SetAnswering(false);  // the relay never answers: both sides go by the session
    SignIn(FreePort(), directHeld.Port());
    Connect();
    ASSERT_TRUE(PathIs("alice", 'T'));
    ASSERT_TRUE(PathIs("bob", 'T'));
    Speak(10);
    ASSERT_TRUE(WaitUntil([&] { return !Media().AudioFrom("bob").empty(); }));
    const velmo::service::Bytes record = Media().AudioFrom("bob").front();
    ASSERT_EQ(record[0], 'A');
    constexpr size_t kBurst = 40;
    velmo::service::Bytes burst;
    for (size_t i = 0; i < kBurst; ++i) burst.insert(burst.end(), record.begin(), record.end());
    // Records without a frame to play, among them: dropped as well.
    constexpr size_t kEmpty = 3;
    for (size_t i = 0; i < kEmpty; ++i) burst.insert(burst.begin(), {'A', 0x80, 0, 0, 1, 0});
    service.GetFeatures().SendRaw("alice", burst);
    service.GetFeatures().SendTextNotice("alice", "burst", "sent");  // after the burst, in the same stream
    ASSERT_TRUE(alice->WaitFor("TextNotice burst|sent"));
    Speak(5);

    bob->Send("hangup");
    ASSERT_TRUE(alice->WaitFor("CallState 1 bob 3"));
    ASSERT_TRUE(WaitUntil([&] { return LastPacketDelay(service).count("NOFDrops") == 1; }));
    const auto report = LastPacketDelay(service);
    const long received = long(Media().AudioTo("alice").size() + kBurst + kEmpty);
    EXPECT_EQ(report.at("NofSamples") + report.at("NOFDrops"), received) << "every record played or dropped";
    EXPECT_GE(report.at("NOFDrops"), long(kBurst + kEmpty) - 20) << "the burst overran the backlog of 16";
    EXPECT_GE(report.at("NofSamples"), 16);
    EXPECT_EQ(report.at("sessionId"), 1);
    EXPECT_LE(report.at("MinTrip"), report.at("averageOfTrips"));
    EXPECT_LE(report.at("averageOfTrips"), report.at("MaxTrip"));
    const auto queries = service.StatisticsQueries();
    EXPECT_EQ(
        std::count_if(queries.begin(), queries.end(),
                      [](const std::string& q) { return q.find("PacketDelay&UserId=alice&") != std::string::npos; }),
        1)
        << "one report for the call";
}

// A call cut by the end of the session is reported too, with the call's own figures.
TEST_F(SpeechTest, CallCutByTheSessionsEndIsReported) {
    const UdpSocket directHeld;
    SignIn(FreePort(), directHeld.Port());
    Connect();
    Speak(20);
    ASSERT_TRUE(WaitUntil([&] { return Media().AudioTo("alice").size() >= 10; }));
    service.DropSessions();
    ASSERT_TRUE(alice->WaitFor("CallState 1 bob 3"));
    ASSERT_TRUE(WaitUntil([&] { return LastPacketDelay(service).count("NOFDrops") == 1; }));
    const auto report = LastPacketDelay(service);
    EXPECT_EQ(report.at("sessionId"), 1);
    EXPECT_GT(report.at("NofSamples"), 0);
    EXPECT_LE(report.at("NofSamples") + report.at("NOFDrops"), long(Media().AudioTo("alice").size()));
    EXPECT_LE(report.at("MinTrip"), report.at("averageOfTrips"));
    EXPECT_LE(report.at("averageOfTrips"), report.at("MaxTrip"));
    ASSERT_TRUE(alice->WaitFor("LoggedIn", 2));
    ASSERT_TRUE(bob->WaitForCount("LoggedIn", 2));
}

// Alice's sound device goes away mid-call. Her engine reports it and hangs up at once, but the
// call stays current until the server ends it: the call screen follows the server.
TEST_F(SpeechTest, SoundDeviceLostMidCallHangsUpAndTheCallEndsWithTheServer) {
    const UdpSocket directHeld;
    SignIn(FreePort(), directHeld.Port(), QUIRK_WAVE_DRIVER);
    Connect();
    ASSERT_TRUE(WaitUntil([&] {
        return Media().AudioFrom("alice").size() >= 10 && Media().AudioTo("alice").size() >= 10;
    })) << "voice both ways before the loss";
    service.SetFault(velmo::service::Fault::HoldHangups);
    card->LoseDevice();
    ASSERT_TRUE(alice->WaitFor("EngineError -10"));
    ASSERT_TRUE(WaitUntil([&] { return Sent("alice", "H") >= 1; }));
    ASSERT_TRUE(WaitUntil([&] { return !card->IsOpen(); })) << "the call's audio was stopped";
    ASSERT_TRUE(Settle());
    const std::unique_ptr<CallInfo> held = alice->engine->GetActiveCall();
    ASSERT_NE(held, nullptr) << "the call record ended before the server ended the call";
    EXPECT_EQ(held->state, 2);
    EXPECT_EQ(alice->CountOf("CallState 1 bob 3"), 0u);
    EXPECT_EQ(bob->Count("CallState 1 alice 3"), 0u);

    service.SetFault(velmo::service::Fault::None);
    ASSERT_TRUE(service.ReleaseHangup("alice"));
    ASSERT_TRUE(alice->WaitFor("CallState 1 bob 3"));
    ASSERT_TRUE(bob->WaitForLine("CallState 1 alice 3"));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(alice->engine->GetActiveCall(), nullptr);
    EXPECT_EQ(alice->CountOf("CallState 1 bob 3"), 1u);
    EXPECT_EQ(alice->CountOf("ConnectionLost"), 0u) << "the session goes on";
    // Playing and capturing both lost their device: the user is told once and one hang-up is sent.
    EXPECT_EQ(alice->CountOf("EngineError -10"), 1u);
    EXPECT_EQ(Sent("alice", "H"), 1u);
}

}  // namespace
