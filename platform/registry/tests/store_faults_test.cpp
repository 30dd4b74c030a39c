// A damaged or unwritable store: moved aside and replaced, or read without writes, and reported.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/clock.h"
#include "platform/registry/registry.h"
#include "testing/support/store_faults.h"
#include "testing/support/temp_root.h"

using namespace plat::reg;
using velmo::test::StoreFault;

namespace {

long SetText(HKEY key, WStringView name, const std::string& text) {
    return SetValue(key, name, REG_BINARY, reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()));
}

// The value of HKLM\SOFTWARE\Velmo, or the failure.
long ReadUser(std::string* text) {
    HKEY key = nullptr;
    long rc = OpenKey(HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\Velmo", &key, KEY_READ);
    if (rc != ERROR_SUCCESS) return rc;
    char buffer[64];
    uint32_t size = sizeof buffer;
    rc = QueryValue(key, u"User", nullptr, reinterpret_cast<uint8_t*>(buffer), &size);
    if (rc == ERROR_SUCCESS) text->assign(buffer, size);
    CloseKey(key);
    return rc;
}

// Closes the store of the root in use, so its file can be changed from outside: the store of
// another root takes its place for a moment.
void CloseCurrentStore() {
    velmo::test::TempRoot elsewhere;
    (void)OpenStore();
}

std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* e = readdir(dir))
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        closedir(dir);
    }
    return names;
}

// The private copies of a store made in folder.
std::vector<std::string> Copies(const std::string& folder) {
    std::vector<std::string> copies;
    for (const std::string& name : Entries(folder))
        if (name.rfind("velmo-store-", 0) == 0) copies.push_back(name);
    return copies;
}

class StoreFaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        (void)OpenStore();
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, CreateKey(HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\Velmo", &key));
        ASSERT_EQ(ERROR_SUCCESS, SetText(key, u"User", "alice"));
        ASSERT_EQ(ERROR_SUCCESS, FlushKey(key));
        CloseKey(key);
        CloseCurrentStore();
        SetStoreFaultHandler([this](long error) { faults.push_back(error); });
    }
    void TearDown() override {
        SetStoreFaultHandler(nullptr);
        CloseCurrentStore();
    }

    velmo::test::TempRoot root;
    std::vector<long> faults;
};

TEST_F(StoreFaultTest, EachFaultIsMendedOrReadAndReportedOnce) {
    struct Case {
        StoreFault fault;
        StoreCondition condition;
        bool movedAside;
        long writeResult;  // of a new value in a new key
    };
    const Case cases[] = {
        {StoreFault::kTruncated, StoreCondition::kSound, true, ERROR_SUCCESS},
        {StoreFault::kGarbagePage, StoreCondition::kSound, true, ERROR_SUCCESS},
        {StoreFault::kGarbageHeader, StoreCondition::kSound, true, ERROR_SUCCESS},
        {StoreFault::kNotADatabase, StoreCondition::kSound, true, ERROR_SUCCESS},
        {StoreFault::kFolderInPlace, StoreCondition::kSound, true, ERROR_SUCCESS},
        {StoreFault::kReadOnlyRoot, StoreCondition::kReadOnly, false, ERROR_WRITE_PROTECT},
        {StoreFault::kImmutableFile, StoreCondition::kReadOnly, false, ERROR_WRITE_PROTECT},
        {StoreFault::kDiskFull, StoreCondition::kReadOnly, false, ERROR_WRITE_PROTECT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(velmo::test::StoreFaultName(c.fault));
        velmo::test::TempRoot device;
        (void)OpenStore();
        {
            HKEY key = nullptr;
            ASSERT_EQ(ERROR_SUCCESS, CreateKey(HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\Velmo", &key));
            ASSERT_EQ(ERROR_SUCCESS, SetText(key, u"User", "alice"));
            CloseKey(key);
        }
        CloseCurrentStore();
        const std::string file = device.Path() + "/registry.db";
        faults.clear();
        StoreReport report;
        std::string damaged;
        {
            velmo::test::StoreFaultScope fault(device.Path(), c.fault);
            if (!fault.Applied()) {
                ADD_FAILURE() << "the fault could not be made here";
                continue;
            }
            damaged = velmo::test::ReadWholeFile(file);
            report = OpenStore();
            EXPECT_EQ(c.condition, report.condition);
            std::string user;
            HKEY made = nullptr;
            if (c.movedAside) {
                // A fresh store: the old account is not in it, and it takes changes.
                EXPECT_EQ(ERROR_FILE_NOT_FOUND, ReadUser(&user));
                ASSERT_EQ(ERROR_SUCCESS, CreateKey(HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\Velmo\\New", &made));
                EXPECT_EQ(c.writeResult, SetText(made, u"v", "1"));
                EXPECT_EQ(ERROR_SUCCESS, FlushKey(made));
                CloseKey(made);
                EXPECT_TRUE(faults.empty());
            } else {
                // What was stored is read; nothing new is said to be kept, and the first failure is
                // reported once.
                ASSERT_EQ(ERROR_SUCCESS, ReadUser(&user));
                EXPECT_EQ("alice", user);
                HKEY existing = nullptr;
                ASSERT_EQ(ERROR_SUCCESS, CreateKey(HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\Velmo", &existing));
                EXPECT_EQ(c.writeResult, SetText(existing, u"User", "mallory"));
                EXPECT_EQ(c.writeResult, SetText(existing, u"Other", "1"));
                EXPECT_NE(ERROR_SUCCESS, FlushKey(existing));
                EXPECT_NE(ERROR_SUCCESS, CreateKey(HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\Velmo\\New", &made));
                CloseKey(existing);
                ASSERT_EQ(ERROR_SUCCESS, ReadUser(&user));
                EXPECT_EQ("alice", user);
                EXPECT_EQ((std::vector<long>{c.writeResult}), faults);
            }
        }
        if (c.movedAside) {
            // The old file is kept beside the fresh one, as it was; the notice is given once.
            ASSERT_FALSE(report.movedAside.empty());
            EXPECT_EQ(0u, report.movedAside.find("registry-damaged-")) << report.movedAside;
            const std::string kept = device.Path() + "/" + report.movedAside;
            struct stat info {};
            ASSERT_EQ(0, ::lstat(kept.c_str(), &info));
            if (c.fault == StoreFault::kFolderInPlace) {
                EXPECT_TRUE(S_ISDIR(info.st_mode));
            } else {
                EXPECT_TRUE(damaged == velmo::test::ReadWholeFile(kept)) << "the kept file differs";
            }
            EXPECT_TRUE(OpenStore().movedAside.empty());
            std::string user;
            EXPECT_EQ(ERROR_FILE_NOT_FOUND, ReadUser(&user));
        } else {
            EXPECT_TRUE(report.movedAside.empty());
            // Once the fault is gone the store is written again, and it held what it had.
            EXPECT_EQ(StoreCondition::kSound, OpenStore().condition);
            std::string user;
            ASSERT_EQ(ERROR_SUCCESS, ReadUser(&user));
            EXPECT_EQ("alice", user);
            for (const std::string& name : Entries(device.Path()))
                EXPECT_EQ(std::string::npos, name.find("damaged")) << name;
        }
        CloseCurrentStore();
    }
}

TEST_F(StoreFaultTest, AStoreReplacedByAnotherProgramIsReportedToTheNextOpenOnly) {
    // The fixture's root holds alice; its header is spoilt before any program opens it again.
    {
        velmo::test::StoreFaultScope fault(root.Path(), StoreFault::kGarbageHeader);
        ASSERT_TRUE(fault.Applied());
    }
    // A first use without OpenStore (as the status tile's or the starter's) mends it ...
    std::string user;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, ReadUser(&user));
    CloseCurrentStore();
    // ... and the client's start is told, once.
    const StoreReport first = OpenStore();
    EXPECT_EQ(StoreCondition::kSound, first.condition);
    EXPECT_EQ(0u, first.movedAside.find("registry-damaged-")) << first.movedAside;
    EXPECT_TRUE(OpenStore().movedAside.empty());
    EXPECT_TRUE(faults.empty());
}

TEST_F(StoreFaultTest, ALinkInPlaceIsNeitherFollowedNorMovedAndEveryCallReportsTheStoreOnce) {
    const std::string file = root.Path() + "/registry.db";
    const std::string target = root.Path() + "/elsewhere.db";
    ASSERT_EQ(0, ::rename(file.c_str(), target.c_str()));
    ASSERT_EQ(0, ::symlink(target.c_str(), file.c_str()));
    EXPECT_EQ(StoreCondition::kUnavailable, OpenStore().condition);
    std::string user;
    EXPECT_EQ(ERROR_BADDB, ReadUser(&user));
    HKEY key = nullptr;
    EXPECT_EQ(ERROR_BADDB, CreateKey(HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\Velmo", &key));
    EXPECT_EQ((std::vector<long>{ERROR_BADDB}), faults);
    struct stat info {};
    ASSERT_EQ(0, ::lstat(file.c_str(), &info));
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(2u, Entries(root.Path()).size());
}

// A root that cannot hold the store at the first call (a file in its place, as storage not yet
// mounted would) is tried again, but not before a second has passed.
TEST_F(StoreFaultTest, AStoreThatCouldNotBeOpenedIsTriedAgainByALaterCall) {
    velmo::test::ManualClockScope clock;
    velmo::test::TempRoot device;
    ASSERT_EQ(0, ::rmdir(device.Path().c_str()));
    std::ofstream(device.Path()) << "not a folder";
    std::string user;
    EXPECT_EQ(ERROR_BADDB, ReadUser(&user));
    ASSERT_EQ(0, ::unlink(device.Path().c_str()));
    ASSERT_EQ(0, ::mkdir(device.Path().c_str(), 0700));
    EXPECT_EQ(ERROR_BADDB, ReadUser(&user));
    plat::AdvanceClock(1000);
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, ReadUser(&user));
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, CreateKey(HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\Velmo", &key));
    EXPECT_EQ(ERROR_SUCCESS, SetText(key, u"User", "bob"));
    CloseKey(key);
    ASSERT_EQ(ERROR_SUCCESS, ReadUser(&user));
    EXPECT_EQ("bob", user);
    EXPECT_EQ((std::vector<long>{ERROR_BADDB}), faults);
    CloseCurrentStore();
}

// A root that cannot be changed, whose store's log holds the latest change (a program ended before
// it reached the file, and the log's index is gone): the change is read, nothing is written, and the
// private copy it is read from goes with the store.
TEST_F(StoreFaultTest, AReadOnlyRootWithALogReadsTheLatestChangeAndKeepsNoCopy) {
    const std::string scratch = root.Path() + "/scratch";
    ASSERT_EQ(0, ::mkdir(scratch.c_str(), 0700));
    const char* tmp = std::getenv("TMPDIR");
    const std::string savedTmp = tmp ? tmp : "";
    ::setenv("TMPDIR", scratch.c_str(), 1);
    (void)OpenStore();
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, CreateKey(HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\Velmo", &key));
    ASSERT_EQ(ERROR_SUCCESS, SetText(key, u"User", "bob"));  // in the log only
    CloseKey(key);
    {
        velmo::test::TempRoot device;
        const std::string from = root.Path() + "/registry.db";
        const std::string to = device.Path() + "/registry.db";
        const std::string log = velmo::test::ReadWholeFile(from + "-wal");
        ASSERT_FALSE(log.empty());
        for (const auto& [source, target] : {std::pair{from, to}, std::pair{from + "-wal", to + "-wal"}}) {
            std::ofstream out(target, std::ios::binary);
            out << velmo::test::ReadWholeFile(source);
            ASSERT_TRUE(out.good());
        }
        {
            velmo::test::StoreFaultScope readOnly(device.Path(), StoreFault::kReadOnlyRoot);
            ASSERT_TRUE(readOnly.Applied());
            EXPECT_EQ(StoreCondition::kReadOnly, OpenStore().condition);
            std::string user;
            ASSERT_EQ(ERROR_SUCCESS, ReadUser(&user));
            EXPECT_EQ("bob", user);
            HKEY existing = nullptr;
            ASSERT_EQ(ERROR_SUCCESS, CreateKey(HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\Velmo", &existing));
            EXPECT_EQ(ERROR_WRITE_PROTECT, SetText(existing, u"User", "mallory"));
            EXPECT_NE(ERROR_SUCCESS, FlushKey(existing));
            CloseKey(existing);
            ASSERT_EQ(ERROR_SUCCESS, ReadUser(&user));
            EXPECT_EQ("bob", user);
            EXPECT_EQ((std::vector<long>{ERROR_WRITE_PROTECT}), faults);
            EXPECT_EQ(1u, Copies(scratch).size());
            CloseCurrentStore();
        }
        EXPECT_TRUE(velmo::test::ReadWholeFile(to + "-wal") == log) << "the root's log changed";
        EXPECT_EQ((std::vector<std::string>{"registry.db", "registry.db-wal"}), Entries(device.Path()));
    }
    EXPECT_TRUE(Copies(scratch).empty()) << Copies(scratch)[0];
    if (tmp)
        ::setenv("TMPDIR", savedTmp.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

}  // namespace
