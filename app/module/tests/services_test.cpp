// The device services inside the running program: the phone book, the home-screen state, the
// position question and the sounds.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "resources/string_ids.h"
#include "app/module/module_services.h"
#include "app/module/tests/program_fixture.h"
#include "app/module/tests/menu_keys.h"
#include "foundation/file.h"
#include "foundation/strings.h"
#include "platform/device/protected_data.h"
#include "platform/fs/device_path.h"
#include "testing/service/features.h"
#include "app/module/tests/published_state.h"
#include "app/tests/device_tool.h"
#include "app/module/contacts_view.h"
#include "app/settings.h"
#include "app/common_storage.h"
#include "engine/tests/peer_process.h"
#include "platform/device/sms.h"

namespace {

using namespace program_test;

class ServicesTest : public ProgramTest {
protected:
    void StartAndSignIn(bool pocketPC) {
        ModuleOptions options;
        options.pocketPC = pocketPC;
        ASSERT_EQ(program.Claim(), -1);
        ASSERT_TRUE(program.Start(wnd::ScreenOptions{}, std::move(options)));
        ASSERT_TRUE(PumpUntil([&] { return Showing(Module().AccountSetupView()); }, "account set-up view"));
        LogInThroughForm(u"alice", u"secret");
        ASSERT_TRUE(PumpUntil([&] { return SessionStarted(); }, "logged in"));
    }
    bool HasRow(const WString& prefix) {
        const auto rows = Module().ContactsView()->RowTexts();
        return std::any_of(rows.begin(), rows.end(), [&](const WString& row) { return row.rfind(prefix, 0) == 0; });
    }
    std::string Rows() {
        std::string out;
        for (const WString& row : Module().ContactsView()->RowTexts()) out += WideToUtf8(row) + " | ";
        return out;
    }
};

// Contacts of the device's phone book are buddies from the start, and another program's changes
// reach the buddy list within a second, on both editions.
class PhoneBookEditionTest : public ServicesTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PhoneBookEditionTest, ContactsFollowIntoTheBuddyList) {
    ASSERT_EQ(device_test::RunDeviceTool({"add", "Ann", "Lee", "mobile=+4917000"}), 0);  // id 1
    StartAndSignIn(GetParam());
    ASSERT_TRUE(PumpUntil([&] { return HasRow(u"Ann Lee"); }, "the stored contact"));

    struct Step {
        std::vector<std::string> command;
        WString appears, vanishes;
    };
    const Step steps[] = {
        {{"add", "Bo", "Ek", "home=+4630000", "business=+4631111"}, u"Bo Ek \"b\"", u""},  // id 2
        {{"change", "1", "Ann", "Lee", "mobile=+4917000", "car=+4917222"}, u"Ann Lee \"c\"", u""},
        {{"remove", "2"}, u"", u"Bo Ek"},
    };
    for (const Step& step : steps) {
        ASSERT_EQ(device_test::RunDeviceTool(step.command), 0) << step.command[0];
        const bool followed = PumpUntil(
            [&] {
                return (step.appears.empty() || HasRow(step.appears)) &&
                       (step.vanishes.empty() || !HasRow(step.vanishes));
            },
            step.command[0].c_str(), 1000);
        EXPECT_TRUE(followed) << step.command[0] << ": " << Rows();
    }
    // Ann kept her first number and gained one; Bo is gone.
    const auto rows = Module().ContactsView()->RowTexts();
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const WString& r) { return r.rfind(u"Ann Lee", 0) == 0; }), 2)
        << Rows();
}

INSTANTIATE_TEST_SUITE_P(Editions, PhoneBookEditionTest, ::testing::Bool(),
                         [](const auto& p) { return p.param ? "PocketPC" : "Smartphone"; });

// Turning the phone contacts off takes their rows out of the buddy list at once.
TEST_F(ServicesTest, HidingPhoneContactsRemovesTheirRows) {
    ASSERT_EQ(device_test::RunDeviceTool({"add", "Ann", "Lee", "mobile=+4917000"}), 0);
    StartAndSignIn(true);
    ASSERT_TRUE(PumpUntil([&] { return HasRow(u"Ann Lee"); }, "the stored contact"));
    ASSERT_TRUE(Module().Settings()->contactsSupport);
    ASSERT_TRUE(ChooseMenuCommand(Module().ContactsView()->MainMenu(), CContactsView::kCmdPhoneContacts));
    EXPECT_FALSE(Module().Settings()->contactsSupport);
    EXPECT_FALSE(HasRow(u"Ann Lee")) << Rows();
    EXPECT_EQ(int(Module().ContactsView()->RowTexts().size()), Module().Storage()->CountVisibleBuddies());
    Module().Exit(false);
    EXPECT_EQ(program.Run(), 0);
    program.Stop();
}

// When the service could not validate the account's phone number, an invitation SMS in the inbox
// gives it, with the user's yes: the service validates that number and the inviter is asked to
// become a buddy.
TEST_F(ServicesTest, AnUnvalidatedNumberTakesTheInvitationInTheInbox) {
    engine_test::PeerProcess bob({service.BaseUrl(), "bob", "Bob", "secret"});
    ASSERT_TRUE(bob.WaitForLine("LoggedIn"));
    StartAndSignIn(true);
    // Bob's invitation, as bob's phone would have sent it.
    CSettings* settings = Module().Settings();
    const WString me = settings->userId;
    settings->userId = u"bob";
    ASSERT_TRUE(settings->SendInvitationSms("+4917012345"));
    settings->userId = me;
    (void)plat::device::SmsDeliver(u"+4917099999", plat::device::SmsSentMessages().back().text);

    // The service's phone-number result (5), failed (1).
    const std::string line = std::string("SBD") + char(1) + char(5) + char(1);
    velmo::service::Bytes bytes = {'T', static_cast<uint8_t>(line.size())};
    bytes.insert(bytes.end(), line.begin(), line.end());
    boxes.clear();
    service.GetFeatures().SendRaw("alice", bytes);
    ASSERT_TRUE(PumpUntil([&] { return !boxes.empty(); }, "the question about the invitation"));
    EXPECT_NE(boxes[0].find(u"4917012345"), WString::npos) << WideToUtf8(boxes[0]);
    EXPECT_NE(boxes[0].find(u"bob"), WString::npos) << WideToUtf8(boxes[0]);
    // The failed result cleared the flag before the question; the service's answer to the
    // validation sets it again.
    ASSERT_TRUE(PumpUntil([&] { return Module().Storage()->findByNumberOffered.load(); }, "the number validated"));
    EXPECT_TRUE(bob.WaitForLine("AuthorizationRequest alice"));
    Module().Exit(false);
    EXPECT_EQ(program.Run(), 0);
    program.Stop();
}

// The home screen sees the client's state: reconnecting while it starts, online once signed in,
// not registered after a sign-out, not running after the exit.
TEST_F(ServicesTest, HomeScreenStateFollowsTheClient) {
    StartAndSignIn(true);
    ASSERT_TRUE(PumpUntil([&] { return PublishedValue(u"ApplicationState") == APP_ONLINE; }, "published online"));
    EXPECT_EQ(PublishedValue(u"ApplicationMissedCalls"), 0u);
    EXPECT_EQ(PublishedValue(u"ApplicationMissedChats"), 0u);

    ASSERT_TRUE(ChooseMenuCommand(Module().ContactsView()->MainMenu(), CContactsView::kCmdLogout));
    ASSERT_TRUE(PumpUntil([&] { return Showing(Module().AccountSetupView()); }, "account set-up view"));
    EXPECT_EQ(PublishedValue(u"ApplicationState"), static_cast<uint32_t>(APP_NOT_REGISTERED));

    wnd::PostMessage(Module().AccountSetupView()->frameWindow, wnd::WM_CLOSE);  // exit, answered yes
    EXPECT_EQ(program.Run(), 0);
    EXPECT_EQ(PublishedValue(u"ApplicationState"), static_cast<uint32_t>(APP_NOT_RUNNING));
}

// The sounds the server sends at the first sign-in on a fresh device are kept in the install
// folder; the next start has them and asks for none (the server's other sounds never arrive).
TEST_F(ServicesTest, SoundsOfTheFirstSignInAreKeptAndNotFetchedAgain) {
    const char16_t* names[] = {u"ring.mp3", u"beep.mp3", u"callend.mp3"};
    const auto configure = [&](const std::string& tag) {
        velmo::service::FeatureConfig config;
        for (int id = 0; id < 3; ++id) {
            const std::string text = tag + std::to_string(id);
            config.audioFiles[id] = velmo::service::Bytes(text.begin(), text.end());
        }
        service.GetFeatures().Configure(config);
    };
    const auto stored = [&](int id) {
        uint32_t size = 0;
        const auto bytes = ReadWholeFile(plat::fs::InstallFolder() + names[id], size);
        return bytes ? std::string(reinterpret_cast<const char*>(bytes.get()), size) : std::string("(none)");
    };
    configure("first");
    StartAndSignIn(true);
    for (int id = 0; id < 3; ++id) EXPECT_EQ(stored(id), "first" + std::to_string(id)) << id;
    Module().Exit(false);
    EXPECT_EQ(program.Run(), 0);
    program.Stop();

    // The stored account signs in by itself; the session's start is over only after any download.
    configure("second");
    ASSERT_EQ(program.Claim(), -1);
    ASSERT_TRUE(program.Start(wnd::ScreenOptions{}));
    ASSERT_TRUE(PumpUntil([&] { return SessionStarted(1); }, "signed in again"));
    for (int id = 0; id < 3; ++id) EXPECT_EQ(stored(id), "first" + std::to_string(id)) << id;
    Module().Exit(false);
    EXPECT_EQ(program.Run(), 0);
    program.Stop();
}

// A hotspot provider from the server comes with its login: the password is kept for the device,
// and no file under the device root shows it.
TEST_F(ServicesTest, HotspotPasswordsAreNotReadableOnDisk) {
    StartAndSignIn(true);
    velmo::service::HotspotProvider provider;
    provider.id = 7;
    provider.ssids = {"CafeNet"};
    provider.description = "Cafe";
    provider.name = "Cafe";
    provider.userName = "guest";
    provider.password = "hs-s3cret-pw";
    service.GetFeatures().SendProviders("alice", {provider});
    std::string secret;
    ASSERT_TRUE(PumpUntil([&] { return plat::device::ReadProtectedData("wispr-7", secret); }, "the password kept"));
    EXPECT_EQ(secret, provider.password);
    Module().Exit(false);
    EXPECT_EQ(program.Run(), 0);
    program.Stop();

    std::vector<std::string> showing;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root.Path())) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.find(provider.password) != std::string::npos) showing.push_back(entry.path().string());
    }
    EXPECT_TRUE(showing.empty()) << showing.front();
}

// The server's position request asks the user once; the answer is kept, and a later request
// asks nothing (the text notice sent after it proves it was handled).
TEST_F(ServicesTest, PositionRequestAsksTheUserOnce) {
    StartAndSignIn(true);
    const WString question = Module().Skin()->GetString(res::kTextShareYourPositionWith, true);
    ASSERT_FALSE(question.empty());
    auto count = [&](const WString& text) { return std::count(boxes.begin(), boxes.end(), text); };
    auto& features = service.GetFeatures();
    features.SendPositionRequest("alice", 1);
    ASSERT_TRUE(PumpUntil([&] { return count(question) == 1; }, "the position question"));
    features.SendPositionStop("alice");
    features.SendPositionRequest("alice", 1);
    features.SendTextNotice("alice", "News", "marker");
    ASSERT_TRUE(PumpUntil(
        [&] {
            return std::any_of(boxes.begin(), boxes.end(),
                               [](const WString& b) { return b.find(u"marker") != WString::npos; });
        },
        "the marker notice"));
    EXPECT_EQ(count(question), 1);
    CRegistryKey key;
    uint32_t allowed = 0;
    ASSERT_TRUE(key.Open(HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\Velmo"));
    EXPECT_TRUE(key.QueryDWORD(u"GPSReportingAllowed", allowed));
    EXPECT_EQ(allowed, 1u);
}

}  // namespace
