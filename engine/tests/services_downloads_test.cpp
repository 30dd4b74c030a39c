// What the service pushes or answers besides chat: gateway service accounts, text notices,
// position requests, the view size, audio files, the update package and hotspot providers.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/tests/session_fixture.h"
#include "platform/fs/device_path.h"
#include "testing/service/features.h"

using engine_test::SessionClient;
using engine_test::SessionTest;
using velmo::service::Bytes;
using velmo::test::WaitUntil;

namespace {

std::string ReadDeviceFile(const std::u16string& path) {
    std::ifstream in(plat::fs::ToRealPath(path), std::ios::binary);
    if (!in) return "<missing>";
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The device folders a device would have.
void MakeDeviceFolder(const std::u16string& path) { std::filesystem::create_directories(plat::fs::ToRealPath(path)); }

Bytes AsBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A hotspot-provider store as the main program keeps it, logging what the engine does to it.
class ProviderStore : public IWISPrInfo {
public:
    uint8_t GetCount() override {
        std::lock_guard<std::mutex> guard(lock_);
        return static_cast<uint8_t>(providers_.size());
    }
    TWISPrProvider* GetAt(uint8_t index) override {
        std::lock_guard<std::mutex> guard(lock_);
        return index < providers_.size() ? &providers_[index] : nullptr;
    }
    TWISPrProvider* FindById(uint16_t id) override {
        std::lock_guard<std::mutex> guard(lock_);
        for (auto& p : providers_) {
            if (p.id == id) return &p;
        }
        return nullptr;
    }
    void SetLoginFlag(uint16_t id) override { Log("login " + std::to_string(id)); }
    void SetUsedFlag(uint16_t id) override { Log("used " + std::to_string(id)); }
    void Add(const TWISPrProvider& p) override {
        Log("add " + std::to_string(p.id) + " " + engine_test::Narrow(p.name) + " " + engine_test::Narrow(p.logo));
        std::lock_guard<std::mutex> guard(lock_);
        providers_.push_back(p);
    }
    void Replace(const TWISPrProvider& p) override { Log("replace " + std::to_string(p.id)); }
    void Renumber(uint16_t id) override { Log("renumber " + std::to_string(id)); }

    std::vector<std::string> Calls() {
        std::lock_guard<std::mutex> guard(lock_);
        return calls_;
    }
    bool Has(const std::string& call) {
        return WaitUntil([&] {
            const auto calls = Calls();
            return std::find(calls.begin(), calls.end(), call) != calls.end();
        });
    }
    std::vector<TWISPrProvider> providers_;

private:
    void Log(const std::string& call) {
        std::lock_guard<std::mutex> guard(lock_);
        calls_.push_back(call);
    }
    std::mutex lock_;
    std::vector<std::string> calls_;
};

class PushedTest : public SessionTest {
protected:
    std::unique_ptr<SessionClient> SignIn(MessagingEngineParams params) {
        params.dataDirectory = u"\\Velmo\\";
        MakeDeviceFolder(params.dataDirectory);
        auto client = StartClient(params);
        client->engine->Connect(u"alice", u"Alice", u"secret1");
        EXPECT_TRUE(client->WaitFor("LoggedIn"));
        return client;
    }
    std::vector<std::string> AddonBodies() { return service.GetFeatures().AddonBodies("alice"); }
    // Bodies arrive padded with zeros to a multiple of four, as sealed.
    static std::string Padded(std::string body) {
        body.resize((body.size() + 3) / 4 * 4, '\0');
        return body;
    }
    bool HasAddonBody(const std::string& plain) {
        const std::string body = Padded(plain);
        return WaitUntil([&] {
            const auto bodies = AddonBodies();
            return std::find(bodies.begin(), bodies.end(), body) != bodies.end();
        });
    }
};

TEST_F(PushedTest, GatewayAccountsNoticesPositionAndViewSize) {
    auto alice = SignIn(Params());
    auto& features = service.GetFeatures();

    // Register, validate a phone number, remove: each answer comes back with its reported kind.
    alice->engine->ChangeServiceState(0, 2, u"gate-user", u"gate-pass");
    EXPECT_TRUE(alice->WaitFor("ServiceStateResult 0 2 1"));
    EXPECT_TRUE(alice->WaitFor("ServiceStatus gate-user 2 1"));
    alice->engine->NotifyPhoneNumberValidated(u"+15550100");
    EXPECT_TRUE(alice->WaitFor("ServiceStateResult 4 1 1"));
    alice->engine->ChangeServiceState(2, 2, u"gate-user", u"");
    EXPECT_TRUE(alice->WaitFor("ServiceStateResult 2 2 1"));

    features.SendTextNotice("alice", "News", "Servers move tonight");
    EXPECT_TRUE(alice->WaitFor("TextNotice News|Servers move tonight"));

    // A position request is reported and answered with the reporting state; a period of 0 too:
    // the engine runs no loop of its own.
    for (int period : {30, 0}) {
        features.SendPositionRequest("alice", static_cast<uint8_t>(period));
        EXPECT_TRUE(alice->WaitFor("GPSStart " + std::to_string(period)));
    }
    EXPECT_TRUE(WaitUntil([&] {
        const auto bodies = AddonBodies();
        return std::count(bodies.begin(), bodies.end(), Padded("CC\x03")) == 2;
    }));
    features.SendPositionStop("alice");
    EXPECT_TRUE(alice->WaitFor("GPSStop"));

    // A position: the four words of two doubles, as decimal texts with 8 decimals.
    const double latitude = 48.8566, longitude = -2.5;
    int32_t words[4];
    std::memcpy(words, &latitude, 8);
    std::memcpy(words + 2, &longitude, 8);
    alice->engine->SendGPSPosition(words[0], words[1], words[2], words[3]);
    EXPECT_TRUE(HasAddonBody(std::string("CF\x0B") + "48.85660000" + "\x0B" + "-2.50000000"));

    alice->engine->SendViewSize({240, 320}, {0x1234, 7}, 5);
    EXPECT_TRUE(HasAddonBody(std::string("UDEN\xF0\x00\x40\x01\x05\x34\x12\x07\x00", 13)));
    Stop(*alice);
}

// A server that never answers one of the requests holds the login sequence for a minute at most:
// then the session signs in fully, the module's wait ends, and the next session asks for nothing.
TEST_F(PushedTest, AnUnansweredAudioFileHoldsTheLoginForAMinuteOnly) {
    velmo::test::ManualClockScope clock;
    velmo::service::FeatureConfig config;
    config.audioFiles[0] = AsBytes("first sound");
    config.answerUnknownAudioFiles = false;
    service.GetFeatures().Configure(config);
    MakeDeviceFolder(u"\\Sounds");
    auto alice = StartClient();
    alice->engine->DownloadAudioFile(0, u"\\Sounds\\s0.amr");
    alice->engine->DownloadAudioFile(1, u"\\Sounds\\s1.amr");
    alice->engine->Connect(u"alice", u"Alice", u"secret1");
    ASSERT_TRUE(alice->WaitFor("AudioFilesDownloadStarted"));
    ASSERT_TRUE(Settle());
    const uint64_t signedIn = plat::NowMs();
    auto sent = [&] { return service.MessagesFrom("alice"); };
    EXPECT_EQ(sent(), (std::vector<std::string>{"R", "R"}));

    plat::AdvanceClock(CMessagingProtocol::kAudioDownloadHoldMs - 1);
    EXPECT_TRUE(plat::AwaitDeadline(signedIn + CMessagingProtocol::kAudioDownloadHoldMs));
    EXPECT_EQ(sent().size(), 2u);
    EXPECT_EQ(alice->CountOf("AudioFilesDownloaded"), 0u);
    plat::AdvanceClock(1);
    ASSERT_TRUE(WaitUntil([&] { return sent().size() >= 4; }));
    const auto afterHold = sent();
    EXPECT_EQ(std::vector<std::string>(afterHold.begin() + 2, afterHold.begin() + 4),
              (std::vector<std::string>{"Q", "F"}));
    EXPECT_TRUE(alice->WaitFor("AudioFilesDownloaded"));
    EXPECT_EQ(ReadDeviceFile(u"\\Sounds\\s0.amr"), "first sound");
    EXPECT_EQ(ReadDeviceFile(u"\\Sounds\\s1.amr"), "<missing>");

    // The keep-alive keeps its own time, and the next session goes straight to its login sequence.
    ASSERT_TRUE(Settle());
    plat::AdvanceClock(CMessagingProtocol::kInitialKeepAliveMs - CMessagingProtocol::kAudioDownloadHoldMs);
    ASSERT_TRUE(WaitUntil([&] {
        const auto s = sent();
        return std::count(s.begin(), s.end(), "W") == 1;
    }));
    const size_t before = sent().size();
    ASSERT_TRUE(Settle());
    service.DropSessions();
    ASSERT_TRUE(alice->WaitFor("ConnectionLost"));
    ASSERT_TRUE(Settle());
    plat::AdvanceClock(100);
    ASSERT_TRUE(alice->WaitFor("LoggedIn", 2));
    // The old session may still have sent something after the keep-alive; the new one asks for no
    // audio file before its login sequence.
    ASSERT_TRUE(WaitUntil([&] {
        const auto s = sent();
        return std::find(s.begin() + static_cast<long>(before), s.end(), "Q") != s.end();
    }));
    const auto after = sent();
    EXPECT_EQ(std::count(after.begin() + static_cast<long>(before), after.end(), "R"), 0);
    Stop(*alice);
}

TEST_F(PushedTest, AudioFilesComeBeforeTheLoginSequenceAndTheUpdateIsOnlyWritten) {
    velmo::service::FeatureConfig config;
    const std::string files[] = {"first sound", std::string(70000, '\x7F'), std::string("\0\1\2", 3)};
    for (int i = 0; i < 3; ++i) config.audioFiles[i] = AsBytes(files[i]);
    service.GetFeatures().Configure(config);

    MakeDeviceFolder(u"\\Sounds");
    MakeDeviceFolder(u"\\Velmo\\Data");
    auto alice = StartClient();
    for (int i = 0; i < 3; ++i)
        alice->engine->DownloadAudioFile(i, u"\\Sounds\\s" + std::u16string(1, u'0' + i) + u".amr");
    alice->engine->Connect(u"alice", u"Alice", u"secret1");
    ASSERT_TRUE(alice->WaitFor("AudioFilesDownloaded"));
    EXPECT_EQ(alice->CountOf("AudioFilesDownloadStarted"), 1u);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(ReadDeviceFile(u"\\Sounds\\s" + std::u16string(1, u'0' + i) + u".amr") == files[i]) << i;
    ASSERT_TRUE(WaitUntil([&] { return service.MessagesFrom("alice").size() >= 5; }));
    const auto sent = service.MessagesFrom("alice");
    EXPECT_EQ(std::vector<std::string>(sent.begin(), sent.begin() + 5),
              (std::vector<std::string>{"R", "R", "R", "Q", "F"}));
    Stop(*alice);

    // The update package goes under its fixed name, replacing an older one, and is reported.
    auto params = Params();
    params.dataDirectory = u"\\Velmo\\Data";
    alice = StartClient(params);
    alice->engine->Connect(u"alice", u"Alice", u"secret1");
    ASSERT_TRUE(alice->WaitFor("LoggedIn"));
    for (const std::string& package : {std::string(300000, 'P'), std::string("short")}) {
        alice->callback.Clear();
        service.GetFeatures().SendUpdate("alice", AsBytes(package));
        ASSERT_TRUE(alice->WaitFor("UpdateDownloaded 0 \\Velmo\\Data\\velmo.cab"));
        EXPECT_EQ(alice->CountOf("UpdateDownloadStarted"), 1u);
        EXPECT_TRUE(ReadDeviceFile(u"\\Velmo\\Data\\velmo.cab") == package);
    }
    Stop(*alice);
}

TEST_F(PushedTest, UnwritableUpdateIsReportedWithItsResult) {
    // The data directory is a file: nothing can be written under it.
    auto params = Params();
    params.dataDirectory = u"\\blocked";
    std::ofstream(plat::fs::ToRealPath(u"\\blocked")) << "a file";
    auto alice = StartClient(params);
    alice->engine->Connect(u"alice", u"Alice", u"secret1");
    ASSERT_TRUE(alice->WaitFor("LoggedIn"));
    service.GetFeatures().SendUpdate("alice", AsBytes("package"));
    ASSERT_TRUE(WaitUntil([&] {
        for (const auto& call : alice->callback.Calls()) {
            if (call.rfind("UpdateDownloaded -", 0) == 0) return true;
        }
        return false;
    }));
    Stop(*alice);
}

TEST_F(PushedTest, HotspotProvidersAreReportedStoredAndWithdrawn) {
    ProviderStore store;
    TWISPrProvider local;
    local.id = 60001;
    local.name = u"Home";
    local.userName = u"me";
    local.password = u"pw";
    store.providers_.push_back(local);  // neither its login nor its usage was reported

    velmo::service::FeatureConfig config;
    velmo::service::HotspotProvider hot;
    hot.id = 12;
    hot.ssids = {"HOT*", "CAFE"};
    hot.description = "Hot spots";
    hot.logo = AsBytes("GIF-A");
    hot.connectedLogo = AsBytes("GIF-B");
    hot.name = "HotNet";
    velmo::service::HotspotProvider sneaky = hot;
    sneaky.id = 13;
    sneaky.name = "../../escape";
    config.providers = {hot, sneaky};
    service.GetFeatures().Configure(config);

    auto params = Params();
    params.hotspotProviders = &store;
    auto alice = SignIn(params);
    // The login and usage reports of the local provider, the login report confirmed.
    EXPECT_TRUE(store.Has("used 60001"));
    EXPECT_TRUE(store.Has("login 60001"));
    EXPECT_TRUE(WaitUntil([&] {
        const auto sent = service.MessagesFrom("alice");
        return std::count(sent.begin(), sent.end(), "ZS:w") == 2;
    }));
    // The list's providers are stored with their logos; a name never leads out of the logo folder.
    EXPECT_TRUE(store.Has("add 12 HotNet HotNet.gif"));
    EXPECT_TRUE(store.Has("add 13 ../../escape _._.._escape.gif"));
    EXPECT_EQ(ReadDeviceFile(u"\\Velmo\\WISPr\\HotNet.gif"), "GIF-A");
    EXPECT_EQ(ReadDeviceFile(u"\\Velmo\\WISPr\\HotNetc.gif"), "GIF-B");
    EXPECT_EQ(ReadDeviceFile(u"\\Velmo\\WISPr\\_._.._escape.gif"), "GIF-A");

    // Withdrawn: its logos go, and the provider stays as a local one.
    velmo::service::HotspotProvider gone;
    gone.id = 12;
    gone.kind = 2;
    service.GetFeatures().SendProviders("alice", {gone});
    EXPECT_TRUE(store.Has("renumber 12"));
    EXPECT_EQ(ReadDeviceFile(u"\\Velmo\\WISPr\\HotNet.gif"), "<missing>");
    EXPECT_EQ(ReadDeviceFile(u"\\Velmo\\WISPr\\HotNetc.gif"), "<missing>");
    Stop(*alice);
}

}  // namespace
