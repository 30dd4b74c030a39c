// Several processes on one device root.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <thread>

#include "platform/registry/registry.h"
#include "platform/registry/tests/peer_process.h"
#include "testing/support/temp_root.h"

using namespace plat::reg;
using registry_test::PeerProcess;
using registry_test::RunPeer;

namespace {

// The peer inherits the environment, so with the root set up first, both processes work on the
// same database.
class SharingTest : public ::testing::Test {
protected:
    velmo::test::TempRoot root_;
};

TEST_F(SharingTest, ValuesWrittenByOneProcessAreReadByAnother) {
    // This process writes; the peer reads.
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, CreateKey(HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\Velmo", &key));
    const uint8_t dword[] = {0x2A, 0, 0, 0};
    const uint8_t text[] = {'O', 0, 'n', 0};
    const uint8_t binary[] = {0xDE, 0xAD, 0x00, 0xEF};
    ASSERT_EQ(ERROR_SUCCESS, SetValue(key, u"Count", REG_DWORD, dword, 4));
    ASSERT_EQ(ERROR_SUCCESS, SetValue(key, u"Name", REG_SZ, text, 4));
    ASSERT_EQ(ERROR_SUCCESS, SetValue(key, u"Record", REG_BINARY, binary, 4));
    ASSERT_EQ(ERROR_SUCCESS, FlushKey(key));
    std::string output;
    ASSERT_EQ(0, RunPeer({"dump", "software\\velmo", "count", "NAME", "Record"}, &output));
    // The peer prints names as they were given to it, hence count and NAME instead of the stored
    // spelling. The numbers are the value types, and the hex shows stored bytes in order: 0x2A as
    // a DWORD is 2a000000.
    EXPECT_EQ("count 4 2a000000\nNAME 1 4f006e00\nRecord 3 dead00ef\n", output);

    // The peer writes; this process reads through the key it already holds open.
    ASSERT_EQ(0, RunPeer({"set", "SOFTWARE\\Velmo", "Count", "7"}));
    uint32_t value = 0, size = 4, type = 0;
    ASSERT_EQ(ERROR_SUCCESS, QueryValue(key, u"Count", &type, reinterpret_cast<uint8_t*>(&value), &size));
    EXPECT_EQ(REG_DWORD, type);
    EXPECT_EQ(7u, value);
    CloseKey(key);
}

TEST_F(SharingTest, ProcessesWritingAtOnceLoseNothing) {
    constexpr int kEach = 150;
    PeerProcess first, second;
    // Start does not wait for the peer, so both peers and the loop below can write at the same
    // time. The prefixes a, b and c keep the names apart, which makes 450 distinct values the
    // expected total.
    ASSERT_TRUE(first.Start({"write", "\\SOFTWARE\\Velmo\\History", "a", std::to_string(kEach)}));
    ASSERT_TRUE(second.Start({"write", "\\SOFTWARE\\Velmo\\History", "b", std::to_string(kEach)}));
    // This process writes too, meanwhile.
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, CreateKey(HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\Velmo\\History", &key));
    for (int i = 0; i < kEach; ++i) {
        std::string ascii = "c" + std::to_string(i);
        // One byte is enough while kEach is at most 256; beyond that the stored number would no
        // longer match the name's suffix.
        const uint8_t data[4] = {uint8_t(i), 0, 0, 0};
        ASSERT_EQ(ERROR_SUCCESS, SetValue(key, WString(ascii.begin(), ascii.end()), REG_DWORD, data, 4));
    }
    // Both peers must have ended before the enumeration, or values still being written would be
    // missing from it.
    EXPECT_EQ(0, first.Finish());
    EXPECT_EQ(0, second.Finish());

    std::set<std::string> seen;
    for (uint32_t i = 0;; ++i) {
        WChar name[260];
        uint32_t chars = 260, type = 0, value = 0, size = 4;
        long rc = EnumValue(key, i, name, &chars, &type, reinterpret_cast<uint8_t*>(&value), &size);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        ASSERT_EQ(ERROR_SUCCESS, rc);
        std::string ascii(name, name + chars);
        EXPECT_TRUE(seen.insert(ascii).second) << ascii << " listed twice";
        // The name carries its own expected value: b17 must hold 17, so data stored under the
        // wrong name is caught.
        EXPECT_EQ(std::stoul(ascii.substr(1)), value) << ascii;
    }
    EXPECT_EQ(size_t(3 * kEach), seen.size());
    CloseKey(key);
}

}  // namespace

namespace {

TEST(RegistryFileTest, DatabaseIsOwnerOnlyAndNeverALink) {
    struct Case {
        const char* name;
        bool link;
        bool opens;
    };
    const Case cases[] = {{"new file", false, true}, {"existing readable file", false, true}, {"link", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        velmo::test::TempRoot root;
        const std::string file = root.Path() + "/registry.db";
        if (c.link) {
            const std::string target = root.Path() + "/elsewhere.db";
            // The link's target really exists, so a refusal cannot be put down to a dangling link.
            ASSERT_EQ(0, ::close(::open(target.c_str(), O_CREAT | O_WRONLY, 0644)));
            ASSERT_EQ(0, ::symlink(target.c_str(), file.c_str()));
        } else if (std::string(c.name) != "new file") {
            ASSERT_EQ(0, ::close(::open(file.c_str(), O_CREAT | O_WRONLY, 0644)));
            // The mode given to open is reduced by the umask; chmod makes sure the file starts out
            // readable by others.
            ASSERT_EQ(0, ::chmod(file.c_str(), 0644));
        }
        HKEY key = nullptr;
        long result = CreateKey(HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\Velmo", &key);
        EXPECT_EQ(c.opens, result == ERROR_SUCCESS);
        if (key) CloseKey(key);
        struct stat info {};
        // lstat looks at the entry itself. stat would follow the link and could not show that it
        // is still in place after the refusal.
        ASSERT_EQ(0, ::lstat(file.c_str(), &info));
        if (c.opens)
            EXPECT_EQ(0600u, info.st_mode & 0777u);
        else
            EXPECT_TRUE(S_ISLNK(info.st_mode));
    }
}

}  // namespace
