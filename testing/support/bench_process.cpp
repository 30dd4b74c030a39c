/*
 * Reads what the kernel has counted for a process and runs child processes for the benchmarks. A
 * ChildProcess either pipes its output back to Line or writes it to a file, and piped_ remembers
 * which, because that decides how the child ends: a piped one is waited for, the other gets
 * SIGTERM first. A pid_ of -1 means there is no child to wait for.
 */
#include "testing/support/bench_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

extern char** environ;

namespace velmo::test {

double OwnCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

ProcessUsage UsageOf(pid_t pid) {
    ProcessUsage usage;
    const std::string proc = "/proc/" + std::to_string(pid);
    std::ifstream stat(proc + "/stat");
    const std::string all((std::istreambuf_iterator<char>(stat)), {});
    // The command name stands in parentheses and may itself contain spaces or ')', so fields are
    // counted from the last ')'. The text after it starts with field 3.
    const size_t close = all.rfind(')');
    if (close == std::string::npos) return usage;
    std::istringstream fields(all.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    // The kernel reports clock ticks: at 100 per second, 250 ticks are 2.5 seconds.
    usage.cpuSeconds = static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
    std::ifstream status(proc + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) usage.peakRssKb = std::stol(line.substr(6));
    }
    std::error_code error;
    // With the error code, a task directory that cannot be opened gives an empty loop instead of
    // an exception.
    for (const auto& task : std::filesystem::directory_iterator(proc + "/task", error)) {
        std::ifstream taskStatus(task.path() / "status");
        for (std::string line; std::getline(taskStatus, line);) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                usage.wakeUps += std::stol(line.substr(line.find(':') + 1));
        }
    }
    usage.ok = true;
    return usage;
}

ChildProcess::ChildProcess(const std::vector<std::string>& args, const std::string& outputFile) {
    int fds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (outputFile.empty()) {
        if (pipe(fds) != 0) {
            posix_spawn_file_actions_destroy(&actions);
            return;
        }
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        // The actions run in order, so standard output is already the file when standard error is
        // made a copy of it.
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (fds[1] >= 0) {
        // The parent must give up its write end, or fgets would never see the end of the output
        // after the child exits.
        close(fds[1]);
        out_ = fdopen(fds[0], "r");
        piped_ = true;
    }
}

ChildProcess::~ChildProcess() {
    // Closed before the wait, so that a child blocked on a full pipe gets a write error instead of
    // keeping waitpid waiting.
    if (out_) fclose(out_);
    out_ = nullptr;
    Stop();
}

std::string ChildProcess::Line(const std::string& prefix) {
    char buffer[512];
    // A line longer than 511 characters arrives in pieces, each compared with the prefix; the
    // returned text keeps its newline.
    while (out_ && fgets(buffer, sizeof(buffer), out_)) {
        std::string line(buffer);
        if (line.compare(0, prefix.size(), prefix) == 0) return line.substr(prefix.size());
    }
    return {};
}

void ChildProcess::Stop() {
    if (pid_ <= 0) return;
    if (!piped_) kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

}  // namespace velmo::test
