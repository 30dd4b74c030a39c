// A program killed while it writes call history and settings, inside a write transaction or while
// the store's log is copied into its file, leaves a sound store that lost at most the write in
// progress.
#include <fcntl.h>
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
#include "testing/support/integrity_check.h"
#include "foundation/registry.h"
#include "foundation/strings.h"
#include "platform/registry/registry.h"
#include "testing/support/temp_root.h"

extern char** environ;

namespace {

// The writer program with its input and output on pipes; its output is read line by line within a
// bound.
class Writer {
public:
    Writer() {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0) return;
        if (::pipe2(out, O_CLOEXEC) != 0) {
            ::close(in[0]);
            ::close(in[1]);
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        char* argv[] = {const_cast<char*>(STORE_WRITER_PATH), nullptr};
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv, environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        input_ = in[1];
        output_ = out[0];
    }
    ~Writer() {
        if (pid_ > 0) Kill();
        if (input_ >= 0) ::close(input_);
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
                if (seen_.size() > 4000) seen_.erase(0, seen_.size() - 4000);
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
    // Lets a paused writer go on.
    bool Go() { return ::write(input_, "go\n", 3) == 3; }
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
    int input_ = -1;
    int output_ = -1;
    std::string pending_;
    std::string seen_;
};

using store_test::IntegrityCheck;

TEST(StoreKillTest, KilledInTheMiddleOfWritesTwentyTimesTheStoreStaysSoundAndLosesAtMostTheWriteInProgress) {
    velmo::test::TempRoot root;
    const std::string file = root.Path() + "/registry.db";
    uint32_t finished = 0;  // the last write a writer reported done
    int kept = 0;           // rounds whose cut write was kept whole
    int lost = 0;           // rounds whose cut write was lost whole
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        uint32_t cut = 0;
        {
            Writer writer;
            ASSERT_TRUE(writer.Started());
            // Killed while it writes to the store: inside a write transaction (its changes going
            // to the log) in most rounds, while it copies the log into the file in every fourth.
            // Which write of the kind it meets varies from round to round: a write transaction
            // makes about twenty writes to the log, a copy about eight to the file.
            const bool inCopy = round % 4 == 3;
            const std::string killAt = inCopy ? "in checkpoint" : "in transaction";
            const int passesBeforeKill = inCopy ? (round * 3) % 11 : (round * 7) % 31;
            uint32_t current = 0;  // the write that the writer said it starts last
            for (int passed = 0;;) {
                const std::string line = writer.Line();
                ASSERT_FALSE(line.empty()) << "the writer said: " << writer.Seen();
                ASSERT_NE(line.rfind("failed", 0), 0u) << writer.Seen();
                if (line.rfind("writing ", 0) == 0) current = uint32_t(std::stoul(line.substr(8)));
                if (line.rfind("wrote ", 0) == 0) finished = uint32_t(std::stoul(line.substr(6)));
                if (line != "in transaction" && line != "in checkpoint") continue;
                if (line == killAt && current > 0 && passed++ == passesBeforeKill) {
                    cut = current;
                    writer.Kill();
                    break;
                }
                ASSERT_TRUE(writer.Go());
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
        const bool cutRecordKept = ids.erase(int32_t(cut)) > 0;
        EXPECT_EQ(ids.size(), size_t(finished));
        if (writes == cut) {
            finished = cut;  // the next writer goes on from there
            ++kept;
        } else if (!cutRecordKept) {
            ++lost;
        }
    }
    // The kills fell both before a write was committed and after.
    EXPECT_GT(kept, 0) << "lost " << lost;
    EXPECT_GT(lost, 0) << "kept " << kept;
    EXPECT_GE(finished, 10u);
    // The store of the root goes before the root does.
    velmo::test::TempRoot elsewhere;
    (void)plat::reg::OpenStore();
}

}  // namespace
