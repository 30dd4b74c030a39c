#include "testing/support/threads.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/base/clock.h"
#include "platform/base/log.h"
#include "testing/support/wait.h"

namespace velmo::test {

int CurrentThreadId() { return static_cast<int>(::syscall(SYS_gettid)); }

bool ThreadIsBlocked(int threadId) {
    std::ifstream stat("/proc/self/task/" + std::to_string(threadId) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    // The state follows the command name, which is in parentheses and may hold spaces.
    const size_t close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) return false;
    const char state = line[close + 2];
    return state == 'S' || state == 'D';
}

namespace {
// How often the thread has gone to sleep of its own accord; -1 when it cannot be read.
long VoluntarySwitches(int threadId) {
    std::ifstream status("/proc/self/task/" + std::to_string(threadId) + "/status");
    std::string line;
    const std::string key = "voluntary_ctxt_switches:";
    while (std::getline(status, line)) {
        if (line.compare(0, key.size(), key) == 0) return std::stol(line.substr(key.size()));
    }
    return -1;
}
}  // namespace

bool StaysAsleep(int threadId, int realMs) {
    const long before = VoluntarySwitches(threadId);
    std::this_thread::sleep_for(std::chrono::milliseconds(realMs));  // real time is what this measures
    const long after = VoluntarySwitches(threadId);
    if (before >= 0 && after - before <= 2 && ThreadIsBlocked(threadId)) return true;
    std::fprintf(stderr, "thread %d woke %ld times in %d ms (blocked now: %d)\n", threadId, after - before, realMs,
                 ThreadIsBlocked(threadId) ? 1 : 0);
    return false;
}

size_t ProcessThreadCount() {
    std::error_code ec;
    size_t n = 0;
    for (auto it = std::filesystem::directory_iterator("/proc/self/task", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        ++n;
    return n;
}

ProbedThread::ProbedThread(std::function<void()> body)
    : thread_([this, body = std::move(body)] {
          id_ = CurrentThreadId();
          body();
      }) {}

ProbedThread::~ProbedThread() { Join(); }

bool ProbedThread::WaitBlocked() {
    // The kernel tells nobody when a thread goes to sleep: a sleep in a wait of platform/base wakes
    // the look, any other is seen at the wait's next look.
    return WaitUntil(
        [this] {
            const int id = id_;
            return id != 0 && ThreadIsBlocked(id);
        },
        kWaitMs, "a thread to block");
}

void ProbedThread::Join() {
    if (thread_.joinable()) thread_.join();
}

void ReportTimeout(const char* what) {
    std::fprintf(stderr, "timed out waiting for %s\n%s\n%s", what, plat::DescribeWaits().c_str(),
                 plat::log::Recent().c_str());
}

}  // namespace velmo::test

namespace {
// Every test keeps the recent debug log in memory, for the report of a wait that times out.
const bool kKeepLog = (plat::log::KeepRecent(true), true);
}  // namespace
