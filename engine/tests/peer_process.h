#pragma once
// Runs the session peer program (a client in a process of its own) and reads what it reports.
#include <sys/types.h>

#include <string>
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

    bool IsRunning() const { return m_pid > 0; }
    // True once the peer has reported this line (callback lines of the recording callback).
    bool WaitForLine(const std::string& line, int timeoutMs = 10000) { return WaitForCount(line, 1, timeoutMs); }
    // True once the peer has reported this line count times in all (a repeat, not an earlier one).
    bool WaitForCount(const std::string& line, size_t count, int timeoutMs = 10000);
    // How often the peer has reported this line so far.
    size_t Count(const std::string& line) const;
    // Hands the peer one command line (see session_peer.cpp for the commands).
    bool Send(const std::string& line);
    // Ends its input, so that it signs out and exits; its exit status, or -1.
    int Finish(int timeoutMs = 10000);

private:
    void ReadAvailable(int waitMs);

    pid_t m_pid = -1;
    int m_input = -1;
    int m_output = -1;
    std::string m_pending;
    std::vector<std::string> m_lines;
};

}  // namespace engine_test
