/*
 * Checks the registry calls within one process: keys are created, opened, enumerated and deleted,
 * and values are written and read back, comparing bytes, types, order and error codes. Each test
 * runs on its own TempRoot, which exists before the first registry call. The fixture's Create and
 * Open record their handles and TearDown closes them, while a test that calls CreateKey or OpenKey
 * directly must close or record the handle itself. Names turns an enumeration into a list, so that
 * order and spelling can be compared in one step.
 */
#include "platform/registry/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <set>
#include <thread>
#include <vector>

#include "testing/support/temp_root.h"

using namespace plat::reg;

namespace {

class RegistryTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (HKEY key : opened_) CloseKey(key);
    }
    HKEY Create(HKEY root, WStringView path) {
        HKEY key = nullptr;
        // EXPECT is used because ASSERT returns without a value and does not compile in a function
        // that returns one. After a failure the caller gets a null handle.
        EXPECT_EQ(ERROR_SUCCESS, CreateKey(root, path, &key));
        opened_.push_back(key);
        return key;
    }
    long Open(HKEY root, WStringView path, HKEY* key) {
        long rc = OpenKey(root, path, key);
        if (rc == ERROR_SUCCESS) opened_.push_back(*key);
        return rc;
    }
    // Static, so that the writer threads can call it from a lambda that does not capture the
    // fixture.
    static long Set(HKEY key, WStringView name, uint32_t type, const std::string& data) {
        return SetValue(key, name, type, reinterpret_cast<const uint8_t*>(data.data()), uint32_t(data.size()));
    }
    template <size_t N>
    static long Set(HKEY key, WStringView name, uint32_t type, const char (&data)[N]) {
        // N - 1 drops the zero the compiler appends to a literal, while zeros written inside it
        // are kept: "\x01\0\0\0" is an array of 5 and stores 4 bytes. Building the string from a
        // plain pointer would stop at the first zero.
        return Set(key, name, type, std::string(data, N - 1));
    }
    static long Get(HKEY key, WStringView name, uint32_t* type, std::string* data) {
        // Bounds what the tests can read back through this helper; on any error, data keeps its
        // old content.
        uint8_t buffer[2048];
        uint32_t size = sizeof buffer;
        long rc = QueryValue(key, name, type, buffer, &size);
        if (rc == ERROR_SUCCESS) data->assign(reinterpret_cast<char*>(buffer), size);
        return rc;
    }
    // Every value name of the key in enumeration order.
    static std::vector<WString> Names(HKEY key) {
        std::vector<WString> names;
        for (uint32_t i = 0;; ++i) {
            WChar name[300];
            // Set anew for each entry, because EnumValue replaces the capacity with the length of
            // the name it returned.
            uint32_t chars = 300;
            long rc = EnumValue(key, i, name, &chars, nullptr, nullptr, nullptr);
            if (rc != ERROR_SUCCESS) {
                // The loop ends at the first failure, so this tells the normal end of the list
                // from an error that would cut it short.
                EXPECT_EQ(ERROR_NO_MORE_ITEMS, rc);
                break;
            }
            names.emplace_back(name, chars);
        }
        return names;
    }

    velmo::test::TempRoot root_;
    std::vector<HKEY> opened_;
};

TEST_F(RegistryTest, ValuesKeepTypeAndExactBytes) {
    struct Case {
        const char16_t* name;
        uint32_t type;
        // The length is passed explicitly throughout this table, since most of the data contains
        // zero bytes that would otherwise end the string early.
        std::string data;
    } cases[] = {
        {u"Dword", REG_DWORD, std::string("\x78\x56\x34\x12", 4)},
        {u"Text", REG_SZ, std::string("H\0i\0", 4)},  // no terminating zero
        {u"Binary", REG_BINARY, std::string("\x00\xFF\x00\x01", 4)},
        {u"Empty", REG_BINARY, std::string()},
        {u"Multi", REG_MULTI_SZ, std::string("a\0\0\0b\0\0\0\0\0", 10)},
        {u"Large", REG_BINARY, std::string(1000, '\x5A')},
    };
    HKEY key = Create(HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\Velmo");
    // All values are written before the first is read, so a write that disturbed another value
    // would show up.
    for (const Case& c : cases) ASSERT_EQ(ERROR_SUCCESS, Set(key, c.name, c.type, c.data)) << c.type;
    for (const Case& c : cases) {
        uint32_t type = 0;
        std::string data;
        ASSERT_EQ(ERROR_SUCCESS, Get(key, c.name, &type, &data));
        EXPECT_EQ(c.type, type);
        EXPECT_EQ(c.data, data);
    }
    // Rewriting a value changes type and data.
    ASSERT_EQ(ERROR_SUCCESS, Set(key, u"Dword", REG_SZ, std::string("x\0", 2)));
    uint32_t type = 0;
    std::string data;
    ASSERT_EQ(ERROR_SUCCESS, Get(key, u"Dword", &type, &data));
    EXPECT_EQ(REG_SZ, type);
    EXPECT_EQ(std::string("x\0", 2), data);
}

TEST_F(RegistryTest, QueryReportsSizeWhenTheBufferIsTooSmall) {
    HKEY key = Create(HKEY_LOCAL_MACHINE, u"Sizes");
    ASSERT_EQ(ERROR_SUCCESS, Set(key, u"Ten", REG_BINARY, "0123456789"));
    ASSERT_EQ(ERROR_SUCCESS, Set(key, u"Empty", REG_BINARY, ""));
    uint32_t size = 0;
    // Without a buffer the call only asks for the size and succeeds, although size came in as 0.
    EXPECT_EQ(ERROR_SUCCESS, QueryValue(key, u"Ten", nullptr, nullptr, &size));
    EXPECT_EQ(10u, size);
    uint8_t buffer[16] = {};
    size = 4;
    // Ten bytes do not fit in four: the call fails, but size is still raised to the 10 bytes
    // needed.
    EXPECT_EQ(ERROR_MORE_DATA, QueryValue(key, u"Ten", nullptr, buffer, &size));
    EXPECT_EQ(10u, size);
    EXPECT_EQ(0, buffer[0]);  // nothing copied
    size = 0;
    // An empty value fits in a buffer of size 0, so this is a success and not ERROR_MORE_DATA.
    EXPECT_EQ(ERROR_SUCCESS, QueryValue(key, u"Empty", nullptr, buffer, &size));
    EXPECT_EQ(0u, size);
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, QueryValue(key, u"Missing", nullptr, nullptr, &size));
}

TEST_F(RegistryTest, NamesIgnoreCase) {
    // The names here include letters outside ASCII, so folding only A to Z would fail the lookups
    // below.
    HKEY key = Create(HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\Velmo\\Ärger");
    ASSERT_EQ(ERROR_SUCCESS, Set(key, u"LastPID", REG_DWORD, "\x01\0\0\0"));
    ASSERT_EQ(ERROR_SUCCESS, Set(key, u"Привет", REG_DWORD, "\x02\0\0\0"));
    struct Case {
        const char16_t* path;
        const char16_t* value;
    } cases[] = {
        {u"\\SOFTWARE\\Velmo\\Ärger", u"LastPID"},
        {u"software\\VELMO\\ärger", u"lastpid"},
        {u"Software\\Velmo\\ÄRGER\\", u"LASTPID"},
        {u"\\\\Software\\\\velmo\\ärger", u"ПРИВЕТ"},
    };
    // The paths also vary their separators: leading, missing, doubled and trailing backslashes all
    // lead to the same key.
    for (const Case& c : cases) {
        HKEY other = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, Open(HKEY_LOCAL_MACHINE, c.path, &other));
        uint32_t type = 0;
        std::string data;
        EXPECT_EQ(ERROR_SUCCESS, Get(other, c.value, &type, &data));
    }
    // Writing under another case replaces the value and keeps the first spelling of the name.
    ASSERT_EQ(ERROR_SUCCESS, Set(key, u"LASTPID", REG_DWORD, "\x03\0\0\0"));
    // The comparison is exact in case and count: the third write neither added an entry nor
    // renamed the first one, nor moved it behind the second.
    EXPECT_EQ((std::vector<WString>{u"LastPID", u"Привет"}), Names(key));
    // Hives are separate.
    HKEY user = nullptr;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, Open(HKEY_CURRENT_USER, u"\\SOFTWARE\\Velmo", &user));
}

TEST_F(RegistryTest, EnumerationVisitsEveryValueOnceInWriteOrder) {
    HKEY key = Create(HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\Velmo\\History");
    std::vector<WString> expected;
    for (int i = 0; i < 40; ++i) {
        // Gives 40 distinct names: vA0 to vZ0 for 0 to 25, then vA1 to vN1 for 26 to 39. As vA1 is
        // written after vZ0, write order differs from alphabetical order and a sorted listing
        // would fail.
        WString name = u"v" + WString(1, WChar(u'A' + i % 26)) + WString(1, WChar(u'0' + i / 26));
        ASSERT_EQ(ERROR_SUCCESS, Set(key, name, REG_BINARY, "x"));
        expected.push_back(name);
    }
    // Overwriting keeps the place; deleting removes it; a new value goes last.
    ASSERT_EQ(ERROR_SUCCESS, Set(key, expected[5], REG_BINARY, "changed"));
    // Index 7 lies behind the overwritten index 5, so the erase below leaves that entry's place
    // untouched.
    ASSERT_EQ(ERROR_SUCCESS, DeleteValue(key, expected[7]));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, DeleteValue(key, expected[7]));
    expected.erase(expected.begin() + 7);
    ASSERT_EQ(ERROR_SUCCESS, Set(key, u"late", REG_DWORD, "\0\0\0\0"));
    expected.push_back(u"late");

    EXPECT_EQ(expected, Names(key));
    EXPECT_EQ(expected, Names(key));  // stable
}

TEST_F(RegistryTest, EnumerationReportsAnOversizedValueAndGoesOn) {
    HKEY key = Create(HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\Velmo\\WISPr");
    ASSERT_EQ(ERROR_SUCCESS, Set(key, u"60001", REG_BINARY, "small"));
    ASSERT_EQ(ERROR_SUCCESS, Set(key, u"60002", REG_BINARY, std::string(1000, 'B')));
    ASSERT_EQ(ERROR_SUCCESS, Set(key, u"60003", REG_BINARY, "after"));

    WChar name[260];
    uint8_t data[260];
    uint32_t chars = 260, size = 260, type = 0;
    // Name, type and full size are delivered along with the error, so a caller can identify the
    // value, skip it or fetch it with a larger buffer.
    ASSERT_EQ(ERROR_MORE_DATA, EnumValue(key, 1, name, &chars, &type, data, &size));
    EXPECT_EQ(WString(u"60002"), WString(name, chars));
    EXPECT_EQ(REG_BINARY, type);
    EXPECT_EQ(1000u, size);

    chars = 260;
    // Must be reset: the failed call left 1000 here, and passing that on would claim more room
    // than the 260 bytes of data.
    size = 260;
    ASSERT_EQ(ERROR_SUCCESS, EnumValue(key, 2, name, &chars, &type, data, &size));
    EXPECT_EQ(WString(u"60003"), WString(name, chars));
    EXPECT_EQ("after", std::string(reinterpret_cast<char*>(data), size));

    // A name that does not fit is reported with its length.
    chars = 3;
    size = 260;
    EXPECT_EQ(ERROR_MORE_DATA, EnumValue(key, 0, name, &chars, &type, data, &size));
    EXPECT_EQ(5u, chars);
    chars = 260;
    EXPECT_EQ(ERROR_NO_MORE_ITEMS, EnumValue(key, 3, name, &chars, &type, data, &size));
}

TEST_F(RegistryTest, KeysOpenCreateAndDelete) {
    HKEY missing = nullptr;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, Open(HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\Nothing", &missing));
    EXPECT_EQ(nullptr, missing);

    bool created = false;
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, CreateKey(HKEY_LOCAL_MACHINE, u"\\A\\B\\C", &key, &created));
    EXPECT_TRUE(created);
    HKEY again = nullptr;
    // Another spelling of the same path opens the existing key, and created is set back to false
    // rather than left at its earlier true.
    ASSERT_EQ(ERROR_SUCCESS, CreateKey(HKEY_LOCAL_MACHINE, u"a\\b\\c", &again, &created));
    EXPECT_FALSE(created);
    EXPECT_EQ(ERROR_SUCCESS, Set(again, u"v", REG_DWORD, "\1\0\0\0"));
    HKEY child = nullptr;
    // An empty path opens a second handle to the same key; the value written through again is
    // visible through it.
    ASSERT_EQ(ERROR_SUCCESS, OpenKey(key, u"", &child));  // the same key again
    EXPECT_EQ((std::vector<WString>{u"v"}), Names(child));

    // Deleting a key takes its subkeys and values; handles to them go stale, not wild.
    EXPECT_EQ(ERROR_SUCCESS, DeleteKey(HKEY_LOCAL_MACHINE, u"\\A\\B"));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, Open(HKEY_LOCAL_MACHINE, u"\\A\\B\\C", &missing));
    EXPECT_EQ(ERROR_KEY_DELETED, Set(key, u"v", REG_DWORD, "\1\0\0\0"));
    EXPECT_EQ(ERROR_KEY_DELETED, FlushKey(key));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, DeleteKey(HKEY_LOCAL_MACHINE, u"\\A\\B"));
    // Only the named key and what lies below it are gone; its parent A stays.
    EXPECT_EQ(ERROR_SUCCESS, Open(HKEY_LOCAL_MACHINE, u"\\A", &missing));

    // A path of separators alone names no key below the hive, and the hive itself cannot be
    // deleted.
    EXPECT_EQ(ERROR_INVALID_PARAMETER, DeleteKey(HKEY_LOCAL_MACHINE, u"\\"));
    // A stale handle still has to be closed, and closing it succeeds once; the second attempt
    // reports an invalid handle.
    EXPECT_EQ(ERROR_SUCCESS, CloseKey(key));
    EXPECT_EQ(ERROR_INVALID_HANDLE, CloseKey(key));
    EXPECT_EQ(ERROR_SUCCESS, CloseKey(again));
    EXPECT_EQ(ERROR_SUCCESS, CloseKey(child));
    EXPECT_EQ(ERROR_INVALID_HANDLE, Set(nullptr, u"v", REG_DWORD, "\1\0\0\0"));
    EXPECT_EQ(ERROR_SUCCESS, FlushKey(HKEY_LOCAL_MACHINE));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, CreateKey(HKEY_LOCAL_MACHINE, WString(256, u'k'), &key));
}

TEST_F(RegistryTest, SubkeysEnumerateInCreationOrder) {
    Create(HKEY_LOCAL_MACHINE, u"\\Items\\Zeta");
    // Makes two levels at once; only alpha is a direct subkey of Items, so deeper must not appear
    // in the list.
    Create(HKEY_LOCAL_MACHINE, u"\\Items\\alpha\\deeper");
    Create(HKEY_LOCAL_MACHINE, u"\\Items\\Mid");
    EXPECT_EQ(ERROR_SUCCESS, DeleteKey(HKEY_LOCAL_MACHINE, u"\\Items\\Mid"));
    Create(HKEY_LOCAL_MACHINE, u"\\Items\\Last");
    HKEY items = Create(HKEY_LOCAL_MACHINE, u"\\Items");
    std::vector<WString> names;
    WString name;
    long rc = ERROR_SUCCESS;
    for (uint32_t i = 0; (rc = EnumKey(items, i, &name)) == ERROR_SUCCESS; ++i) names.push_back(name);
    EXPECT_EQ(ERROR_NO_MORE_ITEMS, rc);
    // Zeta before alpha rules out sorting by name. The deleted Mid leaves no gap, so Last is found
    // at index 2.
    EXPECT_EQ((std::vector<WString>{u"Zeta", u"alpha", u"Last"}), names);
    EXPECT_EQ(ERROR_INVALID_HANDLE, EnumKey(nullptr, 0, &name));
}

// A key opened for reading reads like any other and refuses every change made through it.
TEST_F(RegistryTest, ReadOnlyKeysRefuseChanges) {
    HKEY writable = Create(HKEY_LOCAL_MACHINE, u"\\S\\Data");
    ASSERT_EQ(ERROR_SUCCESS, Set(writable, u"v", REG_DWORD, "\7\0\0\0"));
    Create(HKEY_LOCAL_MACHINE, u"\\S\\Data\\Sub");
    HKEY reader = nullptr;
    // Called directly because the fixture's Open takes no access argument; the handle is then
    // recorded by hand for TearDown.
    ASSERT_EQ(ERROR_SUCCESS, OpenKey(HKEY_LOCAL_MACHINE, u"\\S\\Data", &reader, KEY_READ));
    opened_.push_back(reader);
    std::string data;
    ASSERT_EQ(ERROR_SUCCESS, Get(reader, u"v", nullptr, &data));
    EXPECT_EQ(std::string("\7\0\0\0", 4), data);
    HKEY made = nullptr;
    EXPECT_EQ(ERROR_ACCESS_DENIED, Set(reader, u"v", REG_DWORD, "\1\0\0\0"));
    EXPECT_EQ(ERROR_ACCESS_DENIED, Set(reader, u"new", REG_DWORD, "\1\0\0\0"));
    EXPECT_EQ(ERROR_ACCESS_DENIED, DeleteValue(reader, u"v"));
    // Sub exists, so the refusal comes from the handle's access and not from a missing key.
    EXPECT_EQ(ERROR_ACCESS_DENIED, DeleteKey(reader, u"Sub"));
    EXPECT_EQ(ERROR_ACCESS_DENIED, CreateKey(reader, u"Other", &made));
    // Reads through the writable handle to show that the refused calls left no trace: v is still 7
    // and no value named new was added.
    ASSERT_EQ(ERROR_SUCCESS, Get(writable, u"v", nullptr, &data));
    EXPECT_EQ(std::string("\7\0\0\0", 4), data);
    EXPECT_EQ((std::vector<WString>{u"v"}), Names(writable));
}

TEST_F(RegistryTest, DatabaseIsReadableByItsOwnerOnly) {
    // A database left with wider rights is narrowed when it is opened.
    std::string file = root_.Path() + "/registry.db";
    { std::ofstream make(file); }
    ::chmod(file.c_str(), 0644);
    HKEY key = Create(HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\Velmo");
    ASSERT_EQ(ERROR_SUCCESS, Set(key, u"User", REG_BINARY, "secret"));
    // In WAL mode SQLite keeps a log and a shared-memory file beside the database. The log can
    // hold the written values too, so its rights matter as much. Both files are present only while
    // the database is in use, hence the check comes straight after the write.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        struct stat info {};
        ASSERT_EQ(0, ::stat((file + suffix).c_str(), &info)) << suffix;
        EXPECT_EQ(0600u, info.st_mode & 0777) << suffix;
    }
}

TEST_F(RegistryTest, ThreadsWritingAtOnceLoseNothing) {
    constexpr int kThreads = 4, kEach = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it. Each thread opens its own
        // handle, so creating the shared key is contended as well.
        threads.emplace_back([t] {
            HKEY key = nullptr;
            ASSERT_EQ(ERROR_SUCCESS, CreateKey(HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\Velmo\\T", &key));
            for (int i = 0; i < kEach; ++i) {
                std::string ascii = "t" + std::to_string(t) + "_" + std::to_string(i);
                WString name(ascii.begin(), ascii.end());
                EXPECT_EQ(ERROR_SUCCESS, Set(key, name, REG_DWORD, "\0\0\0\0"));
            }
            CloseKey(key);
        });
    }
    for (auto& t : threads) t.join();
    HKEY key = Create(HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\Velmo\\T");
    std::vector<WString> names = Names(key);
    EXPECT_EQ(size_t(kThreads * kEach), names.size());
    // The count alone could hide a lost name behind one listed twice; the set shows that all 200
    // names differ.
    EXPECT_EQ(names.size(), std::set<WString>(names.begin(), names.end()).size());
}

}  // namespace
