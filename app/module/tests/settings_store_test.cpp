// A damaged or unwritable settings store: the program says so once, goes on, and keeps what it can.
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <utility>

#include "app/history_manager.h"
#include "app/module/tests/program_fixture.h"
#include "platform/registry/registry.h"
#include "testing/support/store_faults.h"

namespace {

using namespace program_test;
using velmo::test::StoreFault;
namespace fs = std::filesystem;

// Closes the store of the root in use, so that its file can be copied or changed from outside: the
// store of another root takes its place for a moment.
void CloseStore() {
    velmo::test::TempRoot elsewhere;
    (void)plat::reg::OpenStore();
}

// Copies a device root, but for its run folder, which comes empty (a program's lock and socket
// are no part of the copy), and the store's log, which was merged into the store.
void CopyRoot(const std::string& from, const std::string& to) {
    for (const auto& entry : fs::directory_iterator(from)) {
        const std::string name = entry.path().filename().string();
        if (name == "registry.db-wal" || name == "registry.db-shm") continue;
        if (name == "run") {
            fs::create_directory(fs::path(to) / "run");
            continue;
        }
        fs::copy(entry.path(), fs::path(to) / entry.path().filename(), fs::copy_options::recursive);
    }
}

// The names in the folder that start with prefix.
std::vector<std::string> NamesStartingWith(const std::string& folder, const std::string& prefix) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0) names.push_back(name);
    }
    return names;
}

// Spoils every page of the store but its first while a program has it open, as failing storage
// would: its log is copied into the file, the pages are overwritten, and a change to the first page
// through a connection of its own makes every other connection read the file again.
bool SpoilOpenStore(const std::string& file) {
    sqlite3* db = nullptr;
    bool done = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
    done = done && sqlite3_busy_timeout(db, 10000) == SQLITE_OK &&
           sqlite3_exec(db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr) == SQLITE_OK &&
           sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) == SQLITE_OK;
    if (done) {
        const std::string bytes = velmo::test::ReadWholeFile(file);
        const size_t page = (size_t(uint8_t(bytes[16])) << 8) | uint8_t(bytes[17]);
        std::string garbage(bytes.size() - page, '\x5A');
        const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
        done = fd >= 0 && ::pwrite(fd, garbage.data(), garbage.size(), off_t(page)) == ssize_t(garbage.size());
        if (fd >= 0) ::close(fd);
    }
    done = done && sqlite3_exec(db, "PRAGMA user_version = 7", nullptr, nullptr, nullptr) == SQLITE_OK;
    // The spoilt file stays as it is when this connection goes.
    (void)sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_close(db);
    return done;
}

class SettingsStoreTest : public ProgramTest {
protected:
    // Signs alice in on the fixture's root, leaves a missed call from bob in her history, ends the
    // program and closes the store: a signed-in device root to copy.
    void MakeSignedInRoot() {
        ASSERT_EQ(program.Claim(), -1);
        ASSERT_TRUE(program.Start(wnd::ScreenOptions{}));
        LogInThroughForm(u"alice", u"secret");
        ASSERT_TRUE(PumpUntil([&] { return SessionStarted() && Showing(Module().ContactsView()); }, "alice signed in"));
        MissedCallFromBob();
        ASSERT_EQ(Module().Storage()->GetHistoryCount(), 1);
        StopProgram();
        // Everything committed goes into the file itself, which is copied without its log.
        ASSERT_EQ(plat::reg::FlushKey(HKEY_LOCAL_MACHINE), plat::reg::ERROR_SUCCESS);
        CloseStore();
    }
    // A call from bob rings and ends unanswered: a record for the history.
    void MissedCallFromBob() {
        CallInfo call;
        call.callType = 1;
        call.peer = u"bob";
        for (int state : {CALL_INCOMING, CALL_ENDED}) {
            call.state = state;
            Module().Storage()->UpdateCallState(call);
        }
    }
    void StopProgram() {
        Module().Exit(false);
        EXPECT_EQ(program.Run(), 0);
        program.Stop();
    }
    WString Text(uint32_t id) { return Module().Skin()->GetString(id, true); }
    size_t BoxesSaying(const WString& text) { return size_t(std::count(boxes.begin(), boxes.end(), text)); }
};

TEST_F(SettingsStoreTest, EachStoreFaultIsToldOnceAndTheProgramGoesOnWithWhatItCouldRead) {
    MakeSignedInRoot();
    const StoreFault faults[] = {StoreFault::kTruncated,     StoreFault::kGarbagePage,   StoreFault::kGarbageHeader,
                                 StoreFault::kNotADatabase,  StoreFault::kFolderInPlace, StoreFault::kReadOnlyRoot,
                                 StoreFault::kImmutableFile, StoreFault::kDiskFull};
    for (StoreFault fault : faults) {
        SCOPED_TRACE(velmo::test::StoreFaultName(fault));
        velmo::test::TempRoot device;
        CopyRoot(root.Path(), device.Path());
        const std::string before = velmo::test::ReadWholeFile(device.Path() + "/registry.db");
        {
            velmo::test::StoreFaultScope scope(device.Path(), fault);
            ASSERT_TRUE(scope.Applied());
            const std::string damaged = velmo::test::ReadWholeFile(device.Path() + "/registry.db");
            boxes.clear();
            ASSERT_EQ(program.Claim(), -1);
            ASSERT_TRUE(program.Start(wnd::ScreenOptions{}));
            if (velmo::test::StoreFaultKeepsData(fault)) {
                // The account and the history are read: alice is signed in again without a form,
                // and told that changes will not be kept, once, however often a write fails.
                ASSERT_TRUE(
                    PumpUntil([&] { return SessionStarted() && Showing(Module().ContactsView()); }, "alice signed in"))
                    << (boxes.empty() ? "" : plat::Utf16ToUtf8(boxes[0]));
                ASSERT_TRUE(PumpUntil([&] { return Module().Storage()->GetHistoryCount() > 0; }, "her history"));
                EXPECT_EQ(Module().Storage()->GetHistoryRecord(0)->peer, u"bob");
                std::vector<HistoryRecord*> stored;
                Module().Settings()->History().Load(stored);
                ASSERT_EQ(stored.size(), 1u);
                EXPECT_EQ(stored[0]->peer, u"bob");
                for (HistoryRecord* record : stored) delete record;
                EXPECT_EQ(Module().Settings()->userId, u"alice");
                EXPECT_EQ(BoxesSaying(ui::WithFullStop(Text(972))), 1u);
                EXPECT_EQ(boxes.size(), 1u);
                EXPECT_TRUE(NamesStartingWith(device.Path(), "registry-damaged-").empty());
            } else {
                // A fresh store: the account form, and where the old file is kept.
                ASSERT_TRUE(PumpUntil([&] { return Showing(Module().AccountSetupView()); }, "account set-up view"));
                const auto kept = NamesStartingWith(device.Path(), "registry-damaged-");
                ASSERT_EQ(kept.size(), 1u);
                const WString told =
                    ui::WithFullStop(ui::SubstituteText(Text(971), u"\\" + plat::Utf8ToUtf16(kept[0])));
                EXPECT_EQ(boxes, std::vector<WString>{told});
                if (fault != StoreFault::kFolderInPlace) {
                    EXPECT_TRUE(velmo::test::ReadWholeFile(device.Path() + "/" + kept[0]) == damaged)
                        << "the kept file differs from the damaged one";
                }
                EXPECT_TRUE(Module().Settings()->userId.empty());
            }
            StopProgram();
            CloseStore();
        }
        // The next start on the same root has nothing more to tell.
        if (!velmo::test::StoreFaultKeepsData(fault)) {
            boxes.clear();
            ASSERT_EQ(program.Claim(), -1);
            ASSERT_TRUE(program.Start(wnd::ScreenOptions{}));
            ASSERT_TRUE(PumpUntil([&] { return Showing(Module().AccountSetupView()); }, "account set-up view again"));
            EXPECT_TRUE(boxes.empty());
            StopProgram();
            CloseStore();
        } else {
            // What could not be written changed nothing in the file.
            EXPECT_TRUE(velmo::test::ReadWholeFile(device.Path() + "/registry.db") == before)
                << "the unwritable store changed";
        }
    }
}

// A damaged store in a root that cannot be changed can be neither read nor moved aside: the program
// runs on its defaults, reaches the account form and says that changes will not be kept.
TEST_F(SettingsStoreTest, AStoreThatCanBeNeitherReadNorReplacedLeavesTheProgramOnItsDefaults) {
    MakeSignedInRoot();
    velmo::test::TempRoot device;
    CopyRoot(root.Path(), device.Path());
    velmo::test::StoreFaultScope damage(device.Path(), StoreFault::kGarbageHeader);
    velmo::test::StoreFaultScope readOnly(device.Path(), StoreFault::kReadOnlyRoot);
    ASSERT_TRUE(damage.Applied() && readOnly.Applied());
    boxes.clear();
    ASSERT_EQ(program.Claim(), -1);
    ASSERT_TRUE(program.Start(wnd::ScreenOptions{}));
    ASSERT_TRUE(PumpUntil([&] { return Showing(Module().AccountSetupView()); }, "account set-up view"))
        << plat::Utf16ToUtf8(boxes.empty() ? WString() : boxes.back());
    EXPECT_EQ(boxes, std::vector<WString>{ui::WithFullStop(Text(972))});
    EXPECT_TRUE(Module().Settings()->userId.empty());
    EXPECT_TRUE(NamesStartingWith(device.Path(), "registry-damaged-").empty());
    StopProgram();
    CloseStore();
}

// A root that cannot be changed, whose store's log holds the latest change (the program that made it
// ended before it reached the file, and the log's index is gone): the program reads it too.
TEST_F(SettingsStoreTest, AReadOnlyRootWithALogGivesTheProgramTheLatestChanges) {
    MakeSignedInRoot();
    (void)plat::reg::OpenStore();
    HistoryRecord carol;
    carol.id = 1000;
    carol.peer = u"carol";
    carol.start = CDateTime::Now();
    ASSERT_EQ(CHistoryManager().AddRecord(carol), carol.id);  // into the store's log only
    const std::string file = velmo::test::ReadWholeFile(root.Path() + "/registry.db");
    const std::string log = velmo::test::ReadWholeFile(root.Path() + "/registry.db-wal");
    ASSERT_FALSE(log.empty());
    velmo::test::TempRoot device;
    CopyRoot(root.Path(), device.Path());
    for (const auto& [name, bytes] : {std::pair{"/registry.db", &file}, std::pair{"/registry.db-wal", &log}}) {
        std::ofstream out(device.Path() + name, std::ios::binary | std::ios::trunc);
        out << *bytes;
        ASSERT_TRUE(out.good());
    }
    velmo::test::StoreFaultScope readOnly(device.Path(), StoreFault::kReadOnlyRoot);
    ASSERT_TRUE(readOnly.Applied());
    boxes.clear();
    ASSERT_EQ(program.Claim(), -1);
    ASSERT_TRUE(program.Start(wnd::ScreenOptions{}));
    ASSERT_TRUE(PumpUntil([&] { return SessionStarted() && Showing(Module().ContactsView()); }, "alice signed in"));
    ASSERT_TRUE(PumpUntil([&] { return Module().Storage()->GetHistoryCount() == 2; }, "her history with carol's call"));
    std::vector<WString> peers;
    for (int32_t n = 0; n < 2; ++n) peers.push_back(Module().Storage()->GetHistoryRecord(n)->peer);
    std::sort(peers.begin(), peers.end());
    EXPECT_EQ(peers, (std::vector<WString>{u"bob", u"carol"}));
    EXPECT_EQ(boxes, std::vector<WString>{ui::WithFullStop(Text(972))});
    StopProgram();
    CloseStore();
}

// The store fails while the program runs: the first failed write is told, later ones are not, and
// what the user does still works for this run.
TEST_F(SettingsStoreTest, AStoreThatFailsWhileTheProgramRunsIsToldOnceAndTheProgramGoesOn) {
    MakeSignedInRoot();
    boxes.clear();
    ASSERT_EQ(program.Claim(), -1);
    ASSERT_TRUE(program.Start(wnd::ScreenOptions{}));
    ASSERT_TRUE(PumpUntil([&] { return SessionStarted() && Showing(Module().ContactsView()); }, "alice signed in"));
    ASSERT_TRUE(boxes.empty());
    const int32_t before = Module().Storage()->GetHistoryCount();
    {
        velmo::test::StoreFaultScope full(root.Path(), StoreFault::kDiskFull);
        ASSERT_TRUE(full.Applied());
        MissedCallFromBob();
        ASSERT_TRUE(PumpUntil([&] { return !boxes.empty(); }, "the failure told"));
        MissedCallFromBob();
        bool later = false;
        Module().MainWindow()->Post([&] { later = true; });
        ASSERT_TRUE(PumpUntil([&] { return later; }, "a message posted after the second failure"));
    }
    EXPECT_EQ(boxes, std::vector<WString>{ui::WithFullStop(Text(972))});
    EXPECT_EQ(Module().Storage()->GetHistoryCount(), before + 2);
    EXPECT_TRUE(Showing(Module().ContactsView()));
    StopProgram();
    CloseStore();
}

// A store replaced at the start, which then fails while the program runs: the reset was told at the
// start, and the later failure is told once more, once.
TEST_F(SettingsStoreTest, AStoreReplacedAtTheStartThatFailsLaterIsToldBothTimes) {
    MakeSignedInRoot();
    velmo::test::TempRoot device;
    CopyRoot(root.Path(), device.Path());
    {
        velmo::test::StoreFaultScope damage(device.Path(), StoreFault::kGarbageHeader);
        ASSERT_TRUE(damage.Applied());
    }
    boxes.clear();
    ASSERT_EQ(program.Claim(), -1);
    ASSERT_TRUE(program.Start(wnd::ScreenOptions{}));
    ASSERT_TRUE(PumpUntil([&] { return Showing(Module().AccountSetupView()); }, "account set-up view"));
    const auto kept = NamesStartingWith(device.Path(), "registry-damaged-");
    ASSERT_EQ(kept.size(), 1u);
    const WString reset = ui::WithFullStop(ui::SubstituteText(Text(971), u"\\" + plat::Utf8ToUtf16(kept[0])));
    ASSERT_EQ(boxes, std::vector<WString>{reset});
    const int32_t before = Module().Storage()->GetHistoryCount();
    {
        velmo::test::StoreFaultScope full(device.Path(), StoreFault::kDiskFull);
        ASSERT_TRUE(full.Applied());
        MissedCallFromBob();
        ASSERT_TRUE(PumpUntil([&] { return boxes.size() == 2; }, "the later failure told"));
        MissedCallFromBob();
        bool later = false;
        Module().MainWindow()->Post([&] { later = true; });
        ASSERT_TRUE(PumpUntil([&] { return later; }, "a message posted after the second failure"));
    }
    EXPECT_EQ(boxes, (std::vector<WString>{reset, ui::WithFullStop(Text(972))}));
    EXPECT_EQ(Module().Storage()->GetHistoryCount(), before + 2);
    EXPECT_TRUE(Showing(Module().AccountSetupView()));
    StopProgram();
    CloseStore();
}

// The store becomes unreadable while the program runs: the first failed read is told, later ones
// are not, and the program goes on with what it holds.
TEST_F(SettingsStoreTest, AStoreThatBecomesUnreadableWhileTheProgramRunsIsToldOnceAndTheProgramGoesOn) {
    MakeSignedInRoot();
    boxes.clear();
    ASSERT_EQ(program.Claim(), -1);
    ASSERT_TRUE(program.Start(wnd::ScreenOptions{}));
    ASSERT_TRUE(PumpUntil([&] { return SessionStarted() && Showing(Module().ContactsView()); }, "alice signed in"));
    ASSERT_TRUE(boxes.empty());
    const int32_t before = Module().Storage()->GetHistoryCount();
    ASSERT_TRUE(SpoilOpenStore(root.Path() + "/registry.db"));
    // A call's record is looked up in the store before it is written: that read fails.
    MissedCallFromBob();
    ASSERT_TRUE(PumpUntil([&] { return !boxes.empty(); }, "the failure told"));
    MissedCallFromBob();
    bool later = false;
    Module().MainWindow()->Post([&] { later = true; });
    ASSERT_TRUE(PumpUntil([&] { return later; }, "a message posted after the second failure"));
    EXPECT_EQ(boxes, std::vector<WString>{ui::WithFullStop(Text(972))});
    EXPECT_EQ(Module().Storage()->GetHistoryCount(), before + 2);
    EXPECT_TRUE(Showing(Module().ContactsView()));
    // What is read now comes to nothing: the program's own history is all there is.
    std::vector<HistoryRecord*> stored;
    Module().Settings()->History().Load(stored);
    EXPECT_TRUE(stored.empty());
    for (HistoryRecord* record : stored) delete record;
    StopProgram();
    CloseStore();
}

}  // namespace
