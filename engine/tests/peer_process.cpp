/*
 * Ties a child program's standard input and output to two pipes and runs a reader thread over its
 * output. Read splits the bytes into lines and stores them under lock_; Count and WaitForCount
 * look them up there, while Send writes to the input pipe without that lock. Finish closes the
 * input, waits for the exit and joins the reader, and the destructor falls back on a kill when
 * that takes too long.
 */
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
    // A failed pipe leaves pid_ and both descriptors at -1, which the other methods and the
    // destructor treat as nothing to do.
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
    // The child must not hold the write end of its own input, or it would never see the end of
    // input when Finish closes the parent's end.
    posix_spawn_file_actions_addclose(&actions, toPeer[1]);
    posix_spawn_file_actions_addclose(&actions, fromPeer[0]);
    // The program path comes first as argv[0], so the caller's arguments start at argv[1] in the
    // child.
    std::vector<std::string> argv = {VELMO_SESSION_PEER};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> pointers;
    // These pointers refer into argv's strings, so argv must not change or go away before the
    // spawn.
    for (std::string& a : argv) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    // posix_spawn returns an error number and may leave the pid unspecified, so it is reset to -1
    // here.
    if (posix_spawn(&pid_, VELMO_SESSION_PEER, &actions, nullptr, pointers.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(toPeer[0]);
    ::close(fromPeer[1]);
    // Stored even when the spawn failed, so that the destructor closes both.
    input_ = toPeer[1];
    output_ = fromPeer[0];
    if (pid_ > 0) reader_ = std::thread([this] { Read(); });
}

PeerProcess::~PeerProcess() {
    // Finish also returns -1 for a child that died from a signal, but then pid_ is already -1; the
    // second test limits the kill to a child still running after five seconds.
    if (pid_ > 0 && Finish(5000) < 0 && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    // Still open here only when the spawn failed, as Finish closes it otherwise.
    if (input_ >= 0) ::close(input_);
    // The peer has ended, so its output is at its end and the reader stops.
    if (reader_.joinable()) reader_.join();
    // Closed after the join, since the reader uses this descriptor until its loop ends.
    if (output_ >= 0) ::close(output_);
}

void PeerProcess::Read() {
    std::string pending;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(output_, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // A read can stop in the middle of a line: "LoggedIn\nCh" stores one line and keeps "Ch"
        // until the rest arrives.
        pending.append(buffer, static_cast<size_t>(n));
        {
            std::lock_guard<std::mutex> hold(lock_);
            for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
                lines_.push_back(pending.substr(0, end));
                pending.erase(0, end + 1);
            }
        }
        // Called with lock_ released, because a woken wait runs Count, which takes that lock.
        plat::NotifyChange();
    }
    plat::NotifyChange();
}

size_t PeerProcess::Count(const std::string& line) const {
    std::lock_guard<std::mutex> hold(lock_);
    return static_cast<size_t>(std::count(lines_.begin(), lines_.end(), line));
}

bool PeerProcess::WaitForCount(const std::string& line, size_t count, int timeoutMs) {
    const std::string what = "the peer's line \"" + line + "\"";
    return velmo::test::WaitUntil([&] { return Count(line) >= count; }, timeoutMs, what.c_str());
}

bool PeerProcess::Send(const std::string& line) {
    if (input_ < 0) return false;
    const std::string text = line + "\n";
    size_t written = 0;
    while (written < text.size()) {
        // A pipe may accept only part of the text, so the loop goes on from what was written.
        const ssize_t n = ::write(input_, text.data() + written, text.size() - written);
        if (n <= 0) return false;
        written += static_cast<size_t>(n);
    }
    return true;
}

int PeerProcess::Finish(int timeoutMs) {
    if (input_ >= 0) {
        ::close(input_);
        input_ = -1;
    }
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child runs and its pid once it has been reaped,
    // which can happen only once.
    const bool ended = pid_ > 0 && velmo::test::WaitUntil([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; },
                                                          timeoutMs, "the peer's exit");
    // After a timeout pid_ stays set, so a later Finish or the destructor can still deal with the
    // child.
    if (!ended) return -1;
    // The pid has been reaped and may be reused by the system, so it must not be signalled or
    // waited for again.
    pid_ = -1;
    // Its output ended with it: the reader has the last lines and stops.
    if (reader_.joinable()) reader_.join();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace engine_test
