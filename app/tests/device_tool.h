#pragma once
// Runs testing/phonebook_tool on the test's device root, as another program of the phone would.
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>
#include <sys/wait.h>

#include <string>
#include <vector>

extern char** environ;

namespace device_test {

// The tool's exit code, or -1 when it could not be run. What it prints for a person (the id of a
// contact added) goes nowhere, its errors to the test's output.
inline int RunDeviceTool(const std::vector<std::string>& args) {
    std::vector<std::string> all{PHONEBOOK_TOOL_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return -1;
    pid_t pid = 0;
    const bool spawned = posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0) == 0 &&
                         posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!spawned) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace device_test
