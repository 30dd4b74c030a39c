// Connection manager timings on the simulated networks: from the first run to a bearer reported
// ("known Wi-Fi", "cellular only", an open hotspot with its login), and from a drop to the next
// bearer. Waits the manager makes on the platform clock are its own timers (association, back-off);
// the clock is moved over them at once and their sum is printed beside the real time the run took,
// so the figure that matters is the time spent beyond those waits.
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "connection/connection_manager.h"
#include "connection/tests/connection_test_env.h"
#include "platform/base/clock.h"
#include "platform/device/network.h"
#include "platform/device/network_scenario.h"

namespace {

namespace net = plat::device::net;
using Clock = std::chrono::steady_clock;
constexpr uint32_t kStepMs = 100;

struct Timing {
    double realMs = 0;
    uint64_t waitedMs = 0;  // platform-clock time moved over
};

// Runs until done, moving the manual clock on whenever a thread sits in a timed wait and nothing
// happened for a few real milliseconds.
bool RunUntil(const std::function<bool()>& done, Timing& timing) {
    const auto start = Clock::now();
    for (int round = 0; round < 200000; ++round) {
        for (int poll = 0; poll < 5; ++poll) {
            if (done()) {
                timing.realMs += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                return true;
            }
            velmo::test::SleepRealMs(1);
        }
        if (plat::TimedWaitCount() > 0) {
            plat::AdvanceClock(kStepMs);
            timing.waitedMs += kStepMs;
        }
    }
    return false;
}

struct Case {
    const char* name;
    const char* scenario;
    std::vector<TSavedConnection> saved;
    const char* connected;
    bool drop;  // then time the way back after the network drops
};

bool Run(const Case& c, const std::string& source) {
    velmo::test::ManualClockScope clock;
    conntest::World world;
    std::string error;
    if (!net::LoadScenarioFile(source + "/testing/scenarios/" + c.scenario + ".scenario", error)) {
        std::fprintf(stderr, "%s: %s\n", c.scenario, error.c_str());
        return false;
    }
    world.host.saved = c.saved;
    if (std::string(c.scenario) == "wispr_hotspot")
        world.AddProvider(10, "CityZone,CafeNet", u"City", u"guest", u"letmein");
    CConnectionManager manager(world.host, &world.sink, world.config);
    if (!manager.StartInstance()) return false;
    Timing first;
    manager.Start();
    if (!RunUntil([&] { return world.log.Count(c.connected) > 0; }, first)) {
        std::fprintf(stderr, "%s: never connected\n%s\n", c.name, world.log.Dump().c_str());
        return false;
    }
    std::printf("%-22s first run to bearer: %8.1f ms real, %7.1f s of the manager's timers\n", c.name, first.realMs,
                first.waitedMs / 1000.0);
    if (!c.drop) return true;
    // The drop comes after its own time on the platform clock; timing starts once it is reported.
    Timing untilDrop;
    if (!RunUntil([&] { return world.log.Count("disconnected") > 0; }, untilDrop)) return false;
    Timing back;
    if (!RunUntil([&] { return world.log.Count("connected 1") > 0; }, back)) {
        std::fprintf(stderr, "%s: never reconnected\n%s\n", c.name, world.log.Dump().c_str());
        return false;
    }
    std::printf("%-22s drop to next bearer: %8.1f ms real, %7.1f s of the manager's timers\n", c.name, back.realMs,
                back.waitedMs / 1000.0);
    return true;
}

}  // namespace

int main() {
    const char* source = std::getenv("VELMO_SOURCE_DIR");
    const std::string root = source ? source : ".";
    const Case cases[] = {
        {"known Wi-Fi", "known_wifi", {{u"Home", 3, kNoProvider}, {u"Internet", 4, kNoProvider}}, "connected 4", false},
        {"cellular only", "cellular_only", {{u"Internet", 4, kNoProvider}}, "connected 2", false},
        {"open hotspot (WISPr)", "wispr_hotspot", {{u"City", 6, kNoProvider}}, "connected 4", false},
        {"dropping Wi-Fi",
         "dropping_wifi",
         {{u"Flaky", 3, kNoProvider}, {u"Internet", 4, kNoProvider}},
         "connected 4",
         true},
    };
    std::printf(
        "Connection manager (no peer to compare with: real time beside the manager's own timers;\n"
        "the real time includes this bench's polling, up to 5 ms per 100 ms of waits moved over)\n");
    bool ok = true;
    for (const Case& c : cases) ok = Run(c, root) && ok;
    return ok ? 0 : 1;
}
