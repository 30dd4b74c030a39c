#pragma once
// The simulated phone's home-screen program run from a test: a picture of the home screen with the
// real tile installed, as the device would show it now.
#include <spawn.h>
#include <sys/wait.h>
#include <signal.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/support/temp_root.h"

extern char** environ;

namespace program_test {

inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Runs a program to its end; its exit code, or -1 when it could not run or did not end in time.
inline int RunToEnd(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (!velmo::test::WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 20000)) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The tile's class, which places it on the home screen.
inline constexpr const char* kTileClass = "{257F244B-277F-4698-838C-F45672396DBB}";

// The home screen with the tile installed, as a picture (PNG bytes) kept in folder as name.png.
inline std::string TileShot(const std::string& folder, const std::string& name) {
    const std::string file = folder + "/" + name + ".png";
    EXPECT_EQ(
        RunToEnd({HOMESCREEN_PATH, "--install-plugin", STATUS_TILE_PATH, "--clsid", kTileClass, "--screenshot", file}),
        0)
        << name;
    return ReadAll(file);
}

}  // namespace program_test
