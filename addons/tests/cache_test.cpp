// The add-on cache: file names, and the folder's life under the install folder.
#include <gtest/gtest.h>

#include <fstream>

#include "addons/cache_storage.h"
#include "foundation/file.h"
#include "platform/fs/device_path.h"
#include "testing/support/temp_root.h"

namespace {

TEST(CacheStorageTest, FileNamesAreChannelAndChecksumInEvenHex) {
    struct Case {
        uint32_t channel;
        const char16_t* name;
        const char16_t* file;
    };
    // The channel is written in hex and padded to an even number of digits: 18 is "12", 419 is 1a3
    // and becomes "01a3", 5 becomes "05". The part after "mcp" depends on the name alone, so "abc"
    // gives the same digits for both channels, and an empty name still gets a checksum.
    const Case cases[] = {
        {18, u"abc", u"mc12mcp6953736b"},
        {419, u"abc", u"mc01a3mcp6953736b"},
        {5, u"", u"mc05mcp53f2f62d"},
    };
    for (const Case& c : cases) EXPECT_EQ(CCacheStorage::GetFileName(c.channel, c.name), c.file);
    // A path in the name never reaches the file name.
    WString traversal = CCacheStorage::GetFileName(1, u"..\\..\\Windows\\x");
    EXPECT_EQ(traversal.find_first_not_of(u"0123456789abcdefmcp"), WString::npos);
}

TEST(CacheStorageTest, EveryRunStartsEmptyAndLeavesNothing) {
    velmo::test::TempRoot root;
    WString install = plat::fs::InstallFolder();
    ASSERT_EQ(MakeDirectory(u"\\Program Files\\"), LIB_OK);
    ASSERT_EQ(MakeDirectory(install), LIB_OK);
    ASSERT_EQ(MakeDirectory(install + u"Cache\\"), LIB_OK);
    // The stale file gets the very name the cache uses for add-on 7 and "old", so the failed read
    // further down shows that the file was wiped, not that it was looked for elsewhere.
    WString stale = install + u"Cache\\" + CCacheStorage::GetFileName(7, u"old");
    ASSERT_EQ(WriteToFile(stale, "x", 1, false), LIB_OK);
    WString keep = install + u"settings.dat";
    ASSERT_EQ(WriteToFile(keep, "k", 1, false), LIB_OK);
    {
        // The inner block ends the cache's life before the last checks, which look at what its
        // destructor left behind.
        CCacheStorage cache(install);
        ASSERT_TRUE(cache.IsUsable());
        EXPECT_EQ(cache.GetFolder(), install + u"Cache\\");
        EXPECT_EQ(cache.GetTempFolder(), install + u"Cache\\_Temp\\");
        EXPECT_FALSE(FileExists(stale));
        uint32_t size = 0;
        EXPECT_EQ(cache.ReadFile(size, 7, u"old"), nullptr);
        EXPECT_FALSE(cache.DeleteFile(7, u"old"));
        ASSERT_EQ(WriteToFile(cache.GetFilePath(0x10007, u"new"), "abc", 3, false), LIB_OK);  // id taken as 16 bits
        // 0x10007 cut to 16 bits is 7, so the file written under the larger id is read back under
        // add-on 7.
        auto bytes = cache.ReadFile(size, 7, u"new");
        ASSERT_NE(bytes, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes.get()), size), "abc");
        EXPECT_TRUE(cache.DeleteFile(7, u"new"));
        EXPECT_FALSE(FileExists(cache.GetFilePath(7, u"new")));
        // A file is left in the temporary folder on purpose: the cleanup has to cope with a
        // subfolder that is not empty.
        ASSERT_EQ(WriteToFile(cache.GetTempFolder() + u"t", "t", 1, false), LIB_OK);
    }
    uint32_t attributes = 0;
    // A result other than zero means the attributes could not be read, as the folder is gone;
    // settings.dat beside it must survive.
    EXPECT_NE(plat::fs::GetAttributes(install + u"Cache", attributes), 0u);
    EXPECT_TRUE(FileExists(keep));
}

TEST(CacheStorageTest, WipesNothingUnlessTheInstallFolderIsAbsoluteAndExists) {
    velmo::test::TempRoot root;
    ASSERT_EQ(MakeDirectory(u"\\Cache\\"), LIB_OK);
    ASSERT_EQ(MakeDirectory(u"\\data\\"), LIB_OK);
    ASSERT_EQ(MakeDirectory(u"\\data\\Cache\\"), LIB_OK);
    // These two files are the bait: a wipe that started from a wrongly joined or resolved folder
    // would hit one of them.
    ASSERT_EQ(WriteToFile(u"\\Cache\\precious", "p", 1, false), LIB_OK);
    ASSERT_EQ(WriteToFile(u"\\data\\Cache\\precious", "p", 1, false), LIB_OK);
    // In order: empty, relative without and with a separator, absolute but missing, two paths with
    // dot components that would resolve to folders holding a real Cache, and a path that names a
    // file.
    const char16_t* unsafe[] = {
        u"", u"data", u"data\\", u"\\missing\\", u"\\data\\..\\", u"\\data\\.\\", u"\\data\\Cache\\precious"};
    for (const char16_t* folder : unsafe) {
        SCOPED_TRACE(std::string(folder, folder + std::char_traits<char16_t>::length(folder)));
        CCacheStorage cache(folder);
        EXPECT_FALSE(cache.IsUsable());
        // An unusable cache gives an empty path, not a path relative to some other folder.
        EXPECT_EQ(cache.GetFilePath(1, u"x"), u"");
        uint32_t size = 0;
        EXPECT_EQ(cache.ReadFile(size, 1, u"x"), nullptr);
    }
    EXPECT_TRUE(FileExists(u"\\Cache\\precious"));
    EXPECT_TRUE(FileExists(u"\\data\\Cache\\precious"));
}

}  // namespace
