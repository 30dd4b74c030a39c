#pragma once
// What the benchmarks share: child processes whose output they read, and what the kernel counts
// for a process (CPU time, peak memory, wake-ups).
#include <sys/types.h>

#include <cstdio>
#include <string>
#include <vector>

namespace velmo::test {

// CPU seconds (user and system) of this process so far.
double OwnCpuSeconds();

struct ProcessUsage {
    double cpuSeconds = 0;
    long peakRssKb = 0;  // VmHWM
    long wakeUps = 0;    // context switches of every thread
    bool ok = false;     // false when the process could not be read
};
ProcessUsage UsageOf(pid_t pid);

// A child process (found on PATH unless the first argument has a slash). Its standard output is
// read line by line, or goes with its standard error to outputFile (then its input is /dev/null
// and Stop ends it with SIGTERM).
class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& args, const std::string& outputFile = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return pid_; }
    // The next line that starts with prefix (without it); empty when the child ended first.
    std::string Line(const std::string& prefix);
    // Waits for the child's end.
    void Stop();

private:
    pid_t pid_ = -1;
    FILE* out_ = nullptr;
    bool piped_ = false;
};

}  // namespace velmo::test
