/*
 * Checks starts of real programs and starts caught by the launcher hook. A started program runs on
 * its own, so the tests let touch make a file and wait for that file to appear.
 */
#include "platform/shell/process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "testing/support/temp_root.h"

namespace {

bool Exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// Shell words in an argument reach the program as they are: one file of exactly that name.
TEST(StartProcess, ArgumentsReachTheProgramUnparsed) {
    velmo::test::TempRoot root;
    const std::string name = root.Path() + "/a b;touch injected $(id) `id` & c";
    ASSERT_TRUE(plat::shell::StartProcess({"touch", name}));
    EXPECT_TRUE(velmo::test::WaitUntil([&] { return Exists(name); }));
    // An argument split at its spaces would have made other files; a single entry shows that it
    // stayed whole.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root.Path()), std::filesystem::directory_iterator()),
              1);
}

TEST(StartProcess, MissingProgramsAndEmptyRequestsFail) {
    // A missing path, a name not found in PATH and an empty vector must each be reported by the
    // call itself.
    EXPECT_FALSE(plat::shell::StartProcess({"/nonexistent/program", "x"}));
    EXPECT_FALSE(plat::shell::StartProcess({"velmo-no-such-program-anywhere"}));
    EXPECT_FALSE(plat::shell::StartProcess({}));
}

TEST(StartProcess, TheHookSeesRequestsInsteadOfAStart) {
    velmo::test::TempRoot root;
    std::vector<std::vector<std::string>> seen;
    auto previous = plat::shell::SetLauncherHook([&](const std::vector<std::string>& argv) {
        seen.push_back(argv);
        // A real touch would start and give true, so false shows that the hook's own result is
        // returned.
        return false;
    });
    const std::string file = root.Path() + "/hooked";
    EXPECT_FALSE(plat::shell::StartProcess({"touch", file}));
    // The hook refers to the local list, so it is removed before an assertion can end the test
    // early.
    plat::shell::SetLauncherHook(previous);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], (std::vector<std::string>{"touch", file}));
    // A start after it, without the hook, runs; the hooked one never did.
    const std::string marker = root.Path() + "/marker";
    ASSERT_TRUE(plat::shell::StartProcess({"touch", marker}));
    ASSERT_TRUE(velmo::test::WaitUntil([&] { return Exists(marker); }));
    EXPECT_FALSE(Exists(file));
}

}  // namespace
