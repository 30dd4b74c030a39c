// The update package end to end: sent by the service while signed in, installed only when the
// publisher signed it.
#include <filesystem>
#include <fstream>

#include "app/module/tests/program_fixture.h"
#include "platform/fs/device_path.h"
#include "platform/shell/installer.h"
#include "platform/shell/tests/package_signer.h"
#include "testing/service/features.h"
#include "resources/string_ids.h"

namespace {

using namespace program_test;
using velmo::test::PackageSigner;

// Opens the file for reading, so one that exists but cannot be opened counts as absent too.
bool DeviceFileExists(const WString& devicePath) { return std::ifstream(plat::fs::ToRealPath(devicePath)).good(); }

// A missing file gives an empty vector rather than an error, so a comparison with the 5000
// expected bytes fails by itself.
std::vector<uint8_t> ReadDeviceFile(const WString& devicePath) {
    std::ifstream in(plat::fs::ToRealPath(devicePath), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class UpdatePackageTest : public ProgramTest {
protected:
    // The key has to be in the registry and flushed before Start, so that it is there from the
    // program's first moment. A failed ASSERT leaves this helper only; the calling test carries
    // on.
    void SignInWithPublisherKey(const std::string& pem) {
        CRegistryKey key;
        ASSERT_TRUE(key.Open(HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\Velmo"));
        // Each char is widened by itself, which is enough because PEM text is ASCII.
        EXPECT_TRUE(key.SetString(u"UpdatePublisherKey", WString(pem.begin(), pem.end())));
        EXPECT_TRUE(key.Flush());
        std::filesystem::create_directories(plat::fs::ToRealPath(plat::fs::InstallFolder()));
        ASSERT_EQ(program.Claim(), -1);
        ASSERT_TRUE(program.Start(wnd::ScreenOptions{}));
        LogInThroughForm(u"alice", u"secret");
        ASSERT_TRUE(PumpUntil([&] { return SessionStarted(); }, "logged in"));
        // Drops what was shown during the log-in, so the tests can compare the whole list with the
        // one box they expect.
        boxes.clear();
    }
    WString ErrorBox(uint32_t id) { return ui::WithFullStop(Module().Skin()->GetString(id, true)); }

    // The same file name in two folders: where the update arrives, and where the installer picks
    // it up.
    const WString downloaded = plat::fs::InstallFolder() + u"velmo.cab";
    const WString installed = plat::shell::InstallerFolder() + u"velmo.cab";
    const std::vector<uint8_t> content = std::vector<uint8_t>(5000, 0x5A);
    PackageSigner publisher;
};

TEST_F(UpdatePackageTest, APackageNotSignedByThePublisherIsDeletedAndTheUserTold) {
    SignInWithPublisherKey(publisher.PublicKeyPem());
    // A second signer whose public key the program was not given; the signature is well formed but
    // by the wrong key.
    const PackageSigner stranger;
    service.GetFeatures().SendUpdate("alice", stranger.SignedPackage(content));
    ASSERT_TRUE(PumpUntil([&] { return !boxes.empty(); }, "upgrade failure"));
    EXPECT_EQ(boxes, std::vector<WString>{ErrorBox(635)});
    EXPECT_FALSE(DeviceFileExists(downloaded));
    EXPECT_FALSE(DeviceFileExists(installed));
    // Nothing to install: the program goes on.
    EXPECT_EQ(Module().State(), STATE_ONLINE);
    EXPECT_FALSE(Module().ViewCore()->IsWaitDialogUp());
    // The refused update left the program running, so the test has to end it before Run can
    // return.
    Module().Exit(false);
    EXPECT_EQ(program.Run(), 0);
    program.Stop();
}

TEST_F(UpdatePackageTest, APublisherSignedPackageGoesToTheInstallerAndTheProgramEnds) {
    SignInWithPublisherKey(publisher.PublicKeyPem());
    service.GetFeatures().SendUpdate("alice", publisher.SignedPackage(content));
    ASSERT_TRUE(PumpUntil([&] { return Module().State() == STATE_EXITING; }, "exiting after the hand-off"));
    EXPECT_EQ(program.Run(), 0);
    // The text is read after Run but before Stop, while the module and its skin can still be
    // asked.
    EXPECT_EQ(boxes, std::vector<WString>{
                         ui::WithFullStop(Module().Skin()->GetString(res::kTextVelmoVersionWillUpgrade, true))});
    // The installer gets the bare content, without what SignedPackage put around it.
    EXPECT_EQ(ReadDeviceFile(installed), content);
    EXPECT_FALSE(DeviceFileExists(downloaded));
    program.Stop();
}

TEST_F(UpdatePackageTest, WithoutAPublisherKeyNoPackageIsInstalled) {
    SignInWithPublisherKey("");
    service.GetFeatures().SendUpdate("alice", publisher.SignedPackage(content));
    ASSERT_TRUE(PumpUntil([&] { return !boxes.empty(); }, "upgrade failure"));
    EXPECT_EQ(boxes, std::vector<WString>{ErrorBox(635)});
    EXPECT_FALSE(DeviceFileExists(installed));
    Module().Exit(false);
    EXPECT_EQ(program.Run(), 0);
    program.Stop();
}

}  // namespace
