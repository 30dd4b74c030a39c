/*
 * Runs the file functions against a real temporary directory. The code under test gets device
 * paths with backslashes, while the fixture's helpers reach the same files by host path through
 * the standard library, so each effect is checked by a second route. Every test gets its own
 * fixture and so its own root. Tests that need a write to stop short hold a FileSizeLimit, which
 * acts on the whole process while it lives.
 */
#include "foundation/file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "testing/support/temp_root.h"

namespace {

class FileTest : public ::testing::Test {
protected:
    // Real("data/f.bin") is the host path of what the code under test calls \data\f.bin.
    std::string Real(const std::string& name) const { return root.Path() + "/" + name; }
    void Put(const std::string& name, const std::string& text) const {
        // An ofstream creates no folders, so the parents come first. The stream is a temporary: it
        // is flushed and closed at the end of its statement, before the code under test looks.
        std::filesystem::create_directories(std::filesystem::path(Real(name)).parent_path());
        std::ofstream(Real(name)) << text;
    }
    // A missing file also reads as empty text, so comparing with "" does not prove that the file
    // exists.
    std::string Get(const std::string& name) const {
        std::ifstream in(Real(name));
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool Exists(const std::string& name) const {
        // symlink_status looks at the link itself, so a link whose target is gone still counts as
        // existing.
        return std::filesystem::exists(std::filesystem::symlink_status(Real(name)));
    }
    velmo::test::TempRoot root;
};

// Caps the size of files this process may write, so that a write stops short as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        // By default SIGXFSZ ends the process. Ignored, it lets a write beyond the limit fail with
        // an error instead.
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old_;
        // Only the soft limit is lowered; the hard limit stays, so the destructor may raise it
        // again without privileges.
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        // Restored after the limit, so that the signal stays ignored for as long as the low limit
        // applies.
        std::signal(SIGXFSZ, oldHandler_);
    }

private:
    rlimit old_{};
    void (*oldHandler_)(int);
};

TEST(FileResult, SystemErrorsMapToResults) {
    const std::pair<uint32_t, LibResultCode> cases[] = {
        {0, LIB_OK},
        {2, LIB_NOT_FOUND},
        {3, LIB_NOT_FOUND},
        {80, LIB_NOT_FOUND},
        {110, LIB_NOT_FOUND},
        {1006, LIB_NOT_FOUND},
        {5, LIB_ACCESS_DENIED},
        {19, LIB_ACCESS_DENIED},
        {32, LIB_ACCESS_DENIED},
        {183, LIB_ACCESS_DENIED},
        {4, LIB_OUT_OF_RESOURCES},
        {8, LIB_OUT_OF_RESOURCES},
        {14, LIB_OUT_OF_RESOURCES},
        {112, LIB_OUT_OF_RESOURCES},
        {1, LIB_FILE_ERROR},
        {6, LIB_FILE_ERROR},
        {145, LIB_FILE_ERROR},
        {0xFFFFFFFFu, LIB_FILE_ERROR},
    };
    for (const auto& [error, result] : cases) EXPECT_EQ(Win32ErrorToResult(error), result) << error;
}

TEST_F(FileTest, HandleLifeCycle) {
    CFile file;
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.Open(u"\\data\\f.bin", false), LIB_NOT_FOUND);
    EXPECT_FALSE(file.IsOpen());

    std::filesystem::create_directory(Real("data"));
    ASSERT_EQ(file.OpenOrCreate(u"\\data\\f.bin"), LIB_OK);
    EXPECT_TRUE(file.IsOpen());
    // The odd start value shows that the call itself sets the count, on the failed read below too.
    uint32_t count = 99;
    EXPECT_EQ(file.Write("0123456789", 10, count), LIB_OK);
    EXPECT_EQ(count, 10u);
    count = 99;
    char buffer[8];
    EXPECT_EQ(file.Read(buffer, sizeof buffer, count), LIB_FILE_ERROR);  // opened for writing only
    EXPECT_EQ(count, 0u);
    file.Close();
    EXPECT_FALSE(file.IsOpen());
    file.Close();  // closing twice is harmless

    ASSERT_EQ(file.Open(u"\\DATA\\F.BIN", true), LIB_OK);  // names match ignoring case
    uint32_t size = 0;
    EXPECT_EQ(file.GetSize(size), LIB_OK);
    EXPECT_EQ(size, 10u);
    // Three of the ten bytes are left after offset 7, so an 8-byte read succeeds with a count of
    // 3: a short read at the end is no error.
    EXPECT_EQ(file.Seek(7), LIB_OK);
    EXPECT_EQ(file.Read(buffer, sizeof buffer, count), LIB_OK);
    EXPECT_EQ(std::string(buffer, count), "789");
    // The read left the position at the end. Without this seek the two bytes would be appended
    // instead of overwriting "01".
    EXPECT_EQ(file.Seek(0), LIB_OK);
    EXPECT_EQ(file.Write("ab", 2, count), LIB_OK);
    file.Close();
    EXPECT_EQ(Get("data/f.bin"), "ab23456789");

    EXPECT_EQ(file.Open(u"\\data", false), LIB_ACCESS_DENIED);  // a folder is not a file
    EXPECT_FALSE(file.IsOpen());
}

TEST_F(FileTest, ExistsEnsureAndRemove) {
    Put("a.txt", "abc");
    std::filesystem::create_directory(Real("dir"));
    EXPECT_TRUE(FileExists(u"\\a.txt"));
    EXPECT_FALSE(FileExists(u"\\b.txt"));
    EXPECT_FALSE(FileExists(u"\\dir"));

    EXPECT_TRUE(EnsureFileExists(u"\\a.txt"));
    EXPECT_EQ(Get("a.txt"), "abc");  // an existing file keeps its content
    EXPECT_TRUE(EnsureFileExists(u"\\b.txt"));
    EXPECT_TRUE(FileExists(u"\\b.txt"));
    // The file is created when missing, but not its parent folder.
    EXPECT_FALSE(EnsureFileExists(u"\\none\\c.txt"));

    EXPECT_TRUE(RemoveFile(u"\\a.txt"));
    EXPECT_FALSE(RemoveFile(u"\\a.txt"));
    EXPECT_FALSE(RemoveFile(u"\\dir"));
    EXPECT_TRUE(Exists("dir"));
}

TEST_F(FileTest, MakeDirectory) {
    EXPECT_EQ(MakeDirectory(u"\\Cache"), LIB_OK);
    // A folder that is already there counts as success.
    EXPECT_EQ(MakeDirectory(u"\\Cache"), LIB_OK);
    EXPECT_TRUE(std::filesystem::is_directory(Real("Cache")));
    Put("file", "x");
    EXPECT_EQ(MakeDirectory(u"\\file"), LIB_ACCESS_DENIED);  // the name is taken by a file
    // Only the last level is created; the missing \a is an error.
    EXPECT_EQ(MakeDirectory(u"\\a\\b"), LIB_NOT_FOUND);
}

TEST_F(FileTest, ReadWholeFile) {
    // The explicit length keeps the zero byte, at which a plain literal would end.
    Put("f", std::string("a\0b", 3));
    Put("empty", "");
    uint32_t size = 77;
    auto data = ReadWholeFile(u"\\f", size);
    ASSERT_TRUE(data);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data.get()), size), std::string("a\0b", 3));
    data = ReadWholeFile(u"\\empty", size);
    // An empty file gives a non-null pointer, so null means failure alone and callers need not
    // look at the size.
    ASSERT_TRUE(data);
    EXPECT_EQ(size, 0u);
    size = 77;
    EXPECT_FALSE(ReadWholeFile(u"\\missing", size));
    EXPECT_EQ(size, 77u);
}

TEST_F(FileTest, ReplaceFileIsOneStep) {
    Put("new.txt", "new");
    Put("target.txt", "old");
    EXPECT_EQ(ReplaceFile(u"\\new.txt", u"\\target.txt"), LIB_OK);
    EXPECT_EQ(Get("target.txt"), "new");
    EXPECT_FALSE(Exists("new.txt"));

    // A move that fails leaves the target as it was (it is not deleted first).
    EXPECT_EQ(ReplaceFile(u"\\new.txt", u"\\target.txt"), LIB_NOT_FOUND);
    EXPECT_EQ(Get("target.txt"), "new");
    // A folder with content cannot be replaced by a file, so this move has to fail with both sides
    // intact.
    std::filesystem::create_directories(Real("busy/inside"));
    Put("src", "s");
    EXPECT_NE(ReplaceFile(u"\\src", u"\\busy"), LIB_OK);
    EXPECT_EQ(Get("src"), "s");
    EXPECT_TRUE(Exists("busy/inside"));

    // Onto itself: the file stays.
    EXPECT_EQ(ReplaceFile(u"\\target.txt", u"\\target.txt"), LIB_OK);
    EXPECT_EQ(Get("target.txt"), "new");
}

TEST_F(FileTest, WriteToFileAppendsAndReplaces) {
    EXPECT_EQ(WriteToFile(u"\\log", "ab", 2, true), LIB_OK);  // append creates
    EXPECT_EQ(WriteToFile(u"\\log", "cd", 2, true), LIB_OK);
    EXPECT_EQ(Get("log"), "abcd");
    EXPECT_EQ(WriteToFile(u"\\log", "x", 1, false), LIB_OK);
    EXPECT_EQ(Get("log"), "x");
    // A length of zero without append still empties the file.
    EXPECT_EQ(WriteToFile(u"\\log", "", 0, false), LIB_OK);
    EXPECT_EQ(Get("log"), "");
    EXPECT_EQ(WriteToFile(u"\\no\\log", "x", 1, true), LIB_NOT_FOUND);
}

TEST_F(FileTest, ShortWriteLeavesNothingPartial) {
    const std::string big(300, 'n');
    Put("kept", std::string(100, 'o'));
    Put("replaced", "old");
    {
        // With 200 bytes allowed, the append to kept has room for 100 of its 300 bytes, which must
        // be cut off again. The other two writes can store 200 bytes before they fail.
        FileSizeLimit limit(200);
        // A short append keeps the old content and nothing of the new.
        EXPECT_EQ(WriteToFile(u"\\kept", big.data(), 300, true), LIB_FILE_ERROR);
        // A short write to a file the call created, or replaced, leaves no file.
        EXPECT_EQ(WriteToFile(u"\\fresh", big.data(), 300, true), LIB_FILE_ERROR);
        EXPECT_EQ(WriteToFile(u"\\replaced", big.data(), 300, false), LIB_FILE_ERROR);
    }
    EXPECT_EQ(Get("kept"), std::string(100, 'o'));
    EXPECT_FALSE(Exists("fresh"));
    EXPECT_FALSE(Exists("replaced"));
    // A write that stores nothing at all is a failed write with its own error, and still undone.
    {
        // The limit equals the file's size, so not a single byte fits.
        FileSizeLimit limit(100);
        EXPECT_EQ(WriteToFile(u"\\kept", "z", 1, true), LIB_FILE_ERROR);
    }
    EXPECT_EQ(Get("kept"), std::string(100, 'o'));
}

TEST_F(FileTest, DeleteDirectoryTree) {
    Put("Cache/a", "1");
    Put("Cache/_Temp/b", "2");
    Put("Cache/_Temp/deep/c", "3");
    Put("outside/keep", "k");
    // Both kinds of link point outside the tree: following either one would destroy outside/keep.
    std::filesystem::create_directory_symlink(Real("outside"), Real("Cache/_Temp/dirlink"));
    std::filesystem::create_symlink(Real("outside/keep"), Real("Cache/filelink"));

    EXPECT_EQ(DeleteDirectoryTree(u"\\Cache\\"), LIB_OK);
    EXPECT_FALSE(Exists("Cache"));
    EXPECT_EQ(Get("outside/keep"), "k");  // links were removed, not followed

    EXPECT_EQ(DeleteDirectoryTree(u"\\Cache\\"), LIB_NOT_FOUND);
    Put("NoSlash/x", "1");
    // The trailing backslash is optional.
    EXPECT_EQ(DeleteDirectoryTree(u"\\NoSlash"), LIB_OK);
    EXPECT_FALSE(Exists("NoSlash"));
}

TEST_F(FileTest, DeleteDirectoryTreeSkipsFoldersWithFurtherAttributes) {
    // A read-only subfolder is not a plain folder: it is not entered, so it and the folders above it
    // remain, and the call says so.
    Put("Tree/sub/locked/f", "1");
    Put("Tree/g", "2");
    ::chmod(Real("Tree/sub/locked").c_str(), 0555);
    // The rest of the tree is still deleted: Tree/g goes although its sibling folder cannot.
    EXPECT_NE(DeleteDirectoryTree(u"\\Tree\\"), LIB_OK);
    EXPECT_TRUE(Exists("Tree/sub/locked/f"));
    EXPECT_FALSE(Exists("Tree/g"));
    ::chmod(Real("Tree/sub/locked").c_str(), 0755);
}

TEST_F(FileTest, DeleteDirectoryTreeRefusesTheRootAndLinks) {
    Put("keep", "k");
    EXPECT_EQ(DeleteDirectoryTree(u"\\"), LIB_ACCESS_DENIED);
    EXPECT_EQ(DeleteDirectoryTree(u""), LIB_ACCESS_DENIED);
    // The folder \a does not exist, but the path still resolves to the root and has to be refused
    // as such.
    EXPECT_EQ(DeleteDirectoryTree(u"\\a\\..\\"), LIB_ACCESS_DENIED);
    Put("outside/keep", "k");
    std::filesystem::create_directory_symlink(Real("outside"), Real("link"));
    EXPECT_NE(DeleteDirectoryTree(u"\\link\\"), LIB_OK);
    EXPECT_EQ(Get("outside/keep"), "k");
    EXPECT_EQ(Get("keep"), "k");
}

}  // namespace
