// The real program killed inside its writes for a missed call (the history record and the settings
// around it) leaves a sound store that lost at most the write in progress, and starts again on it.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/history_manager.h"
#include "app/module/tests/published_state.h"
#include "app/module/tests/signed_in_fixture.h"
#include "app/status_publisher.h"
#include "testing/support/integrity_check.h"
#include "foundation/registry.h"
#include "platform/registry/registry.h"

extern char** environ;

namespace {

using namespace program_test;

// The descriptors on which the program's preloaded pausing files talk to the test.
constexpr int kPauseInput = 10;
constexpr int kPauseOutput = 11;
constexpr const char16_t* kSettingsKey = u"\\SOFTWARE\\Velmo";

// The real program, headless on the test's device root, pausing before each write to its store.
// A thread of the test lets every pause go on until Arm; then it kills the program at the chosen
// pause.
class PausedProgram {
public:
    PausedProgram() {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0) return;
        if (::pipe2(out, O_CLOEXEC) != 0) {
            ::close(in[0]);
            ::close(in[1]);
            return;
        }
        std::vector<std::string> settings;
        std::string asan = "verify_asan_link_order=0";  // the pausing library comes before the sanitizer's
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (entry.rfind("ASAN_OPTIONS=", 0) == 0)
                asan = entry.substr(13) + ":" + asan;
            else if (entry.rfind("LD_PRELOAD=", 0) != 0)
                settings.push_back(entry);
        }
        settings.push_back("ASAN_OPTIONS=" + asan);
        settings.push_back(std::string("LD_PRELOAD=") + PAUSING_PRELOAD);
        settings.push_back("VELMO_PAUSE_FDS=" + std::to_string(kPauseInput) + "," + std::to_string(kPauseOutput));
        std::vector<char*> env;
        for (std::string& entry : settings) env.push_back(entry.data());
        env.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], kPauseInput);
        posix_spawn_file_actions_adddup2(&actions, out[1], kPauseOutput);
        char* argv[] = {const_cast<char*>(VELMO_PROGRAM), const_cast<char*>("--headless"), nullptr};
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv, env.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        input_ = in[1];
        output_ = out[0];
        if (pid_ > 0) server_ = std::thread([this] { Serve(); });
    }
    ~PausedProgram() {
        Kill();
        if (input_ >= 0) ::close(input_);
        if (server_.joinable()) server_.join();
        if (output_ >= 0) ::close(output_);
    }
    PausedProgram(const PausedProgram&) = delete;
    PausedProgram& operator=(const PausedProgram&) = delete;

    bool Started() const { return pid_ > 0; }
    // From now on, the program is killed at the pause that comes after `passes` others, whether
    // in a write transaction or in a copy of the log into the store's file.
    void Arm(int passes) {
        std::lock_guard<std::mutex> hold(lock_);
        armed_ = true;
        passes_ = passes;
    }
    bool Killed() const { return killed_.load(); }
    std::string Seen() {
        std::lock_guard<std::mutex> hold(lock_);
        return seen_;
    }
    void Kill() {
        std::lock_guard<std::mutex> hold(lock_);
        KillLocked();
    }

private:
    void KillLocked() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        killed_ = true;
        plat::NotifyChange();
    }
    // Answers the pauses until the program ends or is killed.
    void Serve() {
        std::string pending;
        char buffer[256];
        for (ssize_t got; (got = ::read(output_, buffer, sizeof buffer)) > 0;) {
            pending.append(buffer, size_t(got));
            for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
                const std::string line = pending.substr(0, end);
                pending.erase(0, end + 1);
                std::lock_guard<std::mutex> hold(lock_);
                if (pid_ <= 0) return;
                seen_ += line + (armed_ ? " (armed); " : "; ");
                if (armed_ && passes_-- == 0) {
                    KillLocked();
                    return;
                }
                if (::write(input_, "go\n", 3) != 3) return;
            }
        }
    }

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::thread server_;
    std::mutex lock_;  // guards what follows, and the program's end
    bool armed_ = false;
    int passes_ = 0;
    std::string seen_;
    std::atomic<bool> killed_{false};
};

using store_test::IntegrityCheck;

// The history records in the store, read through a connection of the test's own.
size_t StoredRecords() {
    std::vector<HistoryRecord*> records;
    {
        CHistoryManager history;
        history.Load(records);
    }
    for (HistoryRecord* record : records) {
        EXPECT_EQ(record->peer, u"bob");
        delete record;
    }
    return records.size();
}

// The speaker volume in the store; 0 when it cannot be read.
uint32_t StoredVolume() {
    CRegistryKey key;
    uint32_t volume = 0;
    if (!key.Open(HKEY_LOCAL_MACHINE, kSettingsKey) || !key.QueryDWORD(u"SpeakVolume", volume)) return 0;
    return volume;
}

// The rounds: each kills the program at a later one of its pauses inside the writes of a missed
// call (a history record, and the volume that the end of the call writes back), so that the kills
// move through all of them. A call that writes less than a round waits for ends with the program
// killed once it has stored both.
constexpr int kRounds = 20;
int PausesBeforeKill(int round) { return round + round / 2; }

// A watch that ends with its scope.
struct ClosedWatch {
    plat::reg::WatchId id;
    ~ClosedWatch() { plat::reg::CloseWatch(id); }
};

class StoreKillProgramTest : public SignedInTest {};

TEST_F(StoreKillProgramTest, TheProgramKilledInsideItsWritesOfAMissedCallLeavesASoundStoreThatLostAtMostThatWrite) {
    engine_test::PeerProcess bob({service.BaseUrl(), "bob", "Bob", "secret"});
    SignInWithBob(bob);
    ExitAndStop();
    const std::string file = root.Path() + "/registry.db";
    // Each round kills a new start of the program inside its writes for a second call of bob's: the
    // history record and the speaker volume that the end of the call writes back.
    constexpr uint32_t kVolume = 20;     // the program's volume, written at the end of a call
    constexpr uint32_t kOldVolume = 7;   // the stored one the test puts before the call
    size_t records = 0;                  // the records the store holds
    int recordKept = 0, recordLost = 0;  // rounds killed after and before the record's commit
    int volumeKept = 0, volumeLost = 0;  // the same for the volume
    const auto began = std::chrono::steady_clock::now();
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("killed after " + std::to_string(PausesBeforeKill(round)) + " pauses");
        // A killed program leaves its state published: this start's own is waited for.
        ASSERT_TRUE(WriteRegistryDWORD(u"\\SOFTWARE\\Velmo\\StatusTileData", u"ApplicationState", APP_NOT_RUNNING));
        // The program starts with its volume, which the end of a call writes back; a first call's
        // is waited for before the second.
        ASSERT_TRUE(WriteRegistryDWORD(kSettingsKey, u"SpeakVolume", kVolume));
        std::atomic<int> settingsWritten{0};
        const ClosedWatch watch{plat::reg::WatchKey(HKEY_LOCAL_MACHINE, kSettingsKey, [&] { ++settingsWritten; })};
        ASSERT_NE(watch.id, 0u);
        PausedProgram alice;
        ASSERT_TRUE(alice.Started());
        ASSERT_TRUE(velmo::test::WaitUntil([] { return PublishedValue(u"ApplicationState") == APP_ONLINE; },
                                           velmo::test::kWaitMs, "alice online"))
            << alice.Seen();
        // A first missed call is stored and ended: what the program writes from then on is for
        // the second.
        const int before = settingsWritten.load();
        ASSERT_TRUE(bob.Send("dial " + kind + " alice"));
        ASSERT_TRUE(bob.Send("hangup"));
        ASSERT_TRUE(
            velmo::test::WaitUntil([&] { return StoredRecords() == records + 1 && settingsWritten.load() > before; },
                                   velmo::test::kWaitMs, "the first call stored and ended"))
            << alice.Seen();
        ++records;
        ASSERT_TRUE(WriteRegistryDWORD(kSettingsKey, u"SpeakVolume", kOldVolume));
        alice.Arm(PausesBeforeKill(round));
        ASSERT_TRUE(bob.Send("dial " + kind + " alice"));
        ASSERT_TRUE(bob.Send("hangup"));
        ASSERT_TRUE(velmo::test::WaitUntil(
            [&] { return alice.Killed() || (StoredRecords() == records + 1 && StoredVolume() == kVolume); },
            velmo::test::kWaitMs, "alice killed or the second call stored"))
            << alice.Seen();
        alice.Kill();

        ASSERT_EQ(IntegrityCheck(file), "ok");
        const size_t now = StoredRecords();
        EXPECT_TRUE(now == records || now == records + 1) << now << " records, " << records << " before";
        (now == records ? recordLost : recordKept)++;
        records = now;
        const uint32_t volume = StoredVolume();
        EXPECT_TRUE(volume == kOldVolume || volume == kVolume) << volume;
        (volume == kOldVolume ? volumeLost : volumeKept)++;
    }
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
    std::printf("%d rounds in %lld ms\n", kRounds, static_cast<long long>(took.count()));
    // The kills landed on both sides of each commit.
    EXPECT_GT(recordKept, 0);
    EXPECT_GT(recordLost, 0);
    EXPECT_GT(volumeKept, 0);
    EXPECT_GT(volumeLost, 0);
    // The program starts again on the store as it was left: signed in, with no word about the store,
    // and the calls that were kept.
    CProgram again;
    ASSERT_EQ(again.Claim(), -1);
    boxes.clear();
    ASSERT_TRUE(again.Start(wnd::ScreenOptions{}));
    ASSERT_TRUE(PumpUntil(
        [&] {
            CVelmoModule* module = again.Module();
            return module && module->ContactsView() && module->CurrentView() == module->ContactsView();
        },
        "alice signed in again"));
    EXPECT_EQ(again.Module()->Storage()->GetHistoryCount(), int32_t(records));
    EXPECT_TRUE(boxes.empty());
    again.Module()->Exit(false);
    EXPECT_EQ(again.Run(), 0);
    again.Stop();
}

}  // namespace
