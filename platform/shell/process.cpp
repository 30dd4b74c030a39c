/*
 * Starts programs and opens documents or addresses without waiting for them to end.
 * StartProgramFile, StartBrowser and OpenDocument all go through StartProcess, which hands the
 * arguments to the launcher hook if one is set and otherwise spawns a child. One mutex guards both
 * the hook and the list of child pids.
 */
#include "platform/shell/process.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

extern char** environ;

namespace plat::shell {

namespace {

std::mutex& Lock() {
    static std::mutex lock;
    return lock;
}

LauncherHook& Hook() {
    static LauncherHook hook;
    return hook;
}

// Children started here and not yet collected.
std::vector<pid_t>& Children() {
    static std::vector<pid_t> children;
    return children;
}

// Collects the children that have ended (caller holds the lock).
void ReapEnded() {
    // waitpid gives 0 for a child still running, which stays listed; an error means there is
    // nothing left to collect. Asking pid by pid leaves children started elsewhere in the process
    // alone.
    auto& children = Children();
    children.erase(std::remove_if(children.begin(), children.end(),
                                  [](pid_t pid) {
                                      int status = 0;
                                      const pid_t r = waitpid(pid, &status, WNOHANG);
                                      return r == pid || r < 0;
                                  }),
                   children.end());
}

}  // namespace

bool StartProcess(const std::vector<std::string>& argv) {
    if (argv.empty() || argv[0].empty()) return false;
    LauncherHook hook;
    {
        // The hook is copied under the lock but called outside it, so it may itself call
        // StartProcess or SetLauncherHook without deadlocking.
        std::lock_guard<std::mutex> guard(Lock());
        hook = Hook();
    }
    if (hook) return hook(argv);

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    std::lock_guard<std::mutex> guard(Lock());
    // Ended children are collected only here, so they remain zombies until the next spawn.
    ReapEnded();
    pid_t pid = 0;
    // A bare name such as "xdg-open" is searched for in PATH; one with a slash is used as a path.
    const bool byPath = argv[0].find('/') != std::string::npos;
    const int rc = byPath ? posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ)
                          : posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
    if (rc != 0) return false;
    Children().push_back(pid);
    return true;
}

bool IsTrustedProgramFile(const std::string& path) {
    if (path.empty() || path[0] != '/') return false;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // Mode 0755 owned by root or the effective user passes; 0775 fails below because the group may
    // write.
    if (st.st_uid != geteuid() && st.st_uid != 0) return false;
    if (st.st_mode & (S_IWGRP | S_IWOTH)) return false;
    return access(path.c_str(), X_OK) == 0;
}

bool StartProgramFile(const std::vector<std::string>& argv) {
    if (argv.empty() || !IsTrustedProgramFile(argv[0])) return false;
    return StartProcess(argv);
}

bool StartBrowser(const std::string& url) { return StartProcess({"xdg-open", url}); }

bool OpenDocument(const std::string& path) {
    if (path.empty() || path[0] != '/') return false;
    struct stat st {};
    // lstat does not follow a final symbolic link, so a link is refused even when it points to a
    // regular file.
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) return false;
    return StartProcess({"xdg-open", path});
}

// Returns the previous hook so the caller can put it back; an empty hook brings back real
// spawning.
LauncherHook SetLauncherHook(LauncherHook hook) {
    std::lock_guard<std::mutex> guard(Lock());
    LauncherHook previous = std::move(Hook());
    Hook() = std::move(hook);
    return previous;
}

}  // namespace plat::shell
