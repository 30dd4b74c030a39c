// On a device whose maker's audio library is missing, the first start offers the package that ships
// with the client and hands it to the installer on yes; later starts remove the package's files.
#include <filesystem>
#include <fstream>

#include "app/module/tests/peer_files.h"
#include "app/module/tests/program_fixture.h"
#include "platform/device/profile.h"
#include "platform/shell/installer.h"

namespace {

using namespace program_test;

constexpr uint32_t kQuestion = 870;
constexpr const char16_t* kShipped = u"\\Program Files\\Velmo\\Velmo.iPAQUtil.txt";
constexpr const char16_t* kPackage = u"\\Program Files\\Velmo\\Velmo.iPAQUtil.CAB";
const std::string kContent = "the maker's package";

struct VendorCase {
    const char* name;
    bool libraryPresent;
    bool answer;
    long asked;      // how often the first start asks
    bool installed;  // the package reached the installer
};

class VendorLibraryTest : public ProgramTest, public ::testing::WithParamInterface<VendorCase> {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        ASSERT_TRUE(plat::device::SetProfileValue(plat::device::kOemInfoKey, "HP iPAQ 514 Voice Messenger"));
        // The engine runs in its own library: the device's profile tells every part of it.
        if (!GetParam().libraryPresent) {
            ASSERT_TRUE(plat::device::SetProfileValue(plat::device::kMissingLibrariesKey, "iPAQUtil.dll"));
        }
        CRegistryKey velmo;
        ASSERT_TRUE(velmo.Create(HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\Velmo"));
        ASSERT_TRUE(velmo.SetDWORD(u"FirstRun", 1));
        ASSERT_TRUE(velmo.SetDWORD(u"IsUpdate", 1));  // keeps the home-screen offer out of this test
        ASSERT_TRUE(velmo.Flush());
        const std::string shipped = plat::fs::ToRealPath(kShipped);
        std::filesystem::create_directories(std::filesystem::path(shipped).parent_path());
        std::ofstream(shipped, std::ios::binary) << kContent;
        wnd::SetMessageBoxHook([this](const wnd::MessageBoxRecord& box) {
            boxes.push_back(box.text);
            return GetParam().answer ? wnd::IDYES : wnd::IDNO;
        });
    }
    // Starts the client until its start-up is over and ends it; how often the question was asked.
    long StartAndExit(CProgram& client) {
        boxes.clear();
        EXPECT_EQ(client.Claim(), -1);
        EXPECT_TRUE(client.Start(wnd::ScreenOptions{}, ModuleOptions{}));
        EXPECT_TRUE(PumpUntil(
            [&] {
                const ui::CBaseView* setup = client.Module()->AccountSetupView();
                return setup && client.Module()->CurrentView() == setup;
            },
            "start-up over"));
        const WString question = client.Module()->Skin()->GetString(kQuestion, true);
        EXPECT_FALSE(question.empty());
        client.Module()->Exit(false);
        EXPECT_EQ(client.Run(), 0);
        client.Stop();
        return std::count(boxes.begin(), boxes.end(), question);
    }
    static bool Exists(WStringView path) { return std::filesystem::exists(plat::fs::ToRealPath(path)); }
};

TEST_P(VendorLibraryTest, FirstStartOffersThePackageAndLaterStartsRemoveIt) {
    const VendorCase& c = GetParam();
    EXPECT_EQ(StartAndExit(program), c.asked);
    const WString handedOn = plat::shell::InstallerFolder() + u"Velmo.iPAQUtil.CAB";
    EXPECT_EQ(Exists(handedOn), c.installed);
    if (c.installed) {
        EXPECT_EQ(ReadDeviceFile(handedOn), kContent);
        EXPECT_FALSE(Exists(kShipped));  // renamed to the package
        EXPECT_TRUE(Exists(kPackage));
    } else {
        EXPECT_TRUE(Exists(kShipped));
    }

    // The next start is not a first run: nothing is asked, and the package's files go.
    CProgram second;
    EXPECT_EQ(StartAndExit(second), 0);
    EXPECT_FALSE(Exists(kShipped));
    EXPECT_FALSE(Exists(kPackage));
}

INSTANTIATE_TEST_SUITE_P(Cases, VendorLibraryTest,
                         ::testing::Values(VendorCase{"MissingYes", false, true, 1, true},
                                           VendorCase{"MissingNo", false, false, 1, false},
                                           VendorCase{"Present", true, true, 0, false}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
