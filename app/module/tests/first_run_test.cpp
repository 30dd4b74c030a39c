// The first run of a fresh installation offers to put the client on the device's home screen, once:
// the answer is stored where each edition's home screen reads it, and the home screen then shows
// the tile (the real library in the real host) or not.
#include <algorithm>
#include <filesystem>

#include "app/module/tests/home_screen_host.h"
#include "app/module/tests/program_fixture.h"
#include "platform/device/profile.h"

namespace {

using namespace program_test;

constexpr const char16_t* kClientScheme = u"\\Application Data\\Home\\velmo.home.xml";
constexpr const char16_t* kOtherScheme = u"\\Windows\\Home\\other.xml";

struct FirstRunCase {
    const char* name;
    bool pocketPC;
    bool answer;
    uint32_t question;
    int todayItemEnabled;    // -1: no Today item written
    const char16_t* scheme;  // the home scheme afterwards
    const char16_t* saved;   // the scheme kept to restore; null: none
};

class FirstRunTest : public ProgramTest, public ::testing::WithParamInterface<FirstRunCase> {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        const FirstRunCase& c = GetParam();
        ASSERT_TRUE(
            plat::device::SetProfileValue(plat::device::kPlatformTypeKey, c.pocketPC ? "PocketPC" : "SmartPhone"));
        // The installation: the tile's library in \Windows, the first-run mark, the home scheme of the moment.
        const std::string windows = root.Path() + "/Windows";
        std::filesystem::create_directories(windows);
        std::filesystem::copy_file(STATUS_TILE_PATH, windows + "/libStatusTile.so");
        std::filesystem::permissions(windows + "/libStatusTile.so", std::filesystem::perms(0755));
        CRegistryKey velmo, home;
        ASSERT_TRUE(velmo.Create(HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\Velmo"));
        ASSERT_TRUE(velmo.SetDWORD(u"FirstRun", 1));
        ASSERT_TRUE(velmo.Flush());
        ASSERT_TRUE(home.Create(HKEY_CURRENT_USER, u"ControlPanel\\Home"));
        ASSERT_TRUE(home.SetString(u"Scheme", kOtherScheme));
        ASSERT_TRUE(home.Flush());
        wnd::SetMessageBoxHook([this](const wnd::MessageBoxRecord& box) {
            boxes.push_back(box.text);
            return GetParam().answer ? wnd::IDYES : wnd::IDNO;
        });
    }
    // Starts the client, waits until its start-up is over, and ends it; how often the offer was made.
    long StartAndExit(CProgram& client) {
        ModuleOptions options;
        options.pocketPC = GetParam().pocketPC;
        EXPECT_EQ(client.Claim(), -1);
        EXPECT_TRUE(client.Start(wnd::ScreenOptions{}, std::move(options)));
        const ui::CBaseView* setup = nullptr;
        EXPECT_TRUE(PumpUntil(
            [&] {
                setup = client.Module()->AccountSetupView();
                return setup && client.Module()->CurrentView() == setup;
            },
            "start-up over"));
        const WString question = client.Module()->Skin()->GetString(GetParam().question, true);
        EXPECT_FALSE(question.empty());
        client.Module()->Exit(false);
        EXPECT_EQ(client.Run(), 0);
        client.Stop();
        return std::count(boxes.begin(), boxes.end(), question);
    }
    std::string HomeShot(const std::string& name) {
        const std::string file = root.Path() + "/" + name + ".png";
        EXPECT_EQ(RunToEnd({HOMESCREEN_PATH, "--screenshot", file}), 0) << name;
        return ReadAll(file);
    }
};

TEST_P(FirstRunTest, OffersTheHomeScreenItemOnceAndStoresTheAnswer) {
    const FirstRunCase& c = GetParam();
    const std::string before = HomeShot("before");
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(StartAndExit(program), 1);

    CRegistryKey velmo;
    ASSERT_TRUE(velmo.Open(HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\Velmo"));
    uint32_t firstRun = 1;
    EXPECT_TRUE(velmo.QueryDWORD(u"FirstRun", firstRun));
    EXPECT_EQ(firstRun, 0u);
    CRegistryKey today;
    uint32_t enabled = 0;
    const bool hasItem = today.Open(HKEY_LOCAL_MACHINE, u"\\Software\\Microsoft\\Today\\Items\\Velmo") &&
                         today.QueryDWORD(u"Enabled", enabled);
    EXPECT_EQ(hasItem ? int(enabled) : -1, c.todayItemEnabled);
    CRegistryKey home;
    WString scheme, saved;
    ASSERT_TRUE(home.Open(HKEY_CURRENT_USER, u"ControlPanel\\Home"));
    EXPECT_TRUE(home.QueryString(u"Scheme", scheme));
    EXPECT_EQ(scheme, c.scheme);
    EXPECT_EQ(velmo.QueryString(u"Scheme", saved) ? saved : WString(u"none"), c.saved ? c.saved : u"none");

    // The Today screen shows the item it was allowed to; the Smartphone's scheme is its own file.
    if (c.pocketPC) {
        EXPECT_EQ(HomeShot("after") != before, c.todayItemEnabled == 1);
    }

    // The next start asks nothing.
    CProgram second;
    EXPECT_EQ(StartAndExit(second), 1);
}

INSTANTIATE_TEST_SUITE_P(Answers, FirstRunTest,
                         ::testing::Values(FirstRunCase{"PocketPCYes", true, true, 803, 1, kOtherScheme, nullptr},
                                           FirstRunCase{"PocketPCNo", true, false, 803, 0, kOtherScheme, nullptr},
                                           FirstRunCase{"SmartphoneYes", false, true, 802, -1, kClientScheme,
                                                        kOtherScheme},
                                           FirstRunCase{"SmartphoneNo", false, false, 802, -1, kOtherScheme, nullptr}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
