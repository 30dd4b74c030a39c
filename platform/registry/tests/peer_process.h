#pragma once
// Runs the registry_peer helper as a separate process and collects what it prints.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace registry_test {

struct PeerProcess {
    pid_t pid = -1;
    int out = -1;

    // Starts the peer with the given arguments; it inherits $VELMO_ROOT.
    bool Start(const std::vector<std::string>& args) {
        int fds[2];
        if (::pipe(fds) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        std::vector<std::string> all{REGISTRY_PEER_PATH};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        int rc = posix_spawn(&pid, REGISTRY_PEER_PATH, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        out = fds[0];
        return rc == 0;
    }

    // Waits for the end; returns the exit code (-1 when it did not exit normally) and its output.
    int Finish(std::string* output = nullptr) {
        std::string text;
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(out, buffer, sizeof buffer)) > 0) text.append(buffer, size_t(n));
        ::close(out);
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (output) *output = text;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

inline int RunPeer(const std::vector<std::string>& args, std::string* output = nullptr) {
    PeerProcess peer;
    if (!peer.Start(args)) return -1;
    return peer.Finish(output);
}

}  // namespace registry_test
