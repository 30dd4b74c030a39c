/*
 * Checks how device paths map to Linux paths: the cleaning of separators and dots, the matching of
 * case and the choice of the default root. Expected paths are built from the temporary root, and
 * folders are created only where the result depends on what exists.
 */
#include "platform/fs/device_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "testing/support/temp_root.h"

namespace {

TEST(DevicePath, MapsUnderTheDeviceRoot) {
    velmo::test::TempRoot root;
    const std::string r = root.Path();
    struct Case {
        WString device;
        std::string real;
    };
    // None of these names exist in the new root, so they come back spelled as given.
    const Case cases[] = {
        {u"\\Windows\\x", r + "/Windows/x"},
        {u"Foo\\bar\\", r + "/Foo/bar"},
        {u"/a/b", r + "/a/b"},
        {u"\\\\a\\\\\\b", r + "/a/b"},
        {u"\\a\\.\\b", r + "/a/b"},
        {u"\\a\\..\\b", r + "/b"},
        {u"\\..\\..\\etc\\passwd", r + "/etc/passwd"},  // never above the root
        {u"\\a\\..\\..\\..\\x", r + "/x"},
        {u"", r},
        {u"\\", r},
        {WString(u"\\x\0y", 4), r + "/x"},
        {u"\\Program Files\\Velmo\\caf\u00E9.txt", r + "/Program Files/Velmo/caf\xC3\xA9.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.real);
        EXPECT_EQ(plat::fs::ToRealPath(c.device), c.real);
    }
    // The install folder ends with a separator, so a file name can be appended directly.
    EXPECT_EQ(plat::fs::ToRealPath(plat::fs::InstallFolder() + u"ring.mp3"), r + "/Program Files/Velmo/ring.mp3");
}

TEST(DevicePath, NamesMatchIgnoringCase) {
    velmo::test::TempRoot root;
    std::filesystem::create_directories(root.Path() + "/Windows/Fonts");
    // The two existing folders take their spelling from disk; "new.TXT" matches nothing and keeps
    // its own.
    EXPECT_EQ(plat::fs::ToRealPath(u"\\WINDOWS\\fonts\\new.TXT"), root.Path() + "/Windows/Fonts/new.TXT");
    // An exact name wins over one that differs in case.
    std::filesystem::create_directories(root.Path() + "/windows");
    EXPECT_EQ(plat::fs::ToRealPath(u"\\windows\\a"), root.Path() + "/windows/a");
}

TEST(DevicePath, DefaultRootIsCreatedUnderHome) {
    velmo::test::TempRoot root;  // restores VELMO_ROOT afterwards
    const char* oldHome = std::getenv("HOME");
    // Copied because the setenv below may invalidate the pointer from getenv.
    const std::string savedHome = oldHome ? oldHome : "";
    ::unsetenv("VELMO_ROOT");
    ::setenv("HOME", root.Path().c_str(), 1);
    const std::string expected = root.Path() + "/.local/share/velmo";
    // This call also creates the folders, so it must come before the is_directory check.
    EXPECT_EQ(plat::fs::DeviceRoot(), expected);
    EXPECT_TRUE(std::filesystem::is_directory(expected));
    if (oldHome) {
        ::setenv("HOME", savedHome.c_str(), 1);
    } else {
        ::unsetenv("HOME");
    }
}

}  // namespace
