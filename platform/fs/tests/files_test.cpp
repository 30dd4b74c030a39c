/*
 * Runs the file operations against real files in a temporary device root. The tests prepare and
 * inspect files with the standard library, apart from the code under test, and reach the same
 * files through device paths such as "\f.bin". Besides results, they compare the exact device
 * error numbers and check that links are handled as names of their own and that failed calls leave
 * their surroundings unchanged.
 */
#include "platform/fs/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>

#include "platform/fs/device_path.h"
#include "platform/fs/disk_space.h"
#include "platform/fs/system_error.h"
#include "testing/support/temp_root.h"

namespace fs = plat::fs;

namespace {

// Each test gets a fixture of its own, and with it a new root. Real, Put and Get take Linux names
// relative to that root, with '/' as separator, not device paths.
class FilesTest : public ::testing::Test {
protected:
    std::string Real(const std::string& name) const { return root.Path() + "/" + name; }
    // The temporary stream closes at the end of the statement, so the text can be read at once.
    void Put(const std::string& name, const std::string& text) const { std::ofstream(Real(name)) << text; }
    std::string Get(const std::string& name) const {
        std::ifstream in(Real(name));
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    velmo::test::TempRoot root;
};

TEST(SystemError, ErrnoMapsToDeviceNumbers) {
    // EPROTO has no case in the mapping and stands for the fallback, 31.
    const std::pair<int, uint32_t> cases[] = {
        {0, 0},        {ENOENT, 2},      {ENOTDIR, 3}, {EACCES, 5},  {EPERM, 5},   {EROFS, 19},
        {EBUSY, 32},   {EEXIST, 183},    {EMFILE, 4},  {ENOMEM, 8},  {EFAULT, 14}, {ENOSPC, 112},
        {EDQUOT, 112}, {ENOTEMPTY, 145}, {EIO, 1117},  {EPROTO, 31},
    };
    for (const auto& [err, expected] : cases) EXPECT_EQ(fs::ErrnoToSystemError(err), expected) << err;
}

TEST_F(FilesTest, OpenReportsDeviceErrors) {
    fs::Handle h = fs::kInvalidHandle;
    EXPECT_EQ(fs::OpenFile(u"\\missing", fs::Access::Read, fs::Disposition::OpenExisting, h), fs::kErrorFileNotFound);
    EXPECT_EQ(h, fs::kInvalidHandle);
    // OpenAlways creates a missing file but not the folder it would be in.
    EXPECT_EQ(fs::OpenFile(u"\\missing\\x", fs::Access::Write, fs::Disposition::OpenAlways, h), fs::kErrorFileNotFound);

    std::filesystem::create_directory(Real("dir"));
    // Opening a folder for reading succeeds on Linux, so this refusal comes from the type check in
    // OpenFile, which must also leave the handle invalid.
    EXPECT_EQ(fs::OpenFile(u"\\dir", fs::Access::Read, fs::Disposition::OpenExisting, h), fs::kErrorAccessDenied);
    EXPECT_EQ(h, fs::kInvalidHandle);

    ASSERT_EQ(fs::OpenFile(u"\\new", fs::Access::Write, fs::Disposition::CreateNew, h), 0u);
    fs::CloseFile(h);
    EXPECT_EQ(fs::OpenFile(u"\\new", fs::Access::Write, fs::Disposition::CreateNew, h), fs::kErrorFileExists);
}

TEST_F(FilesTest, WriteSeekReadAndSize) {
    fs::Handle h = fs::kInvalidHandle;
    ASSERT_EQ(fs::OpenFile(u"\\f.bin", fs::Access::ReadWrite, fs::Disposition::CreateAlways, h), 0u);
    uint32_t done = 0;
    EXPECT_EQ(fs::WriteFile(h, "hello world", 11, done), 0u);
    EXPECT_EQ(done, 11u);
    uint64_t size = 0;
    EXPECT_EQ(fs::GetFileSize(h, size), 0u);
    EXPECT_EQ(size, 11u);
    // Writing left the position at 11. From 6, only the 5 bytes of "world" remain, although 16 are
    // asked for.
    EXPECT_EQ(fs::SeekFile(h, 6, fs::SeekFrom::Begin), 0u);
    char buffer[16] = {};
    EXPECT_EQ(fs::ReadFile(h, buffer, sizeof buffer, done), 0u);  // stops at the end of the file
    EXPECT_EQ(std::string(buffer, done), "world");
    EXPECT_EQ(fs::SetFileSize(h, 5), 0u);
    EXPECT_EQ(fs::CloseFile(h), 0u);
    // Cutting the file to 5 bytes leaves "hello".
    EXPECT_EQ(Get("f.bin"), "hello");
}

TEST_F(FilesTest, ListingSeesLinksAsLinks) {
    std::filesystem::create_directories(Real("tree/sub"));
    Put("tree/file", "x");
    std::filesystem::create_directories(Real("outside"));
    std::filesystem::create_directory_symlink(Real("outside"), Real("tree/link"));
    std::filesystem::create_directories(Real("tree/locked"));
    ::chmod(Real("tree/locked").c_str(), 0555);

    std::vector<fs::DirectoryEntry> entries;
    ASSERT_EQ(fs::ListDirectory(u"\\tree\\", entries), 0u);
    std::map<WString, uint32_t> seen;
    // A folder is listed in no fixed order, so the entries are compared as a map.
    for (const auto& e : entries) seen[e.name] = e.attributes;
    const std::map<WString, uint32_t> expected = {
        {u"file", fs::kAttributeNormal},
        {u"sub", fs::kAttributeDirectory},
        {u"link", fs::kAttributeReparsePoint},
        {u"locked", fs::kAttributeDirectory | fs::kAttributeReadOnly},
    };
    EXPECT_EQ(seen, expected);

    // A folder reached through a link is not listed.
    EXPECT_EQ(fs::ListDirectory(u"\\tree\\link", entries), fs::kErrorCantResolveFilename);
    // A missing folder keeps its own error and is not mistaken for a link.
    EXPECT_EQ(fs::ListDirectory(u"\\nothing", entries), fs::kErrorFileNotFound);
}

TEST_F(FilesTest, DeleteAndRemoveNeverFollowLinks) {
    std::filesystem::create_directories(Real("outside"));
    Put("outside/keep", "k");
    std::filesystem::create_symlink(Real("outside/keep"), Real("filelink"));
    std::filesystem::create_directory_symlink(Real("outside"), Real("dirlink"));

    EXPECT_EQ(fs::DeleteFile(u"\\filelink"), 0u);
    // The link leads to a folder, but it is the link that is judged, and it is not a directory.
    EXPECT_EQ(fs::RemoveDirectory(u"\\dirlink"), fs::kErrorDirectory);
    // DeleteFile is the call that removes a link, even one to a folder; "outside/keep" must
    // survive both deletions.
    EXPECT_EQ(fs::DeleteFile(u"\\dirlink"), 0u);
    EXPECT_EQ(Get("outside/keep"), "k");
    // symlink_status looks at the link itself; a plain exists would follow it to "outside".
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(Real("dirlink"))));

    EXPECT_EQ(fs::DeleteFile(u"\\outside"), fs::kErrorAccessDenied);
    // The folder still holds "keep", and only empty folders can be removed.
    EXPECT_EQ(fs::RemoveDirectory(u"\\outside"), fs::kErrorDirNotEmpty);
    EXPECT_EQ(fs::DeleteFile(u"\\gone"), fs::kErrorFileNotFound);
}

TEST_F(FilesTest, MoveReplacesTheTarget) {
    Put("a", "new");
    Put("b", "old");
    EXPECT_EQ(fs::MoveFileReplacing(u"\\a", u"\\b"), 0u);
    EXPECT_EQ(Get("b"), "new");
    EXPECT_FALSE(std::filesystem::exists(Real("a")));
    // The first move took "a" away, so the second finds no source and must leave "b" intact.
    EXPECT_EQ(fs::MoveFileReplacing(u"\\a", u"\\b"), fs::kErrorFileNotFound);
    EXPECT_EQ(Get("b"), "new");
}

TEST_F(FilesTest, CreateDirectoryReportsATakenName) {
    EXPECT_EQ(fs::CreateDirectory(u"\\d"), 0u);
    EXPECT_EQ(fs::CreateDirectory(u"\\d"), fs::kErrorAlreadyExists);
    uint32_t attributes = 0;
    EXPECT_EQ(fs::GetAttributes(u"\\d", attributes), 0u);
    EXPECT_EQ(attributes, fs::kAttributeDirectory);
    // Only the last name is created; a missing parent is an error.
    EXPECT_EQ(fs::CreateDirectory(u"\\no\\d"), fs::kErrorFileNotFound);
}

// A file that does not exist yet is asked about through its folder; a missing folder fails.
TEST_F(FilesTest, FreeSpaceIsThatOfTheFoldersVolume) {
    ASSERT_EQ(fs::CreateDirectory(u"\\d"), 0u);
    uint64_t forFile = 0, forFolder = 0;
    EXPECT_EQ(fs::GetFreeSpace(u"\\d\\new.bin", forFile), 0u);
    // The mapping drops the trailing separator, so here the last name is "d" and the root is
    // asked. The two figures are not compared, as free space can change between the calls.
    EXPECT_EQ(fs::GetFreeSpace(u"\\d\\", forFolder), 0u);
    EXPECT_GT(forFile, 0u);
    EXPECT_GT(forFolder, 0u);
    uint64_t untouched = 7;
    EXPECT_EQ(fs::GetFreeSpace(u"\\no\\new.bin", untouched), fs::kErrorFileNotFound);
    // The preset 7 shows that a failed call does not write its output.
    EXPECT_EQ(untouched, 7u);
}

}  // namespace
