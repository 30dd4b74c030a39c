#pragma once
// Runs testing/phonebook_tool on the test's device root, as another program of the phone would.
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

extern char** environ;

namespace device_test {

// The tool's exit code, or -1 when it could not be run.
inline int RunDeviceTool(const std::vector<std::string>& args) {
    std::vector<std::string> all{PHONEBOOK_TOOL_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace device_test
