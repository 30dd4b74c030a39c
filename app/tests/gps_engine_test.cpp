#include "app/gps_engine.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/registry.h"
#include "platform/base/clock.h"
#include "platform/device/profile.h"
#include "app/tests/loopback_port.h"
#include "testing/support/temp_root.h"

extern char** environ;

namespace {

bool Listens(uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = device_test::LoopbackAddress(port);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

// gpsd's own replay tool on a loopback port, replaying the track of testing/gps over and over.
// Its control socket, named by its process ID, goes to tempDir: left in a shared folder, it would
// outlive it, and a later gpsfake given the same ID would find it there and hand its device to nobody.
class GpsFake {
public:
    explicit GpsFake(const std::string& tempDir) : port(device_test::FreeLoopbackPort()) {
        const std::string track =
            (std::filesystem::path(__FILE__).parent_path() / "../../testing/gps/track.nmea").lexically_normal();
        std::vector<std::string> args{"gpsfake", "-q", "-n", "-c", "0.05", "-P", std::to_string(port), track};
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);  // its own group, with its gpsd
        posix_spawnattr_setpgroup(&attr, 0);
        std::vector<std::string> env{"TMPDIR=" + tempDir};
        for (char** e = environ; *e; ++e) {
            if (std::strncmp(*e, "TMPDIR=", 7) != 0) env.emplace_back(*e);
        }
        std::vector<char*> envp;
        for (auto& entry : env) envp.push_back(entry.data());
        envp.push_back(nullptr);
        if (posix_spawnp(&pid, "gpsfake", nullptr, &attr, argv.data(), envp.data()) != 0) pid = 0;
        posix_spawnattr_destroy(&attr);
    }
    ~GpsFake() {
        if (pid <= 0) return;
        // gpsfake stops gpsd from its signal handler, which can spin for ever when the signal lands
        // while its main loop is polling gpsd. Given time to end, the group is then killed outright.
        kill(-pid, SIGTERM);
        int status = 0;
        if (!velmo::test::WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 10000)) {
            kill(-pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
    }
    // What gpsd says of its devices, for a failure message.
    std::string Devices() {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = device_test::LoopbackAddress(port);
        std::string seen;
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            write(fd, "?DEVICES;\n", 10) == 10) {
            timeval wait{2, 0};
            setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
            char buffer[2048];
            for (ssize_t got;
                 seen.find("\"DEVICES\"") == std::string::npos && (got = read(fd, buffer, sizeof buffer)) > 0;) {
                seen.append(buffer, size_t(got));
            }
        } else {
            seen = "gpsd does not answer";
        }
        close(fd);
        return seen;
    }
    bool WaitListening() {
        return pid > 0 && velmo::test::WaitUntil([&] { return Listens(port); }, 20000);
    }

    uint16_t port;
    pid_t pid = 0;
};

struct Position {
    double latitude;
    double longitude;
};

class Sink : public IGPSReportSink {
public:
    void SetGPSState(int state) override {
        std::lock_guard<std::mutex> guard(lock_);
        states.push_back(state);
        changed_.notify_all();
    }
    void SendGPSPosition(int a, int b, int c, int d) override {
        const uint64_t lat = uint64_t(uint32_t(a)) | uint64_t(uint32_t(b)) << 32;
        const uint64_t lon = uint64_t(uint32_t(c)) | uint64_t(uint32_t(d)) << 32;
        Position p;
        std::memcpy(&p.latitude, &lat, sizeof lat);
        std::memcpy(&p.longitude, &lon, sizeof lon);
        std::lock_guard<std::mutex> guard(lock_);
        positions.push_back(p);
        changed_.notify_all();
    }
    template <typename Cond>
    bool WaitFor(Cond cond) {
        std::unique_lock<std::mutex> guard(lock_);
        return changed_.wait_for(guard, std::chrono::seconds(20), cond);
    }
    std::vector<int> States() {
        std::lock_guard<std::mutex> guard(lock_);
        return states;
    }
    size_t PositionCount() {
        std::lock_guard<std::mutex> guard(lock_);
        return positions.size();
    }

    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<int> states;
    std::vector<Position> positions;
};

class GpsEngineTest : public ::testing::Test {
protected:
    void SetUp() override { plat::UseManualClock(); }
    void TearDown() override { plat::UseRealClock(); }

    // Moves the clock on by whole periods until the timer's tick lets the next position through.
    // (The timer re-arms itself from its own tick, so a move may land just before its new wait
    // began; the next move then ends that wait.)
    void NextPosition(uint32_t ms) {
        const size_t before = sink.PositionCount();
        for (int round = 0; round < 50 && sink.PositionCount() == before; ++round) {
            ASSERT_TRUE(velmo::test::WaitUntil([] { return plat::TimedWaitCount() >= 1; }));
            plat::AdvanceClock(ms);
            velmo::test::WaitUntil([&] { return sink.PositionCount() > before; }, 500);
        }
        EXPECT_EQ(sink.PositionCount(), before + 1);
    }

    velmo::test::TempRoot root;
    Sink sink;
    int asked = 0;
    bool answer = false;
    CGPSEngine engine{&sink, [this] {
                          ++asked;
                          return answer;
                      }};
};

// The replayed track reaches the server one position per period, only after the user agreed,
// never faster than the period (also for a period of 0), and the stop request ends it.
TEST_F(GpsEngineTest, ReplayedTrackIsReportedOncePerPeriodAfterTheUserAgreed) {
    GpsFake gpsfake(root.Path());
    ASSERT_TRUE(gpsfake.WaitListening()) << "gpsfake did not start";
    ASSERT_TRUE(plat::device::SetProfileValue("gpsd", "127.0.0.1:" + std::to_string(gpsfake.port)));

    engine.Start(1);  // the user says no
    engine.Start(1);  // and is not asked again
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(engine.IsRunning());
    EXPECT_EQ(sink.states, (std::vector<int>{1, 1}));

    engine.SetReportingAllowed(true);
    engine.Start(0);
    ASSERT_TRUE(sink.WaitFor([&] { return sink.positions.size() == 1; }))
        << "states " << testing::PrintToString(sink.States()) << "; gpsd: " << gpsfake.Devices();
    engine.Start(60);  // while running: the period stays
    // Many more fixes arrive within the period (a second client of gpsd counts them); none is sent.
    auto watcher = plat::device::GpsDevice::Open(plat::CreateEvent(false, false), plat::CreateEvent(false, false));
    ASSERT_TRUE(watcher);
    ASSERT_TRUE(velmo::test::WaitUntil([&] { return watcher->FixCount() >= 5; }, 20000));
    EXPECT_EQ(sink.PositionCount(), 1u);
    for (int period = 2; period <= 4; ++period) NextPosition(1000);
    engine.Stop();
    engine.Stop();
    EXPECT_EQ(sink.states, (std::vector<int>{1, 1, 0, 4}));
    for (const auto& p : sink.positions) {
        EXPECT_NEAR(p.latitude, 52.519, 0.003);
        EXPECT_NEAR(p.longitude, 13.4025, 0.003);
    }

    // The user takes the agreement back: a running report stops.
    engine.Start(1);
    ASSERT_TRUE(sink.WaitFor([&] { return sink.positions.size() == 5; }));
    engine.SetReportingAllowed(false);
    EXPECT_FALSE(engine.IsRunning());
    engine.Start(1);
    EXPECT_EQ(sink.states, (std::vector<int>{1, 1, 0, 4, 4, 1}));
    EXPECT_EQ(asked, 1);
}

TEST_F(GpsEngineTest, WithoutGpsdTheFirstTickStops) {
    ASSERT_TRUE(plat::device::SetProfileValue("gpsd", "127.0.0.1:" + std::to_string(device_test::FreeLoopbackPort())));
    answer = true;
    engine.Start(1);
    EXPECT_FALSE(CGPSEngine::IsGPSConfigured());
    EXPECT_TRUE(engine.IsRunning());
    ASSERT_TRUE(velmo::test::WaitUntil([] { return plat::TimedWaitCount() >= 1; }));
    plat::AdvanceClock(1000);
    ASSERT_TRUE(sink.WaitFor([&] { return !sink.states.empty(); }));
    EXPECT_EQ(sink.states, (std::vector<int>{1}));
    EXPECT_TRUE(sink.positions.empty());
    EXPECT_FALSE(engine.IsRunning());
}

TEST(GpsPosition, WordsAreTheDoublesLowWordFirst) {
    int words[4];
    CGPSEngine::SplitPosition(1.0, -2.5, words);
    EXPECT_EQ(uint32_t(words[0]), 0u);
    EXPECT_EQ(uint32_t(words[1]), 0x3FF00000u);
    EXPECT_EQ(uint32_t(words[2]), 0u);
    EXPECT_EQ(uint32_t(words[3]), 0xC0040000u);
}

}  // namespace
