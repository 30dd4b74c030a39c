// A program killed while it writes call history and settings leaves a sound store that lost at most
// the write in progress.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "app/history_manager.h"
#include "foundation/registry.h"
#include "foundation/strings.h"
#include "platform/registry/registry.h"
#include "testing/support/temp_root.h"

extern char** environ;

namespace {

// The writer program with its output on a pipe, read line by line within a bound.
class Writer {
public:
    Writer() {
        int out[2];
        if (::pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        char* argv[] = {const_cast<char*>(STORE_WRITER_PATH), nullptr};
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv, environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        output_ = out[0];
    }
    ~Writer() {
        if (pid_ > 0) Kill();
        if (output_ >= 0) ::close(output_);
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // The next line; empty when the writer ended or said nothing for 20 s (seen tells what came).
    std::string Line() {
        for (;;) {
            if (size_t end = pending_.find('\n'); end != std::string::npos) {
                std::string line = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                seen_ += line + "; ";
                return line;
            }
            pollfd p{output_, POLLIN, 0};
            if (::poll(&p, 1, 20000) <= 0) return std::string();
            char buffer[256];
            const ssize_t got = ::read(output_, buffer, sizeof buffer);
            if (got <= 0) return std::string();
            pending_.append(buffer, size_t(got));
        }
    }
    void Kill() {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    bool Started() const { return pid_ > 0; }
    const std::string& Seen() const { return seen_; }

private:
    pid_t pid_ = -1;
    int output_ = -1;
    std::string pending_;
    std::string seen_;
};

// PRAGMA integrity_check of the database file, as a new connection finds it.
std::string IntegrityCheck(const std::string& file) {
    sqlite3* db = nullptr;
    std::string result = "cannot open";
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        result = "cannot check";
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr) == SQLITE_OK) {
            result.clear();
            while (sqlite3_step(stmt) == SQLITE_ROW)
                result += reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        }
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return result;
}

TEST(StoreKillTest, KilledInTheMiddleOfWritesTwentyTimesTheStoreStaysSoundAndLosesAtMostTheWriteInProgress) {
    velmo::test::TempRoot root;
    const std::string file = root.Path() + "/registry.db";
    uint32_t finished = 0;  // the last write a writer reported done
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        uint32_t cut = 0;
        {
            Writer writer;
            ASSERT_TRUE(writer.Started());
            // Killed at once after it says it starts a write: the first of this run, or a later one.
            const int writesBeforeKill = round % 4;
            for (int done = 0;;) {
                const std::string line = writer.Line();
                ASSERT_FALSE(line.empty()) << "the writer said: " << writer.Seen();
                ASSERT_NE(line.rfind("failed", 0), 0u) << writer.Seen();
                const uint32_t n = uint32_t(std::stoul(line.substr(line.find(' ') + 1)));
                if (line.rfind("wrote ", 0) == 0) {
                    finished = n;
                    ++done;
                } else if (done == writesBeforeKill) {
                    cut = n;
                    writer.Kill();
                    break;
                }
            }
        }
        ASSERT_EQ(IntegrityCheck(file), "ok");

        // Every write reported done is there; the one cut off is there whole or not at all.
        (void)plat::reg::OpenStore();
        uint32_t writes = GetRegistryDWORD(u"\\SOFTWARE\\Velmo", u"Writes");
        if (writes == 0xFFFFFFFFu) writes = 0;  // none yet
        EXPECT_TRUE(writes == finished || writes == cut) << writes;
        std::vector<HistoryRecord*> records;
        {
            CHistoryManager history;
            history.Load(records);
        }
        std::set<int32_t> ids;
        for (HistoryRecord* record : records) {
            ids.insert(record->id);
            EXPECT_EQ(record->peer, u"peer " + IntToWString(record->id));
            delete record;
        }
        for (uint32_t n = 1; n <= finished; ++n) EXPECT_TRUE(ids.count(int32_t(n))) << n;
        ids.erase(int32_t(cut));
        EXPECT_EQ(ids.size(), size_t(finished));
        if (writes == cut) finished = cut;  // the next writer goes on from there
    }
    EXPECT_GE(finished, 20u);
    // The store of the root goes before the root does.
    velmo::test::TempRoot elsewhere;
    (void)plat::reg::OpenStore();
}

}  // namespace
