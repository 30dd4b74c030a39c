// File transfers between two engines through the loopback service: alice in this process, bob in a
// process of its own. The sender's pause between chunks runs on the platform clock, which the tests
// that move large files speed up.
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>

#include "engine/tests/two_clients_fixture.h"
#include "platform/base/clock.h"
#include "platform/fs/device_path.h"
#include "testing/service/features.h"

using engine_test::Hex;
using velmo::test::WaitUntil;

namespace {

std::string RealPath(const std::u16string& devicePath) { return plat::fs::ToRealPath(devicePath); }

std::string ReadFile(const std::u16string& devicePath) {
    std::ifstream in(RealPath(devicePath), std::ios::binary);
    if (!in) return "<missing>";
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string RandomBytes(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
}

std::u16string Wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

class FileTransferTest : public engine_test::TwoClientsTest {
protected:
    void SetUp() override {
        TwoClientsTest::SetUp();
        std::filesystem::create_directories(RealPath(u"\\Outbox"));
        std::filesystem::create_directories(RealPath(u"\\Inbox"));
    }
    void TearDown() override {
        TwoClientsTest::TearDown();
        plat::UseRealClock();
    }
    // Starts alice on a clock that runs `speedup` times faster, so that the pause before each chunk
    // is short; then bob.
    void SignInBoth(double speedup) {
        if (speedup > 1) plat::UseScaledClock(speedup);
        SignInAlice();
        SignInBob();
    }
    // Alice offers a file of these bytes to bob; the offer's id at alice and at bob. The service
    // numbers each session's incoming transfers from 1, in the order of the offers.
    std::pair<int, int> Offer(const std::string& name, const std::string& bytes) {
        std::ofstream(RealPath(u"\\Outbox\\" + Wide(name)), std::ios::binary) << bytes;
        FileTransferInfo info;
        info.fileName = Wide(name);
        info.path = u"\\Outbox\\" + Wide(name);
        info.peerId = u"bob";
        info.kind = 3;
        info.direction = 1;
        alice->engine->StartFileTransfer(info);
        const int sent = static_cast<int>(++offers);
        const int received = static_cast<int>(++bobOffers);
        EXPECT_TRUE(alice->WaitFor("TransferStarted " + std::to_string(sent)));
        // After a new session bob's ids start again: wait for this offer, not an earlier one's line.
        const std::string offered = "TransferOffered " + std::to_string(received);
        EXPECT_TRUE(bob->WaitForCount(offered, bobSeen[offered] + 1));
        bobSeen[offered] = bob->Count(offered);
        return {sent, received};
    }
    void Accept(int bobId, const std::string& name) {
        bob->Send("accept-file " + std::to_string(bobId) + " " + Hex("\\Inbox\\" + name));
    }
    size_t Forwarded(const std::string& name) { return service.GetFeatures().Transfers().Forwarded(name); }
    // True once a chat from alice reached bob: what alice sent before has been forwarded by then.
    bool Marker() {
        const std::string text = "marker " + std::to_string(++markers);
        alice->engine->SendChat(1, u"bob", Wide(text));
        return bob->WaitForLine("Chat 1 alice|" + text);
    }

    size_t offers = 0;
    size_t bobOffers = 0;                   // in bob's current session
    std::map<std::string, size_t> bobSeen;  // offer lines of bob's already waited for
    int markers = 0;
};

TEST_F(FileTransferTest, FilesOfEveryChunkPlanArriveByteExact) {
    SignInBoth(25);
    const size_t sizes[] = {0, 1, 1188, 1189, 1190, 2385, 2386, 1000000};
    for (size_t size : sizes) {
        SCOPED_TRACE(size);
        const std::string name = "f" + std::to_string(size) + ".bin";
        const std::string bytes = RandomBytes(size, static_cast<unsigned>(size));
        const auto [aliceId, bobId] = Offer(name, bytes);
        Accept(bobId, name);
        ASSERT_TRUE(bob->WaitForLine("TransferCompleted " + std::to_string(bobId), 30000));
        ASSERT_TRUE(alice->WaitFor("TransferCompleted " + std::to_string(aliceId)));
        EXPECT_TRUE(ReadFile(u"\\Inbox\\" + Wide(name)) == bytes);
    }
    // A file of one chunk reports no progress; a file of three reports 33, then 100 at the sender.
    EXPECT_EQ(alice->CountOf("TransferProgress 2 100"), 0u);
    EXPECT_EQ(alice->CountOf("TransferProgress 7 33"), 1u);
    EXPECT_EQ(alice->CountOf("TransferProgress 7 100"), 1u);
    EXPECT_TRUE(bob->WaitForLine("TransferProgress 7 66", 1));

    // The other way round.
    const std::string back = RandomBytes(2386, 99);
    std::ofstream(RealPath(u"\\Outbox\\back.bin"), std::ios::binary) << back;
    bob->Send("send-file " + Hex("\\Outbox\\back.bin") + " " + Hex("back.bin") + " alice 1");
    ASSERT_TRUE(bob->WaitForLine("TransferStarted 1"));
    ASSERT_TRUE(WaitUntil([&] { return alice->CountOf("TransferOffered 1") == 1; }));
    FileTransferInfo incoming;  // as offered, with the path the user picked
    incoming.transferId = 1;
    incoming.fileSize = 2386;
    incoming.peerId = u"bob";
    incoming.path = u"\\Inbox\\back.bin";
    alice->engine->AcceptFileTransfer(incoming, true);
    ASSERT_TRUE(alice->WaitFor("TransferCompleted 1", 2));  // the first was as the sender
    EXPECT_TRUE(ReadFile(u"\\Inbox\\back.bin") == back);
}

TEST_F(FileTransferTest, PauseResumeAndCancelFromEachSide) {
    SignInBoth(1);  // the real pause: 25 chunks a second
    const std::string big = RandomBytes(1000000, 1);
    std::ofstream(RealPath(u"\\Inbox\\big.bin"), std::ios::binary) << "an older file";
    const auto [aliceId, bobId] = Offer("big.bin", big);
    const std::string a = std::to_string(aliceId), b = std::to_string(bobId);
    Accept(bobId, "big.bin");
    ASSERT_TRUE(bob->WaitForLine("TransferProgress " + b + " 0"));

    // The sender pauses: both ends report it, and no chunk follows.
    alice->engine->PauseFileTransfer(static_cast<uint8_t>(aliceId));
    ASSERT_TRUE(alice->WaitFor("TransferPaused " + a));
    ASSERT_TRUE(bob->WaitForLine("TransferPaused " + b));
    const size_t held = Forwarded("BM");
    ASSERT_TRUE(Marker());
    EXPECT_EQ(Forwarded("BM"), held);
    alice->engine->ResumeFileTransfer(static_cast<uint8_t>(aliceId));
    ASSERT_TRUE(alice->WaitFor("TransferResumed " + a));
    ASSERT_TRUE(bob->WaitForLine("TransferResumed " + b));
    ASSERT_TRUE(WaitUntil([&] { return Forwarded("BM") > held; }));

    // The receiver pauses: only bob marks it. The sender is not told and sends on, and the next
    // chunk sets the transfer running again. A chat from bob after the pause is the marker: had
    // he told alice, the service would have forwarded it first.
    const size_t controls = Forwarded("ic");
    bob->Send("pause-file " + b);
    ASSERT_TRUE(bob->WaitForLine("TransferPaused " + b));
    bob->Send("chat 1 alice " + Hex("after the pause"));
    ASSERT_TRUE(alice->WaitFor("Chat 1 bob|after the pause"));
    EXPECT_EQ(Forwarded("ic"), controls);
    // bob's highest progress so far; his lines come in order, so a higher one came after the pause.
    const auto progress = [&] {
        for (int p = 100; p >= 0; --p)
            if (bob->Count("TransferProgress " + b + " " + std::to_string(p)) > 0) return p;
        return -1;
    };
    const int atPause = progress();
    ASSERT_TRUE(WaitUntil([&] { return progress() > atPause; }));
    EXPECT_EQ(alice->CountOf("TransferPaused " + a), 1u);
    // The sender holds it again; bob's resume then finds nothing of his own to resume.
    alice->engine->PauseFileTransfer(static_cast<uint8_t>(aliceId));
    ASSERT_TRUE(bob->WaitForCount("TransferPaused " + b, 3));
    bob->Send("resume-file " + b);
    bob->Send("chat 1 alice " + Hex("after the resume"));
    ASSERT_TRUE(alice->WaitFor("Chat 1 bob|after the resume"));
    EXPECT_EQ(Forwarded("ic"), controls + 1) << "alice's pause alone";
    EXPECT_EQ(bob->Count("TransferResumed " + b), 1u) << "only the sender's resume";

    // The receiver cancels: a cancel at both ends, here at bob and by the peer at alice; the older
    // file stays.
    bob->Send("cancel-file " + b);
    ASSERT_TRUE(bob->WaitForLine("TransferCancelled " + b + " 0"));
    ASSERT_TRUE(alice->WaitFor("TransferCancelled " + a + " 0"));
    ASSERT_TRUE(Marker());
    EXPECT_EQ(ReadFile(u"\\Inbox\\big.bin"), "an older file");
    EXPECT_FALSE(std::filesystem::exists(RealPath(u"\\Inbox\\big.bin.part")));

    // The sender cancels.
    const auto [aliceId2, bobId2] = Offer("big.bin", big);
    Accept(bobId2, "big.bin");
    ASSERT_TRUE(bob->WaitForLine("TransferProgress " + std::to_string(bobId2) + " 0"));
    alice->engine->CancelFileTransfer(static_cast<uint8_t>(aliceId2));
    ASSERT_TRUE(alice->WaitFor("TransferCancelled " + std::to_string(aliceId2) + " 0"));
    ASSERT_TRUE(bob->WaitForLine("TransferCancelled " + std::to_string(bobId2) + " 0"));
    EXPECT_EQ(ReadFile(u"\\Inbox\\big.bin"), "an older file");

    // The receiver refuses an offer.
    const auto [aliceId3, bobId3] = Offer("small.bin", "tiny");
    bob->Send("refuse-file " + std::to_string(bobId3));
    ASSERT_TRUE(alice->WaitFor("TransferCancelled " + std::to_string(aliceId3) + " 2"));
    EXPECT_EQ(alice->CountOf("ConnectionLost"), 0u);
}

TEST_F(FileTransferTest, TransferDuringACallIsHeldAndGoesOnAfterIt) {
    SignInBoth(25);
    // The main program's status value, and a call placed and answered through the service.
    struct Case {
        const char* name;
        std::function<void()> begin;
        std::function<void()> end;
    };
    const Case cases[] = {
        {"status value", [&] { alice->engine->ChangeStatus(1); }, [&] { alice->engine->ChangeStatus(0); }},
        {"call",
         [&] {
             alice->engine->Dial(1, u"bob");
             ASSERT_TRUE(bob->WaitForLine("CallState 1 alice 0"));
             bob->Send("answer");
             ASSERT_TRUE(alice->WaitFor("CallState 1 bob 2"));
         },
         [&] {
             bob->Send("hangup");
             ASSERT_TRUE(alice->WaitFor("CallState 1 bob 3"));
         }},
    };
    size_t calls = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = std::string("call") + std::to_string(++calls) + ".bin";
        const std::string bytes = RandomBytes(50000, 5);
        const auto [aliceId, bobId] = Offer(name, bytes);
        c.begin();
        ASSERT_TRUE(WaitUntil([&] { return Sent("alice", "K") == 2 * calls - 1; }));
        Accept(bobId, name);
        // Bob's acceptance reached alice before his chat did; alice's chunks would reach bob before hers.
        const std::string accepted = "accepted " + std::to_string(calls);
        bob->Send("chat 1 alice " + Hex(accepted));
        ASSERT_TRUE(alice->WaitFor("Chat 1 bob|" + accepted));
        ASSERT_TRUE(Marker());
        EXPECT_EQ(Forwarded("BF"), calls - 1);

        c.end();
        ASSERT_TRUE(bob->WaitForLine("TransferCompleted " + std::to_string(bobId), 10000));
        ASSERT_TRUE(alice->WaitFor("TransferCompleted " + std::to_string(aliceId)));
        EXPECT_TRUE(ReadFile(u"\\Inbox\\" + Wide(name)) == bytes);
    }
}

TEST_F(FileTransferTest, LostSessionEndsTransfersAndTheNextSessionWorks) {
    SignInBoth(1);  // the real pause: the drop comes long before the file could be through
    std::ofstream(RealPath(u"\\Inbox\\drop.bin"), std::ios::binary) << "kept";
    const auto [aliceId, bobId] = Offer("drop.bin", RandomBytes(1000000, 7));
    Accept(bobId, "drop.bin");
    ASSERT_TRUE(bob->WaitForLine("TransferProgress " + std::to_string(bobId) + " 0"));
    service.DropSessions();
    ASSERT_TRUE(alice->WaitFor("TransferCancelled " + std::to_string(aliceId) + " 1"));
    ASSERT_TRUE(bob->WaitForLine("TransferCancelled " + std::to_string(bobId) + " 1"));
    ASSERT_TRUE(alice->WaitFor("LoggedIn", 2));
    ASSERT_TRUE(bob->WaitForLine("ConnectionLost"));
    EXPECT_EQ(ReadFile(u"\\Inbox\\drop.bin"), "kept");

    // Both sessions come back; a new transfer goes through.
    const std::string bytes = RandomBytes(3000, 8);
    ASSERT_TRUE(WaitUntil([&] { return service.SignedIn().size() == 2; }, 10000));
    bobOffers = 0;
    const auto [aliceId2, bobId2] = Offer("after.bin", bytes);
    Accept(bobId2, "after.bin");
    ASSERT_TRUE(bob->WaitForLine("TransferCompleted " + std::to_string(bobId2)));
    EXPECT_TRUE(ReadFile(u"\\Inbox\\after.bin") == bytes);
    (void)aliceId2;
}

}  // namespace

namespace {

TEST_F(FileTransferTest, TwoSendersWithTheSameIdsDoNotMixAtTheReceiver) {
    SignInBoth(1);
    alice->engine->Register(1, u"carol", u"Carol", u"secret3", u"");
    ASSERT_TRUE(alice->WaitFor("RegistrationSucceeded Carol"));
    engine_test::PeerProcess carol({service.BaseUrl(), "carol", "Carol", "secret3"});
    ASSERT_TRUE(carol.WaitForLine("LoggedIn"));

    // Both senders number their first transfer 1 and their first stream 1.
    const std::string fromBob = RandomBytes(24000, 11), fromCarol = RandomBytes(30000, 12);
    std::ofstream(RealPath(u"\\Outbox\\bob.bin"), std::ios::binary) << fromBob;
    std::ofstream(RealPath(u"\\Outbox\\carol.bin"), std::ios::binary) << fromCarol;
    bob->Send("send-file " + Hex("\\Outbox\\bob.bin") + " " + Hex("bob.bin") + " alice 0");
    ASSERT_TRUE(WaitUntil([&] { return alice->CountOf("TransferOffered 1") == 1; }));
    carol.Send("send-file " + Hex("\\Outbox\\carol.bin") + " " + Hex("carol.bin") + " alice 0");
    ASSERT_TRUE(WaitUntil([&] { return alice->CountOf("TransferOffered 2") == 1; }));
    ASSERT_TRUE(bob->WaitForLine("TransferStarted 1"));
    ASSERT_TRUE(carol.WaitForLine("TransferStarted 1"));

    const struct {
        uint8_t id;
        size_t size;
        const char16_t* path;
    } received[] = {{1, fromBob.size(), u"\\Inbox\\from-bob.bin"}, {2, fromCarol.size(), u"\\Inbox\\from-carol.bin"}};
    for (const auto& offer : received) {
        FileTransferInfo info;
        info.transferId = offer.id;
        info.fileSize = static_cast<uint32_t>(offer.size);
        info.path = offer.path;
        alice->engine->AcceptFileTransfer(info, true);
    }
    ASSERT_TRUE(alice->WaitFor("TransferCompleted 1", 1, 10000));
    ASSERT_TRUE(alice->WaitFor("TransferCompleted 2", 1, 10000));
    EXPECT_TRUE(ReadFile(u"\\Inbox\\from-bob.bin") == fromBob);
    EXPECT_TRUE(ReadFile(u"\\Inbox\\from-carol.bin") == fromCarol);
    EXPECT_TRUE(bob->WaitForLine("TransferCompleted 1"));
    EXPECT_TRUE(carol.WaitForLine("TransferCompleted 1"));
    EXPECT_EQ(carol.Finish(), 0);
}

}  // namespace
