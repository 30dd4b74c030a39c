#pragma once
// Runs the session peer program (a client in a process of its own) and reads what it reports.
#include <sys/types.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace engine_test {

class PeerProcess {
public:
    // Starts the peer with its arguments: base URL, user id, nick, password.
    explicit PeerProcess(const std::vector<std::string>& arguments);
    // Ends the peer if Finish has not run.
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    bool IsRunning() const { return pid_ > 0; }
    // True once the peer has reported this line (callback lines of the recording callback); the
    // waits are in real time.
    bool WaitForLine(const std::string& line, int timeoutMs = 10000) { return WaitForCount(line, 1, timeoutMs); }
    // True once the peer has reported this line count times in all (a repeat, not an earlier one).
    bool WaitForCount(const std::string& line, size_t count, int timeoutMs = 10000);
    // How often the peer has reported this line so far.
    size_t Count(const std::string& line) const;
    // Hands the peer one command line (see session_peer.cpp for the commands).
    bool Send(const std::string& line);
    // Ends its input, so that it signs out and exits; its exit status, or -1. Once it has exited,
    // the thread that reads its lines has ended too.
    int Finish(int timeoutMs = 10000);

private:
    // The reader's thread: takes the peer's lines as they come, and wakes the tests' waits.
    void Read();

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::thread reader_;
    mutable std::mutex lock_;  // guards lines_
    std::vector<std::string> lines_;
};

}  // namespace engine_test
