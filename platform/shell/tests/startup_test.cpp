/*
 * Checks which files count as trusted programs, what booting starts from the registered entries,
 * and how GUID text is read and written. The start-up tests use real files and registry entries
 * under a temporary root, but a launcher hook records each start instead of running it. What the
 * hook receives has therefore already passed the trust check.
 */
#include "platform/shell/startup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/shell/home_plugin.h"
#include "platform/shell/process.h"
#include "platform/text/utf.h"
#include "testing/support/temp_root.h"

namespace {

using plat::shell::IsTrustedProgramFile;

std::string MakeFile(const std::string& path, mode_t mode) {
    // The stream is closed before chmod runs. The mode is set separately because a new file's mode
    // is cut by the umask, which could remove the very write bits a case needs.
    std::ofstream(path) << "#!/bin/sh\nexit 0\n";
    chmod(path.c_str(), mode);
    return path;
}

TEST(TrustedProgramFile, OnlyAbsoluteRegularExecutableFilesNobodyElseCanWrite) {
    velmo::test::TempRoot root;
    const std::string good = MakeFile(root.Path() + "/good", 0755);
    mkdir((root.Path() + "/folder").c_str(), 0755);
    symlink(good.c_str(), (root.Path() + "/link").c_str());
    // "good" fails although such a file exists in the root, and "sh" fails although PATH would
    // find it: only absolute paths pass. /dev/null is absolute but a device, not a regular file.
    struct Case {
        std::string path;
        bool trusted;
    } cases[] = {
        {good, true},
        {root.Path() + "/link", true},  // judged by the file it names
        {MakeFile(root.Path() + "/group-writable", 0775), false},
        {MakeFile(root.Path() + "/world-writable", 0757), false},
        {MakeFile(root.Path() + "/not-executable", 0644), false},
        {root.Path() + "/folder", false},
        {root.Path() + "/missing", false},
        {"good", false},
        {"sh", false},
        {"", false},
        {"/dev/null", false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.trusted, IsTrustedProgramFile(c.path)) << c.path;
}

class StartupPrograms : public ::testing::Test {
protected:
    void SetUp() override {
        // Returning true makes RunStartupPrograms count every request that gets this far.
        previous_ = plat::shell::SetLauncherHook([this](const std::vector<std::string>& argv) {
            started_.push_back(argv);
            return true;
        });
    }
    // The hook captures this fixture, so it must be gone before the fixture is destroyed.
    void TearDown() override { plat::shell::SetLauncherHook(previous_); }

    velmo::test::TempRoot root_;
    plat::shell::LauncherHook previous_;
    std::vector<std::vector<std::string>> started_;
};

TEST_F(StartupPrograms, BootStartsTheRegisteredTrustedProgramsInOrder) {
    const std::string starter = MakeFile(root_.Path() + "/VelmoWD", 0755);
    // Mode 0700 is enough, since the owner may execute the file and nobody else may write it.
    const std::string other = MakeFile(root_.Path() + "/other", 0700);
    const std::string writable = MakeFile(root_.Path() + "/writable", 0777);
    auto wide = [](const std::string& s) { return plat::Utf8ToUtf16(s); };
    ASSERT_EQ(0, plat::shell::RegisterStartupProgram(u"velmo", {wide(starter), u"/a"}));
    ASSERT_EQ(0, plat::shell::RegisterStartupProgram(u"other", {wide(other)}));
    ASSERT_EQ(0, plat::shell::RegisterStartupProgram(u"bad", {wide(writable), u"/a"}));
    // Registering does not judge the program, so this entry and the writable one are stored and
    // only refused at boot.
    ASSERT_EQ(0, plat::shell::RegisterStartupProgram(u"relative", {u"VelmoWD", u"/a"}));
    // An empty argument cannot be stored in a zero-separated list, so this one is refused at once.
    EXPECT_NE(0, plat::shell::RegisterStartupProgram(u"empty", {wide(other), u""}));

    EXPECT_EQ(2, plat::shell::RunStartupPrograms());
    EXPECT_EQ((std::vector<std::vector<std::string>>{{starter, "/a"}, {other}}), started_);

    started_.clear();
    EXPECT_EQ(0, plat::shell::RemoveStartupProgram(u"velmo"));
    // Only the removed entry is gone; the two refused ones are still registered and still not
    // started.
    EXPECT_EQ(1, plat::shell::RunStartupPrograms());
    EXPECT_EQ((std::vector<std::vector<std::string>>{{other}}), started_);
}

TEST(Guid, TextRoundTripsAndMalformedTextIsRefused) {
    const plat::com::GUID tile = {0x257F244B, 0x277F, 0x4698, {0x83, 0x8C, 0xF4, 0x56, 0x72, 0x39, 0x6D, 0xBB}};
    EXPECT_EQ(u"{257F244B-277F-4698-838C-F45672396DBB}", plat::com::GuidToString(tile));
    plat::com::GUID parsed{};
    // Lower-case digits are accepted, though GuidToString writes upper case.
    ASSERT_TRUE(plat::com::GuidFromString(u"{257f244b-277f-4698-838c-f45672396dbb}", &parsed));
    EXPECT_TRUE(parsed == tile);
    // In turn: no braces, a last digit G that is not hexadecimal, a 0 where the first dash
    // belongs, empty braces and no text.
    for (WStringView bad : {u"257F244B-277F-4698-838C-F45672396DBB", u"{257F244B-277F-4698-838C-F45672396DBG}",
                            u"{257F244B0277F-4698-838C-F45672396DBB}", u"{}", u""}) {
        EXPECT_FALSE(plat::com::GuidFromString(bad, &parsed)) << plat::Utf16ToUtf8(WString(bad));
    }
}

}  // namespace
