// The deliverables together: the starter starts the real client, and the home screen's tile (the
// real library in the real host) shows what the running client publishes.
#include <dirent.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/module/tests/home_screen_host.h"
#include "app/module/tests/program_fixture.h"
#include "app/module/tests/published_state.h"
#include "app/status_publisher.h"
#include "platform/device/profile.h"
#include "platform/shell/instance.h"

namespace {

using namespace program_test;

// The client that the starter started for this device root (not a child of ours); 0 when none.
pid_t ClientOfThisRoot(const std::string& root) {
    char program[PATH_MAX];
    if (!realpath(VELMO_PROGRAM, program)) return 0;
    const std::string marker = "VELMO_ROOT=" + root;
    DIR* dir = opendir("/proc");
    if (!dir) return 0;
    pid_t found = 0;
    while (dirent* entry = readdir(dir)) {
        const pid_t pid = std::atoi(entry->d_name);
        if (pid <= 0) continue;
        const std::string base = "/proc/" + std::string(entry->d_name);
        char exe[PATH_MAX] = {};
        const ssize_t n = readlink((base + "/exe").c_str(), exe, sizeof exe - 1);
        if (n <= 0 || std::string(exe, static_cast<size_t>(n)) != program) continue;
        const std::string env = ReadAll(base + "/environ");
        if (env.find(marker + '\0') != std::string::npos) {
            found = pid;
            break;
        }
    }
    closedir(dir);
    return found;
}

// On the Smartphone edition: its home screen paints the tile from the values of the moment.
class HomeScreenTest : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        ASSERT_TRUE(plat::device::SetProfileValue(plat::device::kPlatformTypeKey, "SmartPhone"));
    }
    std::string TileShot(const std::string& name) { return program_test::TileShot(root.Path(), name); }
    void SetClientPath(const std::string& path) {
        CRegistryKey key;
        ASSERT_TRUE(key.Create(HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\Velmo"));
        EXPECT_TRUE(key.SetString(u"Path", Wide(path)));
        EXPECT_TRUE(key.Flush());
    }
};

TEST_F(HomeScreenTest, StarterStartsTheClientAndTheTileFollowsItsState) {
    const std::string notRunning = TileShot("not-running");
    ASSERT_FALSE(notRunning.empty());

    // The starter starts the client named by "Path" and ends; the client shows its window and,
    // with no account yet, publishes "not registered".
    SetClientPath(VELMO_PROGRAM);
    ASSERT_EQ(RunToEnd({STARTER_PATH}), 0);
    ASSERT_TRUE(velmo::test::WaitUntil([] {
        return plat::shell::FindProgramWindow(kProgramName) &&
               PublishedValue(u"ApplicationState") == APP_NOT_REGISTERED;
    })) << "state "
        << PublishedValue(u"ApplicationState");
    const std::string notRegistered = TileShot("not-registered");
    EXPECT_NE(notRegistered, notRunning);

    // The client goes: the tile says so again, whatever it published last.
    const pid_t client = ClientOfThisRoot(root.Path());
    ASSERT_GT(client, 0);
    ASSERT_EQ(kill(client, SIGTERM), 0);
    // The window goes before the process has let go of its instance mutex, which the tile probes.
    ASSERT_TRUE(velmo::test::WaitUntil([] {
        uint32_t error = 0;
        const auto probe = plat::shell::NamedMutex::Create(kProgramName, &error);
        return !plat::shell::FindProgramWindow(kProgramName) && probe && error != plat::shell::kErrorAlreadyExists;
    }));
    EXPECT_EQ(TileShot("gone"), notRunning);

    // The client in this process signs in: the tile shows it online.
    ASSERT_EQ(program.Claim(), -1);
    ModuleOptions smartphone;
    smartphone.pocketPC = false;
    ASSERT_TRUE(program.Start(wnd::ScreenOptions{}, std::move(smartphone)));
    ASSERT_TRUE(PumpUntil([&] { return Showing(Module().AccountSetupView()); }, "account set-up view"));
    LogInThroughForm(u"alice", u"secret");
    ASSERT_TRUE(PumpUntil([&] { return PublishedValue(u"ApplicationState") == APP_ONLINE; }, "online"));
    const std::string online = TileShot("online");
    EXPECT_NE(online, notRunning);
    EXPECT_NE(online, notRegistered);
}

}  // namespace
