// The starter's cases on the test clock, and the program itself with real processes.
#include "starter/starter.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "platform/base/clock.h"
#include "platform/shell/startup.h"
#include "platform/text/utf.h"
#include "platform/registry/registry.h"
#include "status_tile/tests/tile_fixture.h"
#include "testing/support/store_faults.h"

// POSIX leaves this declaration to the program. Run passes it on so that the starter inherits the
// test's environment.
extern char** environ;

namespace {

using StarterTest = TileFixture;
using Starts = std::vector<std::vector<std::string>>;

// Runs each row of the table through RunStarter and compares the exact list of pauses and starts,
// so a delay that is missing, doubled or of the wrong length fails even when the client is started
// correctly.
TEST_F(StarterTest, EachCommandLineWaitsAsItShouldAndStartsTheClientOrNot) {
    const std::string client = InstallProgram(STAND_IN_CLIENT_PATH, "Program Files/Velmo/velmo");
    struct Case {
        const char* commandLine;
        std::optional<uint32_t> autostart, firstRun;
        bool path;
        bool running;
        int endsAfterPauses;  // -1: never
        std::vector<uint32_t> pauses;
        bool started;
    } cases[] = {
        {"/r", {}, {}, true, true, 3, {500, 500, 500}, true},                   // ends in time
        {"/r", {}, {}, true, true, -1, std::vector<uint32_t>(25, 500), false},  // still running after 12.5 s
        {"/r", {}, {}, true, false, -1, {}, true},
        {"/r /a", 1, {}, true, true, 1, {500}, true},  // "/r" wins
        {"/a", 1, {}, true, false, -1, {30000}, true},
        {"/a", 0, {}, true, false, -1, {}, false},
        {"/a", {}, {}, true, false, -1, {}, false},
        {"", {}, 1, true, false, -1, {5000}, true},  // first run
        {"", {}, 2, true, false, -1, {5000}, true},
        {"", {}, 0, true, false, -1, {}, true},
        {"", {}, {}, true, false, -1, {}, true},
        {"", {}, 1, false, false, -1, {5000}, false},  // no "Path"
        {"/a", 1, {}, false, false, -1, {30000}, false},
    };
    // From here on, starts and pauses are collected in started_ and pauses_, which the comparisons
    // in the loop read.
    RecordStarts();
    RecordPauses();
    for (const Case& c : cases) {
        // 99 marks a setting the row leaves unset, to tell it from an explicit 0 in the failure
        // message.
        SCOPED_TRACE(testing::Message() << "\"" << c.commandLine << "\" autostart " << c.autostart.value_or(99)
                                        << " first run " << c.firstRun.value_or(99) << " running " << c.running);
        SetSetting(u"Autostart", c.autostart);
        SetSetting(u"FirstRun", c.firstRun);
        SetPath(c.path ? client : "");
        if (c.running) RunClient(true);
        // Cleared after the row's setup and before the run, so that entries of an earlier row
        // cannot count for this one.
        started_.clear();
        pauses_.clear();
        onPause_ = [&] {
            // Ends the client during the chosen pause. With 3, the first three probes find it
            // running and the fourth finds it gone, giving three pauses of 500. The cast makes the
            // comparison signed, so -1 matches no count and the client keeps running.
            if (int(pauses_.size()) == c.endsAfterPauses) StopClient();
        };
        EXPECT_EQ(0, RunStarter(plat::Utf8ToUtf16(c.commandLine)));
        EXPECT_EQ(c.pauses, pauses_);
        // One start is expected at most, with the program path as its single element and no
        // arguments.
        EXPECT_EQ(c.started ? Starts{{client}} : Starts{}, started_);
        // Rows in which the client outlasts the starter would otherwise leave it running for the
        // next row.
        StopClient();
    }
}

// Without a hook the pauses are waits on the platform clock: at boot the start comes 30 s later.
TEST_F(StarterTest, BootStartWaitsThirtySecondsOnThePlatformClock) {
    const std::string client = InstallProgram(STAND_IN_CLIENT_PATH, "Program Files/Velmo/velmo");
    SetPath(client);
    SetSetting(u"Autostart", 1);
    // Atomic because the starter's thread writes it while the test thread reads it.
    std::atomic<uint64_t> startedAt{0};
    plat::shell::SetLauncherHook([&](const std::vector<std::string>&) {
        startedAt = plat::NowMs();
        return true;
    });
    const uint64_t begin = plat::NowMs();
    std::atomic<bool> done{false};
    // RunStarter blocks in its delay until the clock is advanced, so it needs a thread of its own.
    std::thread starter([&] {
        RunStarter(u"/a");
        done = true;
    });
    // The clock may move only once the starter is waiting. Advanced earlier, the delay would be
    // counted from the later time and the start would miss begin + 30000.
    ASSERT_TRUE(velmo::test::WaitUntil([] { return plat::TimedWaitCount() == 1; }));
    // One millisecond short of the delay: the wait must still be pending and nothing started.
    plat::AdvanceClock(29999);
    ASSERT_TRUE(velmo::test::WaitUntil([] { return plat::TimedWaitCount() == 1; }));
    EXPECT_EQ(0u, startedAt.load());
    plat::AdvanceClock(1);
    EXPECT_TRUE(velmo::test::WaitUntil([&] { return done.load(); }));
    // The thread and the launcher hook use this test's locals by reference, so the thread is
    // joined first and the hook removed after it.
    starter.join();
    plat::shell::SetLauncherHook({});
    EXPECT_EQ(begin + 30000, startedAt.load());
}

// ---- the program, with real processes ----

class StarterProgram : public TileFixture {
protected:
    // Runs VelmoWD with the arguments; its exit code, or -1 when it did not end within 10 s.
    int Run(const std::vector<std::string>& args) {
        std::vector<std::string> argv{STARTER_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> raw;
        // The pointers refer to the strings inside argv, so argv must not be changed after this
        // loop.
        for (std::string& a : argv) raw.push_back(a.data());
        // posix_spawn finds the end of the arguments by this null pointer.
        raw.push_back(nullptr);
        pid_t pid = 0;
        if (posix_spawn(&pid, raw[0], nullptr, nullptr, raw.data(), environ) != 0) return -1;
        int status = 0;
        // WNOHANG makes each waitpid return at once, which lets the 10 s limit take effect; a
        // blocking call would hang with a stuck starter. The call that returns the pid also
        // collects the exit status.
        const bool ended = velmo::test::WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 10000);
        if (!ended) {
            kill(pid, SIGKILL);
            // A killed child still has to be waited for, or it would remain as a zombie.
            waitpid(pid, &status, 0);
            return -1;
        }
        // A starter that died from a signal has no exit code and gives -1, so it cannot pass for a
        // normal end with 0.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string Log() {
        // If the file does not exist, nothing is read and the result is empty, which the tests
        // take to mean that no client was started.
        std::ifstream in(root_.Path() + "/stand_in.log");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    pid_t ClientPid() {
        std::ifstream in(root_.Path() + "/stand_in.pid");
        pid_t pid = 0;
        in >> pid;
        return pid;
    }
    void SetUp() override {
        // The starter is a separate process here, so advancing a test clock in this one could not
        // shorten its waits.
        plat::UseRealClock();
        SetPath(InstallProgram(STAND_IN_CLIENT_PATH, "Program Files/Velmo/velmo"));
    }
};

// After a language change: the client ends, the starter sees it go and starts it again.
TEST_F(StarterProgram, RestartStartsTheClientAgainOnceItHasEnded) {
    ASSERT_EQ(0, Run({}));
    // The starter does not wait for the client it launches, so the log entry can appear after Run
    // has returned.
    ASSERT_TRUE(velmo::test::WaitUntil([&] { return Log() == "started\n"; })) << Log();
    const pid_t first = ClientPid();
    // Needs its own thread because Run blocks until the starter ends. At 700 ms the client
    // outlives the first probe, so the starter has to pause at least once before it sees the
    // client gone.
    std::thread ending([first] {
        velmo::test::SleepRealMs(700);  // the client takes a while to end
        kill(first, SIGTERM);
    });
    EXPECT_EQ(0, Run({"/r"}));
    ending.join();
    // Two log entries prove the second start, and the changed pid proves that it is another
    // process. Waiting for both allows for the log and the pid file being updated at different
    // moments.
    EXPECT_TRUE(velmo::test::WaitUntil([&] { return Log() == "started\nstarted\n" && ClientPid() != first; })) << Log();
    // The client outlives the starter, so the test has to end it.
    kill(ClientPid(), SIGTERM);
}

TEST_F(StarterProgram, EndsWithZeroWhenThereIsNothingToStart) {
    SetSetting(u"Autostart", 0);
    EXPECT_EQ(0, Run({"/a"}));
    SetPath("relative/velmo");
    EXPECT_EQ(0, Run({}));
    EXPECT_EQ("", Log());
}

// A store the starter cannot read is moved aside and replaced, for the client to tell the user; with
// "Path" gone there is nothing to start. One it cannot write is read: the client starts.
TEST_F(StarterProgram, AFaultyStoreIsReplacedOrReadAndTheStarterEndsEitherWay) {
    using velmo::test::StoreFault;
    const std::string client = InstallProgram(STAND_IN_CLIENT_PATH, "Program Files/Velmo/velmo");
    const std::string file = root_.Path() + "/registry.db";
    for (StoreFault fault : {StoreFault::kGarbagePage, StoreFault::kNotADatabase, StoreFault::kImmutableFile}) {
        SCOPED_TRACE(velmo::test::StoreFaultName(fault));
        (void)plat::reg::OpenStore();
        // Set again in each round, because a store replaced in the round before has lost its
        // "Path".
        SetPath(client);
        {
            velmo::test::TempRoot elsewhere;  // the test's own hold on the store goes
            (void)plat::reg::OpenStore();
        }
        ::unlink((root_.Path() + "/stand_in.log").c_str());
        // Taken before the fault is applied, as the reference for the comparison after the run.
        const std::string before = velmo::test::ReadWholeFile(file);
        const bool keeps = velmo::test::StoreFaultKeepsData(fault);
        {
            // The inner block limits the fault to the starter's run; the checks that follow are
            // outside it.
            velmo::test::StoreFaultScope scope(root_.Path(), fault);
            ASSERT_TRUE(scope.Applied());
            EXPECT_EQ(0, Run({}));
        }
        if (keeps) {
            EXPECT_TRUE(velmo::test::WaitUntil([&] { return Log() == "started\n"; })) << Log();
            kill(ClientPid(), SIGTERM);
            // Compared as a plain condition, since EXPECT_EQ would print both files in full on a
            // mismatch.
            EXPECT_TRUE(before == velmo::test::ReadWholeFile(file)) << "the unwritable store changed";
        } else {
            EXPECT_EQ("", Log());
            const plat::reg::StoreReport report = plat::reg::OpenStore();
            // Position 0 means the reported name has to begin with this prefix; finding it further
            // along is not enough.
            EXPECT_EQ(0u, report.movedAside.find("registry-damaged-")) << report.movedAside;
        }
    }
}

// The device's boot runs what is registered to start at boot.
TEST_F(StarterProgram, BootRunsTheRegisteredPrograms) {
    const std::string client = InstallProgram(STAND_IN_CLIENT_PATH, "Windows/StartUp/velmo");
    ASSERT_EQ(0, plat::shell::RegisterStartupProgram(u"velmo", {plat::Utf8ToUtf16(client)}));
    // The expected result is 1, matching the one program registered above.
    EXPECT_EQ(1, plat::shell::RunStartupPrograms());
    EXPECT_TRUE(velmo::test::WaitUntil([&] { return Log() == "started\n"; })) << Log();
    kill(ClientPid(), SIGTERM);
}

}  // namespace
