#include "engine/tests/peer_process.h"

#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "platform/base/clock.h"
#include "testing/support/wait.h"

extern char** environ;

namespace engine_test {

PeerProcess::PeerProcess(const std::vector<std::string>& arguments) {
    int toPeer[2];
    int fromPeer[2];
    if (::pipe(toPeer) != 0) return;
    if (::pipe(fromPeer) != 0) {
        ::close(toPeer[0]);
        ::close(toPeer[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toPeer[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromPeer[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, toPeer[1]);
    posix_spawn_file_actions_addclose(&actions, fromPeer[0]);
    std::vector<std::string> argv = {VELMO_SESSION_PEER};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> pointers;
    for (std::string& a : argv) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    if (posix_spawn(&m_pid, VELMO_SESSION_PEER, &actions, nullptr, pointers.data(), environ) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(toPeer[0]);
    ::close(fromPeer[1]);
    m_input = toPeer[1];
    m_output = fromPeer[0];
    if (m_pid > 0) m_reader = std::thread([this] { Read(); });
}

PeerProcess::~PeerProcess() {
    if (m_pid > 0 && Finish(5000) < 0 && m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    if (m_input >= 0) ::close(m_input);
    // The peer has ended, so its output is at its end and the reader stops.
    if (m_reader.joinable()) m_reader.join();
    if (m_output >= 0) ::close(m_output);
}

void PeerProcess::Read() {
    std::string pending;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(m_output, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        pending.append(buffer, static_cast<size_t>(n));
        {
            std::lock_guard<std::mutex> hold(m_lock);
            for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
                m_lines.push_back(pending.substr(0, end));
                pending.erase(0, end + 1);
            }
        }
        plat::NotifyChange();
    }
    plat::NotifyChange();
}

size_t PeerProcess::Count(const std::string& line) const {
    std::lock_guard<std::mutex> hold(m_lock);
    return static_cast<size_t>(std::count(m_lines.begin(), m_lines.end(), line));
}

bool PeerProcess::WaitForCount(const std::string& line, size_t count, int timeoutMs) {
    const std::string what = "the peer's line \"" + line + "\"";
    return velmo::test::WaitUntil([&] { return Count(line) >= count; }, timeoutMs, what.c_str());
}

bool PeerProcess::Send(const std::string& line) {
    if (m_input < 0) return false;
    const std::string text = line + "\n";
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(m_input, text.data() + written, text.size() - written);
        if (n <= 0) return false;
        written += static_cast<size_t>(n);
    }
    return true;
}

int PeerProcess::Finish(int timeoutMs) {
    if (m_input >= 0) {
        ::close(m_input);
        m_input = -1;
    }
    int status = 0;
    const bool ended = m_pid > 0 && velmo::test::WaitUntil([&] { return ::waitpid(m_pid, &status, WNOHANG) == m_pid; },
                                                           timeoutMs, "the peer's exit");
    if (!ended) return -1;
    m_pid = -1;
    // Its output ended with it: the reader has the last lines and stops.
    if (m_reader.joinable()) m_reader.join();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace engine_test
